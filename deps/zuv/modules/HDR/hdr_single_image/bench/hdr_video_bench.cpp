// Per-frame cost of the two HDR steps of the video export, beside the local
// contrast step a user would otherwise apply: OpenCV's CLAHE on the L of Lab.
//
//   build/deps/zuv/modules/HDR/hdr_single_image/hdr_video_bench
//
// Frames: the generator's HDR scene developed two stops under, at
// 3840 x 1920 and 1920 x 1080 (argument 0 and 1).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "bench_support/bench_support.h"
#include "HDR/hdr_single_image/singleImageHdr.h"
#include "HDR/mbb_hdr/HdrToneProcess.h"
#include "generator/raw_shot.h"

namespace {

// Both frames are built once, on first use, and shared by every benchmark, so the generator's cost
// stays out of the timed loops. The smaller one is resized from the larger, which turns a 2:1
// picture into 16:9: columns shrink by 0.5 and rows by 0.5625. The content stays comparable, but
// shapes are slightly stretched.
const cv::Mat& Frame(int which) {
  static const cv::Mat big = [] {
    korv::RawShotOptions options;
    options.rig = false;
    options.height = 1920;
    options.ev = -2;
    return korv::MakeRawShot(options).developed;
  }();
  static const cv::Mat hd = [] {
    cv::Mat out;
    cv::resize(big, out, cv::Size(1920, 1080), 0, 0, cv::INTER_AREA);
    return out;
  }();
  return which == 0 ? big : hd;
}

void Label(benchmark::State& state) {
  const cv::Mat& f = Frame(int(state.range(0)));
  state.SetLabel(std::to_string(f.cols) + "x" + std::to_string(f.rows));
}

// Argument 1: the compute type (cpu 1, opencl 4; ZUV_OPENCL_DEVICE_TYPE=cpu
// for PoCL).
void HdrVideoFrameBgr(benchmark::State& state) {
  const cv::Mat& frame = Frame(int(state.range(0)));
  // An argument of 0 means the CPU; the registration below passes the compute constants
  // themselves.
  const int compute = state.range(1) ? int(state.range(1)) : zuv::kComputeCpu;
  zuv::singleImageHdr hdr;
  hdr.open(compute);
  hdr.setStrength(0.3f);
  hdr.setEffectLevel(zuv::kHdrNormal);
  hdr.setPixelFormat(zuv::kPixelBGR24);
  cv::Mat out;
  // This untimed call also shows which compute type is really in use. If it is not the requested
  // one, the run is skipped, so CPU times never appear under an opencl label.
  if (!hdr.hdrVideoFrame(frame, out).ok() || hdr.computeType() != compute) {  // sizes the implementation
    state.SkipWithError("no such device");
    return;
  }
  for (auto _ : state) {
    if (!hdr.hdrVideoFrame(frame, out).ok()) state.SkipWithError("hdrVideoFrame failed");
  }
  state.SetLabel(std::to_string(frame.cols) + "x" + std::to_string(frame.rows) +
                 (compute == zuv::kComputeOpencl ? " opencl" : " cpu"));
}

void HdrVideoFrameYuv(benchmark::State& state) {
  cv::Mat yuv;
  // I420 is one single-channel picture with half as many rows again, so 1080 rows become 1620. It
  // needs even sides, which both frame sizes have.
  cv::cvtColor(Frame(int(state.range(0))), yuv, cv::COLOR_BGR2YUV_I420);
  zuv::singleImageHdr hdr;
  hdr.open(zuv::kComputeCpu);
  hdr.setPixelFormat(zuv::kPixelYUV420);
  cv::Mat out;
  // One call ahead of the loop keeps the first-frame set-up out of the measured time.
  hdr.hdrVideoFrame(yuv, out);
  for (auto _ : state) {
    if (!hdr.hdrVideoFrame(yuv, out).ok()) state.SkipWithError("hdrVideoFrame failed");
  }
  Label(state);
}

// The frame mapper builds one processor a frame.
void ToneProcess(benchmark::State& state) {
  const cv::Mat& frame = Frame(int(state.range(0)));
  for (auto _ : state) {
    // The processor and the output are constructed inside the loop, so their set-up and allocation
    // count towards each frame.
    zuv::HdrToneProcess tone;
    cv::Mat out;
    tone.process(frame, out);
    benchmark::DoNotOptimize(out.data);
  }
  Label(state);
}

void ClaheOnL(benchmark::State& state) {
  const cv::Mat& frame = Frame(int(state.range(0)));
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  cv::Mat lab, out;
  std::vector<cv::Mat> planes;
  for (auto _ : state) {
    // Both colour conversions and the split and merge are timed, since a BGR frame needs them
    // around CLAHE. Only plane 0, the L, is changed; a and b pass through.
    cv::cvtColor(frame, lab, cv::COLOR_BGR2Lab);
    cv::split(lab, planes);
    clahe->apply(planes[0], planes[0]);
    cv::merge(planes, lab);
    cv::cvtColor(lab, out, cv::COLOR_Lab2BGR);
  }
  Label(state);
}

}  // namespace

// The product gives four runs: each frame size with each compute type.
BENCHMARK(HdrVideoFrameBgr)
    ->ArgsProduct({{0, 1}, {zuv::kComputeCpu, zuv::kComputeOpencl}})
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(HdrVideoFrameYuv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ToneProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ClaheOnL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed after the runs, so the load average includes what the benchmarks themselves caused.
  std::printf("threads %u, cpu %s, OpenCV threads %d, load %s\n", std::thread::hardware_concurrency(),
              zuv_bench::CpuModel().c_str(), cv::getNumThreads(), zuv_bench::LoadAverage().c_str());
  return 0;
}
