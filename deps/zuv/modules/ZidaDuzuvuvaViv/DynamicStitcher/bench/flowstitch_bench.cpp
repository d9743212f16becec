// flowstitch_bench: the dynamic stitcher and the belt flow on belts of a
// generated 3840 x 1920 dual-fisheye frame, for belts of 60 x 1080,
// 90 x 1620 and 180 x 3240. Reports milliseconds per full-search frame, per
// tracking frame, the mean over a 60-frame video, and per belt-flow frame
// of each method. Built, not run by ctest.

#include <iostream>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/DynamicStitcher/DynamicSticher.h"
#include "ZidaDuzuvuvaViv/OpticalFlow/OpticalFlow.h"
#include "footage_belts.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

constexpr int kFrameHeight = 1920;  // frame 3840 x 1920
constexpr int kVideoFrames = 60;

struct BeltFrames {
  std::vector<cv::Mat> a, b;
};

cv::Matx33d turnAboutZ(double degrees) {
  const double r = degrees * CV_PI / 180, c = std::cos(r), s = std::sin(r);
  return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
}

// Belts of `frames` frames of a camera turning slowly, seen through a lens
// offset whose second lens is a little off, so there is a seam to fix.
const BeltFrames& beltFrames(int width) {
  static std::vector<std::pair<int, BeltFrames>> cache;
  for (const auto& c : cache)
    if (c.first == width) return c.second;
  const korv::LensRig rig = korv::MakeRig(kFrameHeight, 13, 3, 7);
  korv::LensRig stale = rig;
  stale.lenses[1].rot_z += 0.7f;
  stale.lenses[1].cx += 3.f;
  const cv::Mat scene = korv::MakeScene(2 * kFrameHeight, kFrameHeight, 7);
  const korv::FisheyeRenderer renderer(rig);
  const kortest::FootageBelts geometry = kortest::makeFootageBelts(stale, width, width * 18);
  BeltFrames out;
  for (int f = 0; f < kVideoFrames; ++f) {
    cv::Mat grey;
    cv::cvtColor(renderer.Render(scene, turnAboutZ(0.2 * f)), grey, cv::COLOR_BGR2GRAY);
    out.a.push_back(kortest::sampleBelt(grey, geometry.mapA));
    out.b.push_back(kortest::sampleBelt(grey, geometry.mapB));
  }
  cache.emplace_back(width, std::move(out));
  return cache.back().second;
}

struct Stitcher {
  kor::DynamicSticher s;
  cv::Mat flowA, flowB, a, b;
  Stitcher(int W, int H) {
    s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, W, H, 60, 7);
    flowA.create(H, W, CV_32FC2);
    flowB.create(H, W, CV_32FC2);
  }
  void process(const BeltFrames& frames, int index, int continuity) {
    frames.a[index].copyTo(a);  // the belts are blurred in place
    frames.b[index].copyTo(b);
    s.process(a, b, flowA, flowB, continuity);
  }
};

// The stitcher prints a timing line on every full search.
struct QuietStdout {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  ~QuietStdout() { std::cout.rdbuf(old); }
};

void BM_FullSearchFrame(benchmark::State& state) {
  const int W = int(state.range(0)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  Stitcher st(W, H);
  QuietStdout quiet;
  for (auto _ : state) st.process(frames, 0, 0);
}

void BM_TrackingFrame(benchmark::State& state) {
  const int W = int(state.range(0)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  Stitcher st(W, H);
  QuietStdout quiet;
  int f = 0;
  for (auto _ : state) {
    if (f % 19 == 0) {  // a full search, then tracking frames before the periodic re-search
      state.PauseTiming();
      st.s.reset();
      st.process(frames, 0, 1);
      state.ResumeTiming();
    }
    st.process(frames, 1 + f % 19, 1);
    ++f;
  }
}

// One iteration is a whole video; frame_ms is the mean per frame.
void BM_VideoMean(benchmark::State& state) {
  const int W = int(state.range(0)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  QuietStdout quiet;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Stitcher st(W, H);
    state.ResumeTiming();
    const int64 start = cv::getTickCount();
    for (int f = 0; f < kVideoFrames; ++f) st.process(frames, f, 1);
    seconds += double(cv::getTickCount() - start) / cv::getTickFrequency();
  }
  state.counters["frame_ms"] = 1000.0 * seconds / (double(state.iterations()) * kVideoFrames);
}

// One frame of the belt flow with the given method (both directions).
void BM_BeltFlow(benchmark::State& state) {
  const int method = int(state.range(0)), W = int(state.range(1)), H = W * 18;
  const BeltFrames& frames = beltFrames(W);
  kor::BeltFlowHistory history;
  cv::Mat forward(H, W, CV_32FC2, cv::Scalar::all(0)), backward(H, W, CV_32FC2, cv::Scalar::all(0));
  QuietStdout quiet;
  for (auto _ : state) {
    state.PauseTiming();
    cv::Mat a = frames.a[0].clone(), b = frames.b[0].clone();
    forward.setTo(cv::Scalar::all(0));
    backward.setTo(cv::Scalar::all(0));
    state.ResumeTiming();
    kor::computeBeltFlow(history, a, b, forward, backward, 0, method);
  }
}

}  // namespace

BENCHMARK(BM_BeltFlow)
    ->ArgsProduct({{0, 1, 2, 3}, {60, 90, 180}})
    ->ArgNames({"method", "width"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSearchFrame)->Arg(60)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingFrame)->Arg(60)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoMean)->Arg(60)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
