#include "ZidaDuzuvuvaViv/Stitcher/LensRadiusTable.h"

#include "Source/lens/LensTables.h"

namespace kor {

void buildLensRadiusTable(std::vector<float>& table, float stepDegrees, int lensType) {
  table.clear();
  if (!(stepDegrees > 0.0f)) return;
  std::vector<double> c;
  ZidaDuzuvuvaViv::GetLensPolynomialCoefficients(c, lensType);
  const float limit = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType) * 0.5) + 20.0f;
  // The angles are accumulated, so they drift from k * step by the rounding.
  for (float theta = 0.0f; theta <= limit; theta += stepDegrees) {
    const float t2 = theta * theta;
    const double t = theta, s = t2;
    table.push_back(static_cast<float>(c[0] + c[1] * t + c[2] * s + c[3] * t * s + c[4] * t * (t * s)));
  }
}

}  // namespace kor
