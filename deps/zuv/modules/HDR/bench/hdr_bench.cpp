// Speed of the HDR facade's methods on a 6144 x 3072 bracket (-3, 0, +3 EV)
// developed from the generator's raw frames, beside OpenCV's Mertens fusion.
// First method 0 with ghost suppression and createMergeMertens take turns
// for three rounds (the medians, with the load of every round); then the
// benchmark library times every method. With --dump DIR the merges of
// methods 0 (with and without ghost suppression), 1 and 2 are written to DIR
// as PNG files (to compare two builds' outputs).
//   build/deps/zuv/modules/HDR/hdr_bench [--dump DIR] [--rounds N] [benchmark flags]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/photo.hpp>

#include "HDR/mbb_hdr/HDR.h"
#include "bench_support/bench_support.h"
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

// One merge of copies of the bracket (the facade consumes its exposures).
bool merge(int method, bool deghost, std::vector<cv::Mat>& images, cv::Mat& out) {
  zuv::HDR hdr;
  hdr.method = method;
  hdr.deghost = deghost;
  return hdr.process(images, out) == 0;
}

std::vector<cv::Mat> copies() {
  std::vector<cv::Mat> images;
  for (const cv::Mat& m : bracket()) images.push_back(m.clone());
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
  std::string dumpDir;
  int rounds = 3;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dump" && i + 1 < argc) {
      dumpDir = argv[++i];
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  std::printf("bracket 6144 x 3072 x 3, %u threads, %s, load %s\n", std::thread::hardware_concurrency(),
              cpuModel().c_str(), zuv_bench::LoadAverage().c_str());
  bracket();
  if (!dumpDir.empty()) {
    struct Dump {
      int method;
      bool deghost;
      const char* name;
    };
    for (const Dump& d : {Dump{0, true, "method0_deghost"}, Dump{0, false, "method0"},
                          Dump{1, true, "method1_deghost"}, Dump{2, false, "method2"}}) {
      std::vector<cv::Mat> images = copies();
      cv::Mat out;
      if (!merge(d.method, d.deghost, images, out) || !cv::imwrite(dumpDir + "/" + d.name + ".png", out)) {
        std::fprintf(stderr, "cannot merge or write %s\n", d.name);
        return 1;
      }
    }
  }

  // Method 0 with ghost suppression and Mertens, turn about.
  std::vector<cv::Mat> images;
  cv::Mat ours, theirs;
  bool ok = true;
  const cv::Ptr<cv::MergeMertens> mertens = cv::createMergeMertens();
  images = copies();
  merge(0, true, images, ours);  // warm-up: buffers, first-touch pages
  const zuv_bench::Turns t = zuv_bench::TurnAbout([&] { images = copies(); },
                                                  [&] { ok = merge(0, true, images, ours) && ok; }, [] {},
                                                  [&] { mertens->process(bracket(), theirs); }, rounds);
  std::string loads;
  for (const std::string& l : t.loads) loads += (loads.empty() ? "" : ", ") + l;
  std::printf("turn about, %d rounds (load %s): method 0 with ghost suppression %.1f ms%s, createMergeMertens %.1f ms "
              "(%.1fx slower)\n",
              rounds, loads.c_str(), t.ours, ok ? "" : " (FAILED)", t.peer, t.peer / t.ours);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("load at the end %s\n", zuv_bench::LoadAverage().c_str());
  return ok ? 0 : 1;
}
