// Frame time of the OpenCL template blenders (codes 2 and 7) against the CPU
// ones (0 and 4): a generated 3840 x 1920 dual-fisheye frame into a
// 3840 x 1920 panorama, inputs and outputs resident where the blender works
// (device images for OpenCL), after one warm-up frame. Prints ms/frame and fps.
//
//   ZUV_OPENCL_DEVICE_TYPE=cpu OPENCV_OPENCL_DEVICE=:CPU: ./zdv_opencl_template_blend_bench

#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

constexpr int kW = 3840, kH = 1920;

// One generated picture in two forms: interleaved BGR for codes 0 and 2, and a luma plane with a
// half-size two-channel chroma plane for codes 4 and 7.
struct Frame {
  std::string offset;
  cv::Mat bgr, y, uv;
};

// The static local renders the picture on the first call, and later benchmarks reuse it, so the
// rendering stays outside the timed loops.
const Frame& frame() {
  static Frame f = [] {
    Frame out;
    const korv::LensRig rig = korv::MakeRig(kH, 13, 3, 1);
    out.offset = rig.OffsetText();
    out.bgr = korv::FisheyeRenderer(rig).Render(korv::MakeScene(4096, 2048, 2), cv::Matx33d::eye());
    cv::Mat i420;
    cv::cvtColor(out.bgr, i420, cv::COLOR_BGR2YUV_I420);
    const int h = out.bgr.rows;
    out.y = i420.rowRange(0, h).clone();
    // I420 packs each chroma plane into h / 4 rows of full width; reshaping to h / 2 rows restores
    // its half-width shape. At 3840 x 1920, 480 rows of 3840 become 960 rows of 1920.
    const cv::Mat u = i420.rowRange(h, h + h / 4).clone().reshape(1, h / 2);
    const cv::Mat v = i420.rowRange(h + h / 4, h + h / 2).clone().reshape(1, h / 2);
    cv::merge(std::vector<cv::Mat>{u, v}, out.uv);
    return out;
  }();
  return f;
}

template <typename M>
void run(benchmark::State& state, int code, bool nv12) {
  const Frame& f = frame();
  kor::TemplateBlender blender(code);
  blender.setOutputSize(kW, kH);
  // The device check comes first, so an OpenCL code is not initialised where OpenCL is off.
  if (((code == 2 || code == 7) && !cv::ocl::useOpenCL()) || !blender.init(f.offset)) {
    state.SkipWithError("no blender for this code here");
    return;
  }
  std::vector<M> in, out;
  // Copying into M uploads the picture when M is UMat and makes a separate host copy when it is
  // Mat.
  auto add = [](std::vector<M>& list, const cv::Mat& m) {
    list.emplace_back();
    m.copyTo(list.back());
  };
  if (nv12) {
    add(in, f.y);
    add(in, f.uv);
    add(out, cv::Mat(kH, kW, CV_8UC1, cv::Scalar(0)));
    add(out, cv::Mat(kH / 2, kW / 2, CV_8UC2, cv::Scalar::all(0)));
  } else {
    add(in, f.bgr);
    add(out, cv::Mat(kH, kW, CV_8UC3, cv::Scalar::all(0)));
  }
  auto once = [&] { return nv12 ? blender.blendImage(in, out) : blender.blendImage(in[0], out[0]); };
  if (once() != 0) {  // warm-up: programs built, tables made
    state.SkipWithError("the blend failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(once());
  // A rate counter is divided by the elapsed time: 100 frames in 2 s print as 50.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Cpu_BGR_0(benchmark::State& s) { run<cv::Mat>(s, 0, false); }
void BM_Opencl_BGR_2(benchmark::State& s) { run<cv::UMat>(s, 2, false); }
void BM_Cpu_NV12_4(benchmark::State& s) { run<cv::Mat>(s, 4, true); }
void BM_Opencl_NV12_7(benchmark::State& s) { run<cv::UMat>(s, 7, true); }

// Wall time is measured because work on a device or on other threads does not show in the calling
// thread's CPU time.
BENCHMARK(BM_Cpu_BGR_0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Opencl_BGR_2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Cpu_NV12_4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Opencl_NV12_7)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
