// detection_bench: the spherical detector's own cost per panorama (four
// view renders, box mapping and suppression) with an inner detector that
// finds nothing, beside the four cv::remap calls alone through its float
// tables (the detector renders through fixed-point copies of them).
//
//   build/deps/tracking/detection/detection_bench [width height [rounds]]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "detection/spherical_detector.h"

namespace {

class NothingDetector : public bva::Detector {
 public:
  int open() const override { return 0; }
  int detect(const cv::Mat&, std::vector<bva::Detection>&, bool) override { return 0; }
};

template <typename F>
double MillisecondsPerRound(int rounds, F&& f) {
  f();  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 2048;
  const int height = argc > 2 ? std::atoi(argv[2]) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 50;
  if (width < 2 || height < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: detection_bench [width height [rounds]]\n");
    return 2;
  }
  cv::Mat panorama(height, width, CV_8UC3);
  cv::randu(panorama, cv::Scalar::all(0), cv::Scalar::all(255));

  bva::SphericalDetector detector(std::make_shared<NothingDetector>(), width, height);
  std::vector<bva::Detection> found;
  const double detect = MillisecondsPerRound(rounds, [&] { detector.detect(panorama, found, true); });

  cv::Mat views[bva::SphericalDetector::kViewCount];
  const double remaps = MillisecondsPerRound(rounds, [&] {
    for (int j = 0; j < bva::SphericalDetector::kViewCount; ++j) {
      cv::remap(panorama, views[j], detector.viewMap(j), cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    }
  });
  std::printf("panorama %d x %d, %d rounds\n", width, height, rounds);
  std::printf("SphericalDetector::detect (no-op inner detector): %.3f ms\n", detect);
  std::printf("four cv::remap calls alone (float tables):         %.3f ms\n", remaps);
  return 0;
}
