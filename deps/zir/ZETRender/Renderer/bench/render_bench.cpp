// Renderer throughput on llvmpipe: offscreen 1920 x 960 panoramas read back
// as RGBA and NV12, from a 3840 x 1920 dual-fisheye frame (flat stitch)
// and from a 3840 x 1920 equirectangular frame; and the on-screen preview
// (1920 x 960, a threaded source of 3840 x 1920 NV12 groups) with MSAA 4,
// 1 and the renderer's default. Built, not run by ctest: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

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
#include "generator/camera_rig.h"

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

// range(0): samples of the display; 0 the renderer's default (1 where
// OpenGL is a software renderer, else 4).
void BM_OnScreenPreview(benchmark::State& state) {
  Oryol::OryolWidget widget;
  widget.resize(kOutW, kOutH);
  auto render = std::make_unique<zetrender::HybridRender>();
  render->SetSampleCount(int32_t(state.range(0)));
  render->SetFps(60);
  auto source = std::make_shared<zetrender::SequenceSource>(true);
  source->SetQueueMode(1);
  std::atomic<int> frames{0};
  render->SetRenderLoopCallback([&frames] { frames++; });
  render->SetSource(source);
  render->SetRootRenderModel(std::make_shared<zetrender::PlaneStitchingRenderModel>(TypeOf(0)));
  std::atomic<bool> inited{false};
  render->SetRenderStateListener([&inited](zetrender::HybridRender::NotifyType type, int32_t, int32_t,
                                           const zetrender::HybridRender::State&) {
    if (zetrender::HybridRender::INITED == type) inited = true;
  });
  widget.setRenderer(render.get());
  widget.show();
  PumpUntil([&] { return inited.load(); }, 20000);
  auto decoded = zt::MakeBarsFrame(kInW, kInH, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    // Groups of one decoded NV12 frame, as fast as the source takes them.
    while (!stop) {
      auto sample = zt::SampleOf(decoded);
      source->FeedSampleGroup(std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample}));
    }
  });
  render->Start();
  PumpUntil([&] { return frames > 5; }, 20000);
  for (auto _ : state) {
    const int before = frames;
    const auto start = std::chrono::steady_clock::now();
    PumpUntil([] { return false; }, 3000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["fps"] = (frames - before) / seconds;
  }
  stop = true;
  source->RequestStop();
  render->Quit();
  feeder.join();
  widget.removeRenderer();
}

}  // namespace

BENCHMARK(BM_Offscreen)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"equi", "out"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnScreenPreview)->Arg(4)->Arg(1)->Arg(0)->ArgName("msaa")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  Oryol::PlatformSetupStage0();
  QApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
