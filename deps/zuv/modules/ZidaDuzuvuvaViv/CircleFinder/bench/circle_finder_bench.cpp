// Times find + getResult on one 5760 x 2880 generator frame (getResult
// waits at least 500 ms of that). Built, not run by ctest.

#include <chrono>
#include <cstdio>

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

int main() {
  const int height = 2880;
  korv::LensRig rig = korv::MakeRig(height, 13, 3, 17);
  for (korv::Lens& lens : rig.lenses) lens.radius = 0.97f * height / 2;
  const cv::Mat frame = korv::FisheyeRenderer(rig).Render(korv::MakeScene(4096, 2048, 5), cv::Matx33d::eye());
  for (int run = 0; run < 3; ++run) {
    kor::CircleFinder finder;
    finder.init(frame.cols, frame.rows, 13, 3);
    finder.addRoi(0, 0, 0.5f, 1);
    finder.addRoi(0.5f, 0, 0.5f, 1);
    const auto start = std::chrono::steady_clock::now();
    finder.find(frame);
    std::vector<float> x, y, r;
    finder.getResult(x, y, r);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("find + getResult, 5760 x 2880: %.3f s (radii %.1f %.1f)\n", seconds, r[0], r[1]);
  }
  return 0;
}
