// Seamless blender benchmark (a program, not a test).
//
//   refine_bench [--size 1920] [--frames 30]
//
// Times init and the per-frame seam refinement (belts, measurement, map
// correction; setFrame on the luma of an NV12 blender, code 4) at a panorama
// of size x size / 2 from a side-by-side frame of the same size, in stitch
// mode 4 (dynamic stitcher) and mode 0 (belt flow), then setFrame plus the
// template blend (blendFrame), and the template blend alone. Prints
// milliseconds per frame.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/test/seamless_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

cv::Mat texture(int rows, int cols, int seed) {
  cv::Mat m(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      double v = 128 + 80 * std::sin(0.031 * x + seed) * std::cos(0.047 * y);
      if (((x / 23) + (y / 17)) % 5 == 0) v = 235;
      m.at<uint8_t>(y, x) = static_cast<uint8_t>(v);
    }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int size = 1920, frames = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--size")) size = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
  }
  const int lens = size / 2;
  const std::string offset = seamtest::twoLensOffset(lens, 2, 0.0f, 1.0f);
  std::vector<cv::Mat> luma;
  for (int f = 0; f < 4; ++f) luma.push_back(texture(lens, size, f));
  const cv::Mat uv(lens / 2, size / 2, CV_8UC2, cv::Scalar(128, 128));
  for (int mode : {4, 0}) {
    kor::SeamlessBlender b(4, 0);
    b.setStitchMode(mode);
    b.setScaleLevel(0);
    b.setOutputSize(size, size / 2);
    b.setInputImageSize(size, lens);
    const auto t0 = Clock::now();
    b.init(offset);
    b.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
    const double initMs = msSince(t0);
    b.setFrame(luma[0]);  // warm-up
    auto t1 = Clock::now();
    for (int f = 0; f < frames; ++f) b.setFrame(luma[static_cast<size_t>(f % 4)]);
    const double refineMs = msSince(t1) / frames;
    std::vector<cv::Mat> pano = {cv::Mat(size / 2, size, CV_8UC1), cv::Mat(size / 4, size / 2, CV_8UC2)};
    t1 = Clock::now();
    for (int f = 0; f < frames; ++f)
      b.blendFrame(std::vector<cv::Mat>{luma[static_cast<size_t>(f % 4)], uv}, pano);
    const double blendMs = msSince(t1) / frames;
    // The template blend alone, its gather tables kept between frames.
    t1 = Clock::now();
    for (int f = 0; f < frames; ++f)
      b.blendImageWithNotSetImage(std::vector<cv::Mat>{luma[static_cast<size_t>(f % 4)], uv}, pano);
    const double templateMs = msSince(t1) / frames;
    std::printf(
        "panorama %d x %d, stitch mode %d: init %.1f ms, setFrame %.2f ms/frame, setFrame + blend %.2f ms/frame, "
        "template blend alone %.2f ms/frame\n",
        size, size / 2, mode, initMs, refineMs, blendMs, templateMs);
  }
  return 0;
}
