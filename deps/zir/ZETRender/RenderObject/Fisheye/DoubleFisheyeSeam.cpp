#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zetrender {

namespace {
const float kDegreesPerRadian = 180.0f / 3.1415927f;

float AngleFromFirstAxis(const glm::vec3& p) {
  return std::atan2(std::sqrt(p.x * p.x + p.y * p.y), -p.z) * kDegreesPerRadian;
}
}  // namespace

float SeamCurve(float x) {
  // 0.5 u^5.2 for u = 2x on the first half, mirrored on the second, read
  // linearly from a table of 1024 steps (within 1.3e-6 of the power: the
  // processor stitch evaluates it across every seam band row)
  constexpr int kSteps = 1024;
  static const std::array<float, kSteps + 2> table = [] {
    std::array<float, kSteps + 2> t{};
    for (int i = 0; i <= kSteps; i++) t[size_t(i)] = float(0.5 * std::pow(double(i) / kSteps, 5.2));
    t[kSteps + 1] = t[kSteps];
    return t;
  }();
  x = std::min(std::max(x, 0.0f), 1.0f);
  const bool first = x <= 0.5f;
  const float at = (first ? 2.0f * x : 2.0f * (1.0f - x)) * float(kSteps);
  const int i = int(at);
  const float g = table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * (at - float(i));
  return first ? g : 1.0f - g;
}

float SeamWeight(float thetaDegrees, float widthDegrees) {
  const float a = widthDegrees / 2.0f + 90.0f - thetaDegrees;
  return a < widthDegrees ? SeamCurve(a / widthDegrees) : 1.0f;
}

float NarrowedSeamWidth(const glm::vec3& p, float widthDegrees) {
  const glm::vec3 n = glm::normalize(p);
  // a blend angle below 5 degrees stays as it is
  const float y2 = n.y * n.y;
  return std::min(std::max((1.0f - y2 * y2) * widthDegrees, 5.0f), widthDegrees);
}

float DoubleFisheyeLensWeight(const glm::vec3& p, float blendAngleDegrees, bool narrowing) {
  if (p.y > 0.0f) return SeamWeight(AngleFromFirstAxis(p), blendAngleDegrees);
  if (narrowing) return SeamWeight(AngleFromFirstAxis(p), NarrowedSeamWidth(p, blendAngleDegrees));
  return SeamWeight(std::fabs(std::atan2(p.x, -p.z)) * kDegreesPerRadian, blendAngleDegrees);
}

}  // namespace zetrender
