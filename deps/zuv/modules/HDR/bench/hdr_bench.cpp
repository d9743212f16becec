// Speed of the HDR facade's methods on a 6144 x 3072 bracket (-3, 0, +3 EV)
// developed from the generator's raw frames, beside OpenCV's Mertens fusion.
//   build/deps/zuv/modules/HDR/hdr_bench

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "HDR/mbb_hdr/HDR.h"
#include "generator/raw_shot.h"

namespace {

const std::vector<cv::Mat>& bracket() {
  static const std::vector<cv::Mat> images = [] {
    std::vector<cv::Mat> out;
    for (double ev : {-3.0, 0.0, 3.0}) {
      korv::RawShotOptions o;
      o.rig = false;
      o.height = 3072;
      o.ev = ev;
      out.push_back(korv::MakeRawShot(o).developed);
    }
    return out;
  }();
  return images;
}

void runFacade(benchmark::State& state, int method, bool deghost) {
  const std::vector<cv::Mat>& source = bracket();
  cv::Mat out;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<cv::Mat> images;  // the facade consumes its exposures
    for (const cv::Mat& m : source) images.push_back(m.clone());
    state.ResumeTiming();
    zuv::HDR hdr;
    hdr.method = method;
    hdr.deghost = deghost;
    if (hdr.process(images, out) != 0) state.SkipWithError("merge refused");
  }
}

void BM_Method0Deghost(benchmark::State& state) { runFacade(state, 0, true); }
void BM_Method0(benchmark::State& state) { runFacade(state, 0, false); }
void BM_Method1Deghost(benchmark::State& state) { runFacade(state, 1, true); }
void BM_Method2(benchmark::State& state) { runFacade(state, 2, false); }

void BM_MergeMertens(benchmark::State& state) {
  const std::vector<cv::Mat>& source = bracket();
  const cv::Ptr<cv::MergeMertens> merge = cv::createMergeMertens();
  cv::Mat out;
  for (auto _ : state) merge->process(source, out);
}

BENCHMARK(BM_Method0Deghost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Method0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Method1Deghost)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Method2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MergeMertens)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("bracket 6144 x 3072 x 3, %u threads, %s\n", std::thread::hardware_concurrency(), cpuModel().c_str());
  bracket();
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
