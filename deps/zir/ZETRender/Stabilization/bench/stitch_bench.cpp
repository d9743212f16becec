// Per-frame cost of the dynamic stitch driver on NV12 frames at the default
// 200 x 100 maps, fusion off and on (GPU dewarps on Mesa's software
// renderer). The first iteration logs the "[stitch]" / "[fusion]" traces.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

extern "C" {
#include <libavutil/frame.h>
}

#include "Base/MediaTextureGroup.h"
#include "Core/private/qt/platform.h"
#include "RenderObject/test/render_test_support.h"
#include "Stabilization/StitcherImpl.h"
#include "Util/FisheyeGpuDewarp.h"

namespace zetrender {
namespace {

// Two 180-degree lenses side by side in a w x h frame.
std::string Offset(int w, int h) {
  const double r = h * 0.49, c = h * 0.5;
  char text[256];
  std::snprintf(text, sizeof(text), "2_%.3f_%.3f_%.3f_0.000_0.000_0.000_%.3f_%.3f_%.3f_0.000_0.000_180.000_%d_%d_781", r,
                c, c, r, c + w / 2, c, w, h);
  return text;
}

void BM_Process(benchmark::State& state) {
  const int w = int(state.range(0)), h = w / 2;
  const bool fusion = 0 != state.range(1);
  test::RenderContext rc;
  if (!rc.IsValid()) {
    state.SkipWithError("no GL context");
    return;
  }
  {
    StitcherImpl stitcher(Offset(w, h), 200, 100, 0.10472, 0);
    stitcher.SetImageFusionEnabled(fusion ? 1 : 0);
    stitcher.SetDebugOptions("", 1, 0);
    stitcher.SetLensDewarpCreator([](int ow, int oh, int pw, int ph, int mw, int mh) {
      return std::make_unique<FisheyeGpuDewarp>(ow, oh, pw, ph, mw, mh);
    });
    stitcher.InitGpuDewarp(rc.context(), 1);
    const test::TestFrame frame = test::MakeTestFrame(rc, {test::MakeBarsFrame(w, h, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG)});
    double time = 0;
    stitcher.Process(frame.data(), time, 0);  // set-up, with the traces
    stitcher.SetDebugOptions("", 0, 0);
    frame.data()->ReleaseImageData({});
    rc.gfx()->CommitFrame();
    for (auto _ : state) {
      time += 33.0;
      if (!stitcher.Process(frame.data(), time, 0)) state.SkipWithError("Process failed");
      frame.data()->ReleaseImageData({});
      rc.gfx()->CommitFrame();
    }
  }
}
BENCHMARK(BM_Process)->Args({1920, 0})->Args({1920, 1})->Args({3840, 0})->Args({3840, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zetrender

int main(int argc, char** argv) {
  Oryol::PlatformSetupStage0();
  QGuiApplication app(argc, argv);
  Oryol::PlatformSetupStage1(&app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
