// Renderer throughput on llvmpipe: offscreen 1920 x 960 panoramas read back
// as RGBA and NV12, from a 3840 x 1920 dual-fisheye frame (flat stitch)
// and from a 3840 x 1920 equirectangular frame; the on-screen preview
// (1920 x 960, a threaded source of 3840 x 1920 NV12 groups) drawn by
// OpenGL with MSAA 4, 1 and the renderer's default; and the on-screen
// preview of a generated two-lens file of 1920 x 960 or 3840 x 1920 with
// the render model type a project makes for it, with and without the
// project's default dynamic stitching, by OpenGL alone and by the
// renderer's default road (the processor's picture where it applies).
// Each on-screen figure is the median of three 2 s windows; the load
// average is printed with it. Built, not run by ctest: run it under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/private/qt/oryolWidget.h"
#include "Core/private/qt/platform.h"
#include "Media/test/frame_test_support.h"
#include "RenderModel/PlaneStitchingRenderModel.h"
#include "Renderer/HybridRender.h"
#include "Renderer/OffscreenRender.h"
#include "Source/Source.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"
#include "bench_support/bench_support.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace zt = zetrender::test;
using zetrender::RenderModelType;

namespace {

const int kInW = 3840, kInH = 1920, kOutW = 1920, kOutH = 960;

std::shared_ptr<zetrender::FisheyeModel> LensModel() {
  const korv::CameraModelInfo& info = korv::KnownCameraModels().front();
  const korv::LensRig rig = korv::MakeRig(kInH, info.lens_type, info.version, 1);
  return ZidaDuzuvuvaViv::UtilResolveFisheyeModel(rig.OffsetText());
}

RenderModelType TypeOf(int kind) {
  return kind ? RenderModelType::PlaneEquirectangular(0) : RenderModelType::PlaneStitching(LensModel(), false);
}

// range(0): 0 dual fisheye, 1 equirectangular; range(1): 0 RGBA, 1 NV12,
// 2 drawn without read-back.
void BM_Offscreen(benchmark::State& state) {
  zt::RenderContext rc;
  auto frame = zt::LoadOnce(rc.context(), zt::SampleOf(zt::MakeBarsFrame(kInW, kInH, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG)));
  auto texture = std::make_shared<zetrender::MediaTexture>(rc.gfx(), kInW, kInH, frame, Oryol::Id::InvalidId());
  auto group = std::make_shared<zetrender::MediaTextureGroup>(
      rc.gfx(), nullptr, std::vector<std::shared_ptr<zetrender::MediaTexture>>{texture});
  zetrender::OffscreenRender render(kOutW, kOutH, true);
  render.SetRootRenderModel(std::make_shared<zetrender::PlaneStitchingRenderModel>(TypeOf(int(state.range(0)))));
  render.Init(rc.context(), nullptr);
  render.UpdateFrameGroup(group);
  const AVPixelFormat format = state.range(1) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_RGBA;
  auto sample = 2 == state.range(1) ? nullptr
                                    : std::make_shared<kor::MediaSample>(kor::NewVideoAVFrame(kOutW, kOutH, format, 32));
  for (auto _ : state) {
    if (!render.RenderToSample(sample)) {
      state.SkipWithError("read-back failed");
      break;
    }
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  render.Deinit();
}

template <class F>
bool PumpUntil(F cond, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < limitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return cond();
}

// Frames drawn a second by the on-screen loop of a 1920 x 960 widget at
// most `fps` a second, its source fed `frames` in turn as fast as it takes
// them, after the first frames: by each road `roads` names (true the
// renderer's default, the processor's picture where it applies; false
// OpenGL alone), the roads taking turns over three rounds of 2 s windows so
// that a change of the machine's load falls on both, the median of each
// road's windows ("fps", and "gl_fps" / "processor_fps" with both), the
// share of the default road's frames drawn from the processor's picture,
// and the load.
void RunOnScreen(benchmark::State& state, std::shared_ptr<zetrender::RenderModel> model,
                 const std::vector<std::shared_ptr<AVFrame>>& frames, int32_t samples, int32_t fps,
                 const std::vector<bool>& roads) {
  Oryol::OryolWidget widget;
  widget.resize(kOutW, kOutH);
  auto render = std::make_unique<zetrender::HybridRender>();
  render->SetSampleCount(samples);
  render->SetFps(fps);
  auto source = std::make_shared<zetrender::SequenceSource>(true);
  source->SetQueueMode(1);
  std::atomic<int> frameCount{0};
  render->SetRenderLoopCallback([&frameCount] { frameCount++; });
  render->SetSource(source);
  // the renderer's alone: it goes on the render thread, with the context
  render->SetRootRenderModel(model);
  model.reset();
  std::atomic<bool> inited{false};
  render->SetRenderStateListener([&inited](zetrender::HybridRender::NotifyType type, int32_t, int32_t,
                                           const zetrender::HybridRender::State&) {
    if (zetrender::HybridRender::INITED == type) inited = true;
  });
  widget.setRenderer(render.get());
  widget.show();
  PumpUntil([&] { return inited.load(); }, 20000);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    // Groups of one decoded frame, 1/30 s apart, as fast as the source takes them.
    for (int64_t k = 0; !stop; ++k) {
      auto sample = zt::SampleOf(frames[size_t(k) % frames.size()]);
      sample->GetMeta()->sampleTimeMs = double(k) * 1000.0 / 30.0;
      source->FeedSampleGroup(
          std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample}));
    }
  });
  render->Start();
  PumpUntil([&] { return frameCount > 5; }, 20000);
  for (auto _ : state) {
    std::map<bool, std::vector<double>> rates;
    int64_t processorFrames = 0, defaultFrames = 0;
    double seconds = 0.0;
    for (int round = 0; round < 3; ++round) {
      for (const bool road : roads) {
        zetrender::HybridRender::SetProcessorPictureAllowed(road);
        PumpUntil([] { return false; }, 300);  // the road's own frames from here on
        const int64_t before = render->GetFramesDrawn(), processorBefore = render->GetProcessorFramesDrawn();
        const auto start = std::chrono::steady_clock::now();
        PumpUntil([] { return false; }, 2000);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int64_t processor = render->GetProcessorFramesDrawn() - processorBefore;
        const int64_t drawn = render->GetFramesDrawn() - before;
        rates[road].push_back(double(drawn) / s);
        if (road) {
          processorFrames += processor;
          defaultFrames += drawn;
        }
        seconds += s;
      }
    }
    state.SetIterationTime(seconds);
    for (auto& [road, list] : rates) {
      std::sort(list.begin(), list.end());
      state.counters[roads.size() == 1 ? "fps" : road ? "processor_fps" : "gl_fps"] = list[1];
    }
    if (defaultFrames > 0) state.counters["processor"] = double(processorFrames) / double(defaultFrames);
  }
  state.counters["load"] = std::stod(zuv_bench::LoadAverage());
  stop = true;
  source->RequestStop();
  render->Quit();
  feeder.join();
  widget.removeRenderer();
  zetrender::HybridRender::SetProcessorPictureAllowed(true);
}

// range(0): samples of the display; 0 the renderer's default (1 where
// OpenGL is a software renderer, else 4). Bars through the flat stitch.
void BM_OnScreenPreview(benchmark::State& state) {
  RunOnScreen(state, std::make_shared<zetrender::PlaneStitchingRenderModel>(TypeOf(0)),
              {zt::MakeBarsFrame(kInW, kInH, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG)}, int32_t(state.range(0)), 60,
              {false});
}

// The frames of a generated two-lens file (the generator's scene through
// its default camera's rig, turning a degree a frame, as YUV420P the
// decoder gives) at `height`, and the rig's lens model.
struct Footage {
  std::vector<std::shared_ptr<AVFrame>> frames;
  std::shared_ptr<zetrender::FisheyeModel> model;
};
const Footage& FootageOf(int height) {
  static std::map<int, Footage> made;
  Footage& footage = made[height];
  if (!footage.frames.empty()) return footage;
  const korv::CameraModelInfo& info = korv::KnownCameraModels().front();
  const korv::LensRig rig = korv::MakeRig(height, info.lens_type, info.version, 1);
  footage.model = ZidaDuzuvuvaViv::UtilResolveFisheyeModel(rig.OffsetText());
  const cv::Mat scene = korv::MakeScene(2 * height, height, 1);
  const korv::FisheyeRenderer lenses(rig);
  for (int k = 0; k < 6; ++k) {
    const double a = k * 3.14159265358979323846 / 180.0;
    const cv::Matx33d turn(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    cv::Mat rgba;
    cv::cvtColor(lenses.Render(scene, turn), rgba, cv::COLOR_BGR2RGBA);
    footage.frames.push_back(zt::SwsFromRgba(rgba.data, rig.width, rig.height, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG));
  }
  return footage;
}

// The render model type the preview makes for a generated two-lens video
// in a default project (pano mode 4, the flat panorama): plane stitching
// of the file's lens model with per-vertex rolling-shutter rotations, and
// with the project's default dynamic stitching, on per-frame optical-flow
// maps instead (sequence frames, accuracy level 0, no image fusion, drone
// suite or shell).
RenderModelType ProjectTypeOf(const std::shared_ptr<zetrender::FisheyeModel>& model, bool dynamicStitching) {
  RenderModelType type = RenderModelType::PlaneStitching(model, true);
  if (dynamicStitching) {
    type.SetDynamicVertex(false);
    type.SetDynamicStitchType(2);
  }
  return type;
}

// range(0): 1 the project's default dynamic stitching, 0 off; range(1): the
// file's frame height (960 or 1920). OpenGL alone and the renderer's
// default road in turns.
void BM_OnScreenProject(benchmark::State& state) {
  const Footage& footage = FootageOf(int(state.range(1)));
  RunOnScreen(state,
              std::make_shared<zetrender::PlaneStitchingRenderModel>(ProjectTypeOf(footage.model, state.range(0) != 0)),
              footage.frames, 0, 120, {false, true});
}

}  // namespace

BENCHMARK(BM_Offscreen)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"equi", "out"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnScreenPreview)->Arg(4)->Arg(1)->Arg(0)->ArgName("msaa")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OnScreenProject)
    ->ArgsProduct({{1, 0}, {960, 1920}})
    ->ArgNames({"dynamic", "height"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  Oryol::PlatformSetupStage0();
  QApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
