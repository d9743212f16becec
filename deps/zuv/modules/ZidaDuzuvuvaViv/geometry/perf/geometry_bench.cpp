// Speed of the panorama map builder and of the 8-band remap at 3840 x 1920,
// with OpenCV's remap on the same map and image for comparison.
//
//   build/deps/zuv/modules/ZidaDuzuvuvaViv/geometry_bench

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"

namespace {

constexpr int kPanoWidth = 3840, kPanoHeight = 1920;
// Two 1920 x 1920 lenses side by side in one 3840 x 1920 image.
constexpr int kImageWidth = 3840, kImageHeight = 1920;
constexpr int kLensType = 13;
// Quarter turns about the y axis in opposite directions, each the transpose of the other, so the
// two lenses face opposite ways.
const float kLens0[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
const float kLens1[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};

void buildLens(float* map, const float* R, float cx) {
  kor::getFisheyeMap(map, cx, 960, 940, kImageWidth, kImageHeight, kImageWidth, kImageHeight, kPanoWidth, kPanoHeight,
                     kLensType, R, 0, 0, 0, 0, 0.0f, 1);
}

// The maps are allocated before the timed loop, so only the building is measured. DoNotOptimize
// keeps the compiler from dropping results that nobody reads.
void BM_FisheyeMapTwoLenses(benchmark::State& state) {
  std::vector<float> map0(static_cast<size_t>(kPanoWidth) * kPanoHeight * 2);
  std::vector<float> map1(map0.size());
  for (auto _ : state) {
    buildLens(map0.data(), kLens0, 960);
    buildLens(map1.data(), kLens1, 2880);
    benchmark::DoNotOptimize(map0.data());
    benchmark::DoNotOptimize(map1.data());
  }
  // One iteration fills two panoramas, hence the factor 2: 14745600 map entries.
  state.SetItemsProcessed(state.iterations() * 2 * kPanoWidth * kPanoHeight);
}
// Wall time is reported because CPU time covers just the calling thread by default and would miss
// work done on others.
BENCHMARK(BM_FisheyeMapTwoLenses)->Unit(benchmark::kMillisecond)->UseRealTime();

struct RemapInputs {
  RemapInputs() : image(kImageHeight, kImageWidth, CV_8UC3), map(static_cast<size_t>(kPanoWidth) * kPanoHeight * 2) {
    // The upper bound is exclusive, so bytes range over 0..255.
    cv::randu(image, 0, 256);
    buildLens(map.data(), kLens0, 960);
    // cv::remap takes pixel coordinates; out-of-view entries read a constant border.
    pixelMap.create(kPanoHeight, kPanoWidth, CV_32FC2);
    for (int y = 0; y < kPanoHeight; ++y)
      for (int x = 0; x < kPanoWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kPanoWidth + x;
        // The map holds fractions of the image size: 0.25 across becomes pixel 960.
        pixelMap.at<cv::Vec2f>(y, x) = {map[2 * i] * kImageWidth, map[2 * i + 1] * kImageHeight};
      }
  }
  cv::Mat image;
  std::vector<float> map;
  cv::Mat pixelMap;
};

// Built once, on first use, and shared, so both remap benchmarks read the same image and map.
// Callers fetch it ahead of their timed loop to keep the setup out of the result.
const RemapInputs& remapInputs() {
  static const RemapInputs inputs;
  return inputs;
}

void BM_ParallelRemap(benchmark::State& state) {
  const RemapInputs& in = remapInputs();
  std::vector<uint8_t> out(static_cast<size_t>(kPanoWidth) * kPanoHeight * 3);
  for (auto _ : state) {
    kor::parallelRemap(in.image.data, out.data(), in.map.data(), kImageWidth, kImageHeight, kPanoWidth, kPanoHeight, 3,
                       1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPanoWidth * kPanoHeight);
}
BENCHMARK(BM_ParallelRemap)->Unit(benchmark::kMillisecond)->UseRealTime();

// threads: OpenCV's own worker count for the run (cv::setNumThreads).
void BM_CvRemap(benchmark::State& state) {
  const RemapInputs& in = remapInputs();
  // The thread count is a process-wide OpenCV setting, so it is put back after the loop for
  // whatever runs next.
  const int previous = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(state.range(0)));
  cv::Mat out;
  for (auto _ : state) {
    cv::remap(in.image, out, in.pixelMap, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(previous);
  state.SetItemsProcessed(state.iterations() * kPanoWidth * kPanoHeight);
}
// Runs twice, with 8 threads and then with 1.
BENCHMARK(BM_CvRemap)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
