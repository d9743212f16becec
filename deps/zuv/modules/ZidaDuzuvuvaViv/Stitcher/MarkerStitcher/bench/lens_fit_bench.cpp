// Times the Ceres lens fit on 360 pairs (0.3 px noise, a start 3 px and 1
// degree off). Built, not run by ctest.

#include <chrono>
#include <cstdio>

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/CalculateParams.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"

int main() {
  const rigpairs::Rig truth = rigpairs::fromGenerator(13, 17);
  rigpairs::Rig start = truth;
  // Only three values are moved: a centre coordinate of lens 0, and the radius and one angle of
  // lens 1.
  start.cx[0] += 3; start.radius[1] -= 3; start.rz[1] += 1;
  const auto pairs = rigpairs::seamPairs(truth, 360, 12, 0.3, 7);
  for (bool ceres : {true, false}) {
    const char* name = ceres ? "optimize" : "optimizeGaussNewton";
    for (int run = 0; run < 3; ++run) {
      // A new fit for each run, so that every run starts from the same offset and not from the
      // last result.
      kor::CalculateParams fit;
      fit.setOffset(start.offset());
      fit.setPoints(pairs);
      fit.setFixedParameterMask(0);
      const auto t0 = std::chrono::steady_clock::now();
      if (ceres) {
        fit.optimize();
      } else {
        fit.optimizeGaussNewton();
      }
      // Taken before getOffset is called, so the time covers the solver call alone.
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      kor::OffsetParams out;
      std::printf("%s, 360 pairs: %.3f s (status %d)\n", name, s, fit.getOffset(out));
    }
  }
  return 0;
}
