// Frame texture throughput at 3840 x 1920: uploads (LoadFrame + glFinish),
// GPU conversion, engine read-back, and groups per second through the
// loader thread. Built, not run by ctest: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTexture.h"
#include "ColorConvert/ColorConverter.h"
#include "Core/private/qt/platform.h"
#include "Gfx/Gfx.h"
#include "Media/TextureReader.h"
#include "Media/VideoTexture.h"
#include "Media/private/gl.h"
#include "Media/test/frame_test_support.h"
#include "av_toolbox/frame_utils.h"
#include "av_toolbox/media_sample.h"
#include "av_toolbox/video_sample_group.h"

namespace zt = zetrender::test;

namespace {

const int kWidth = 3840, kHeight = 1920;

// The benchmark argument picks the format: 0 gives NV12 and 1 gives YUV420P, so the run labelled
// yuv420p:0 measures NV12.
AVPixelFormat FormatOf(const benchmark::State& state) {
  return state.range(0) ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
}

void BM_Upload(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the loader and the texture frame that were
  // made from its context.
  zt::RenderContext rc;
  auto sample = zt::SampleOf(zt::MakeBarsFrame(kWidth, kHeight, FormatOf(state), AVCOL_RANGE_MPEG));
  auto loader = zt::LoaderFor(zetrender::CreateGLTextureLoaders(rc.context(), false), sample);
  // The textures are created once, outside the timed loop, so each iteration measures a refill of
  // the same textures.
  auto frame = loader->CreateTextureFrame(sample);
  for (auto _ : state) {
    loader->LoadFrame(sample, frame, 0);
    // GL may queue commands and return early. Waiting here puts the finished upload, not just its
    // submission, into the measured time.
    glFinish();
  }
  // A kIsRate counter is divided by the elapsed time: 120 iterations in 2 seconds are reported as
  // 60 fps.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Convert(benchmark::State& state) {
  zt::RenderContext rc;
  Oryol::Gfx* gfx = rc.gfx();
  auto frame = zt::LoadOnce(rc.context(), zt::SampleOf(zt::MakeBarsFrame(kWidth, kHeight, FormatOf(state), AVCOL_RANGE_MPEG)));
  auto texture = std::make_shared<zetrender::MediaTexture>(gfx, kWidth, kHeight, frame, Oryol::Id::InvalidId());
  auto converter = texture->CreateConverterFactory()->Create();
  converter->SetAppContext(rc.context());
  // The input is bound once before the loop, because the source frame stays the same for all
  // iterations.
  texture->SetConverterInput(converter.get());
  const Oryol::Id target = gfx->CreateResource(Oryol::TextureSetup::RenderTarget2D(kWidth, kHeight));
  const Oryol::Id pass = gfx->CreateResource(Oryol::PassSetup::WithAttachments(target));
  for (auto _ : state) {
    gfx->BeginPass(pass);
    converter->Convert();
    gfx->EndPass();
    gfx->CommitFrame();
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadBack(benchmark::State& state) {
  zt::RenderContext rc;
  Oryol::Gfx* gfx = rc.gfx();
  const Oryol::Id target = gfx->CreateResource(Oryol::TextureSetup::RenderTarget2D(kWidth, kHeight));
  const Oryol::Id pass = gfx->CreateResource(Oryol::PassSetup::WithAttachments(target));
  // An empty pass with a clear action gives the target defined contents before it is read back.
  gfx->BeginPass(pass, Oryol::PassAction::Clear(Oryol::GfxColor(0.2f, 0.5f, 0.7f, 1.0f)));
  gfx->EndPass();
  zetrender::OryolTextureReader reader;
  reader.Init(rc.context(), kWidth, kHeight);
  // One sample serves all ReadFrame calls, which keeps its allocation out of the timing.
  auto sample = zt::SampleOf(kor::NewVideoAVFrame(kWidth, kHeight, FormatOf(state), 64));
  for (auto _ : state) {
    reader.ReadFrame(sample, &pass);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Groups per second through the loader thread, the render side taking
// each group and signalling it as drawn.
void BM_LoaderThreadGroups(benchmark::State& state) {
  zt::RenderContext rc;
  zetrender::VideoTexture video(true, 2);
  video.SetFeedPolicy(1);
  video.Init(rc.context());
  auto frame = zt::MakeBarsFrame(kWidth, kHeight, FormatOf(state), AVCOL_RANGE_MPEG);
  auto sample = zt::SampleOf(frame);
  auto group = std::make_shared<kor::VideoSampleGroup>(std::vector<std::shared_ptr<kor::MediaSample>>{sample});
  const int perIteration = 30;
  for (auto _ : state) {
    // Feeding runs on its own thread so that this thread can take groups while others are still
    // being fed.
    std::thread feeder([&] {
      for (int i = 0; i < perIteration; i++) video.FeedSampleGroup(group);
    });
    // Counts updates, not polls. The loop ends only after 30 of them, so it relies on each fed
    // group producing its own update.
    for (int shown = 0; shown < perIteration;) {
      if (!video.PrepareAndCheckUpdate()) {
        // Polling backs off for 200 microseconds, which leaves processor time to the other
        // threads.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      auto textures = video.Update();
      textures->GetTextureList()[0]->SignalGpuSync();
      rc.gfx()->CommitFrame();
      shown++;
    }
    // The feeder must be joined in the same iteration: destroying a std::thread that is still
    // joinable terminates the process.
    feeder.join();
  }
  state.counters["groups/s"] = benchmark::Counter(double(state.iterations() * perIteration), benchmark::Counter::kIsRate);
  // The stop request comes before Deinit, and both run while the render context is still alive.
  video.RequestStop();
  video.Deinit();
}

}  // namespace

BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->ArgName("yuv420p")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convert)->Arg(0)->Arg(1)->ArgName("yuv420p")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBack)->Arg(0)->Arg(1)->ArgName("yuv420p")->Unit(benchmark::kMillisecond)->UseRealTime();
// The count is fixed at 2 iterations, so a run handles 2 x 30 = 60 groups per format instead of a
// number chosen by the library.
BENCHMARK(BM_LoaderThreadGroups)->Arg(0)->Arg(1)->ArgName("yuv420p")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv) {
  // The two setup stages enclose the creation of the Qt application, since the second one needs
  // its pointer.
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  // Qt has already removed the options it knows from argc and argv, and the library now parses
  // what remains.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
