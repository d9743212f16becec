/*
 * Drives OffscreenRender on a real graphics context and checks the RGBA bytes it reads back into
 * FFmpeg frames. The recording model draws nothing, so the colour of a picture comes from the
 * clear colour set just before the call, plus the watermark where one is on. The tests follow a
 * renderer through its life: attach the root model, Init, render or accumulate sub-passes, read
 * back, Deinit. Captured log text is checked too, because it shows whether a call rebuilt the
 * target.
 */
#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Filters/WatermarkFilter.h"
#include "Filters/test/filter_test_support.h"
#include "Media/test/frame_test_support.h"
#include "Renderer/OffscreenRender.h"
#include "Renderer/test/renderer_test_support.h"
#include "Source/ImageAsset.h"
#include "av_toolbox/media_sample.h"

namespace zetrender {
namespace {

using test::RecordingModel;
using test::RenderContext;

// Width, height and format have to be set before av_frame_get_buffer, which sizes the buffer from
// them. The deleter goes through a lambda because av_frame_free takes the address of the pointer.
// The pixels are not filled in here, so a test may rely only on what a read-back wrote.
std::shared_ptr<kor::MediaSample> RgbaSample(int width, int height) {
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_RGBA;
  EXPECT_EQ(0, av_frame_get_buffer(frame.get(), 1));
  return std::make_shared<kor::MediaSample>(frame);
}

// Steps by linesize rather than width * 4, since rows may be padded. With a linesize of 256, pixel
// (5, 5) starts at byte 5 * 256 + 5 * 4 = 1300. Indexes 0 to 3 of the result are red, green, blue
// and alpha, and the pointer is good only while the sample keeps its frame.
const uint8_t* At(const kor::MediaSample& sample, int x, int y) {
  const AVFrame* f = sample.GetFrame().get();
  return f->data[0] + size_t(y) * f->linesize[0] + size_t(x) * 4;
}

TEST(OffscreenRenderTest, RendersReadsBackAndRebuildsOnlyOnASizeChange) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto model = std::make_shared<RecordingModel>();
  OffscreenRender render(64, 32, true);
  render.SetRootRenderModel(model);
  render.Init(rc.context(), nullptr);
  EXPECT_EQ(1, model->inits);
  EXPECT_EQ(nullptr, render.GetWatermarkFilter());
  render.SetClearColor(0, 0, 1, 1);

  // The model is still drawn without a sample; only the read-back is left out, hence the draw
  // count of 1.
  EXPECT_TRUE(render.RenderToSample(nullptr)) << "an empty sample draws and reads nothing";
  EXPECT_EQ(1u, model->draws.size());
  // The format is picked from the caller's list, and an empty list gives -1.
  EXPECT_EQ(AV_PIX_FMT_RGBA, render.ResolvePixelFormat({AV_PIX_FMT_RGBA}));
  EXPECT_EQ(-1, render.ResolvePixelFormat({}));

  // This is the size given to the constructor, so the target must be kept and no size change
  // logged.
  auto sample = RgbaSample(64, 32);
  std::string log = test::CaptureLog([&] { EXPECT_TRUE(render.RenderToSample(sample, 64, 32, true, nullptr)); });
  EXPECT_EQ(std::string::npos, log.find("w/h change")) << log;
  EXPECT_EQ(255, At(*sample, 5, 5)[2]);

  auto bigger = RgbaSample(80, 40);
  // Red replaces blue so that pixels left from the earlier 64 x 32 picture cannot satisfy the
  // check below.
  render.SetClearColor(1, 0, 0, 1);
  log = test::CaptureLog([&] { EXPECT_TRUE(render.RenderToSample(bigger, 80, 40, true, nullptr)); });
  EXPECT_NE(std::string::npos, log.find(" render w/h change from-to w (64,80) h(32,40)")) << log;
  EXPECT_EQ(80, render.GetWidth());
  EXPECT_EQ(40, model->draws.back().passHeight);
  // Pixel (79, 39) is the last one of the new picture and lies outside the old 64 x 32 area.
  EXPECT_EQ(255, At(*bigger, 79, 39)[0]) << "the whole new size is read back";
  log = test::CaptureLog([&] { render.RenderToSample(bigger, 80, 40, true, nullptr); });
  EXPECT_EQ(std::string::npos, log.find("w/h change")) << "rebuilt once";
  render.Deinit();
  EXPECT_FALSE(render.IsInited());
}

// A deferred target: Init readies the model but makes no target or reader;
// the first draw makes them and its picture is read back as an eager
// Init's is.
TEST(OffscreenRenderTest, DeferredTargetIsMadeByTheFirstDraw) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto model = std::make_shared<RecordingModel>();
  OffscreenRender render(64, 32, true);
  render.SetRootRenderModel(model);
  // The third argument defers the target; the two-argument Init makes it at once.
  render.Init(rc.context(), nullptr, true);
  EXPECT_TRUE(render.IsInited());
  EXPECT_EQ(1, model->inits) << "the model is ready for use without a target";
  EXPECT_FALSE(render.HasTarget());
  EXPECT_EQ(nullptr, render.GetTextureReader());
  // The refused read must also leave the renderer without a target, so reading can't be used to
  // force its creation.
  EXPECT_FALSE(render.ReadToSample(RgbaSample(64, 32))) << "nothing drawn, nothing read";
  EXPECT_FALSE(render.HasTarget()) << "a read makes no target";

  render.SetClearColor(0, 1, 0, 1);
  auto sample = RgbaSample(64, 32);
  EXPECT_TRUE(render.RenderToSample(sample));
  EXPECT_TRUE(render.HasTarget());
  EXPECT_NE(nullptr, render.GetTextureReader());
  // A single draw shows that making the target on demand does not render the model an extra time.
  EXPECT_EQ(1u, model->draws.size());
  EXPECT_EQ(32, model->draws.back().passHeight);
  // Opposite corners, first and last pixel, show that the whole picture was cleared and read.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 31}}) {
    EXPECT_EQ(0, At(*sample, x, y)[0]);
    EXPECT_EQ(255, At(*sample, x, y)[1]);
  }
  render.Deinit();
  EXPECT_FALSE(render.HasTarget());

  // Asking the reader's format makes them too; an eager Init makes them at once.
  OffscreenRender asked(16, 8, true);
  asked.SetRootRenderModel(model);
  asked.Init(rc.context(), nullptr, true);
  EXPECT_EQ(AV_PIX_FMT_RGBA, asked.ResolvePixelFormat({AV_PIX_FMT_RGBA}));
  EXPECT_TRUE(asked.HasTarget());
  asked.Deinit();
  OffscreenRender eager(16, 8, true);
  // No root model is attached here, so an eager target does not depend on having one.
  eager.Init(rc.context(), nullptr);
  EXPECT_TRUE(eager.HasTarget());
  eager.Deinit();
}

// The blend of flat sub-frames as the accumulation stores it: 8 bits after
// every step.
std::vector<int> BlendReference(const std::vector<std::vector<float>>& colours, const std::vector<float>& weights) {
  // Starting from zero, a first weight of 1 replaces the accumulation entirely. Both vectors need
  // one entry per sub-frame, as the loop runs over colours and indexes weights with the same i.
  std::vector<float> acc(3, 0.0f);
  for (size_t i = 0; i < colours.size(); i++) {
    for (int c = 0; c < 3; c++) {
      // Rounding inside the loop matters: the error of each 8-bit store feeds the next step, so
      // rounding only at the end could give another value.
      acc[c] = std::round((acc[c] * (1.0f - weights[i]) + colours[i][c] * weights[i]) * 255.0f) / 255.0f;
    }
  }
  // Each entry is n / 255 in floating point and may come back slightly below n, so 0.5 is added
  // before the cast truncates.
  return {int(acc[0] * 255 + 0.5f), int(acc[1] * 255 + 0.5f), int(acc[2] * 255 + 0.5f)};
}

// Fixture for motion blur sub-passes on a 32 x 16 renderer. Each test gets fresh members, and
// TearDown runs Deinit before they are destroyed, which OffscreenRender requires.
class SubPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rc.IsValid());
    render.SetRootRenderModel(model);
    render.Init(rc.context(), nullptr);
  }
  void TearDown() override { render.Deinit(); }

  // The clear colour serves as the flat picture of one sub-frame. A null sample only adds to the
  // accumulation; passing one also reads the blended result back.
  void SubPass(const std::vector<float>& colour, float weight, const std::shared_ptr<kor::MediaSample>& sample,
               int width = 32, int height = 16, bool skipWatermark = true) {
    render.SetClearColor(colour[0], colour[1], colour[2], 1.0f);
    EXPECT_TRUE(render.RenderSubPass(width, height, weight, skipWatermark, sample));
  }
  // Allows one step of difference per channel, since the GPU may round a blend differently from
  // BlendReference. The pictures are flat, so the default position is arbitrary.
  void ExpectPixel(const kor::MediaSample& sample, const std::vector<int>& expected, int x = 3, int y = 3) {
    for (int c = 0; c < 3; c++) {
      EXPECT_NEAR(expected[c], At(sample, x, y)[c], 1) << "channel " << c;
    }
  }

  RenderContext rc;
  std::shared_ptr<RecordingModel> model = std::make_shared<RecordingModel>();
  OffscreenRender render{32, 16, true};
};

TEST_F(SubPassTest, ThreeSubPassesBlendAndTheFourthStartsAgain) {
  const std::vector<std::vector<float>> colours = {{1.0f, 0.0f, 0.2f}, {0.0f, 1.0f, 0.6f}, {0.3f, 0.3f, 1.0f}};
  // Weight 1/n for the nth sub-frame gives a plain average. Traced in 8 bits: (255, 0, 51), then
  // (128, 128, 102), then (111, 111, 153), which is what the sample should hold.
  const std::vector<float> weights = {1.0f, 0.5f, 1.0f / 3.0f};
  auto sample = RgbaSample(32, 16);
  SubPass(colours[0], weights[0], nullptr);
  SubPass(colours[1], weights[1], nullptr);
  SubPass(colours[2], weights[2], sample);
  ExpectPixel(*sample, BlendReference(colours, weights));

  // A fourth sub-pass begins a new accumulation: blending by 1/2 into
  // nothing keeps its own colour.
  auto next = RgbaSample(32, 16);
  SubPass({0.0f, 0.0f, 1.0f}, 0.5f, next);
  ExpectPixel(*next, {0, 0, 255});
}

TEST_F(SubPassTest, SizeChangeDropsTheOldSizeAccumulation) {
  // Leaves one red sub-frame pending at 32 x 16. If it survived the resize, blending green by 1/2
  // would give about (128, 128, 0) instead of pure green.
  SubPass({1.0f, 0.0f, 0.0f}, 1.0f, nullptr);
  auto sample = RgbaSample(48, 24);
  const std::string log = test::CaptureLog([&] { SubPass({0.0f, 1.0f, 0.0f}, 0.5f, sample, 48, 24); });
  EXPECT_NE(std::string::npos, log.find(" RenderSubPass w/h change from-to w (32,48) h(16,24)")) << log;
  EXPECT_NE(std::string::npos, log.find("motionBlurFilter_ already save some frame")) << log;
  // The last pixel of the 48 x 24 picture, outside the old size.
  ExpectPixel(*sample, {0, 255, 0}, 47, 23);
}

TEST(OffscreenRenderWatermarkTest, WatermarkOnceOverTheBlendUnlessSkipped) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("offscreen_watermark");
  test::WritePng(folder + "mark.png", test::Flat(8, 8, 255, 255, 255, 255));
  auto watermark = std::make_shared<WatermarkFilter>();
  watermark->SetWatermark(std::make_shared<ImageAsset>(folder + "mark.png"), WatermarkRect{0, 0, 8, 8});
  // Disabled on purpose: attaching the model to the renderer has to switch its watermark back on.
  // The filter must therefore be in the model before SetRootRenderModel runs.
  watermark->SetDisable(true);
  auto model = std::make_shared<RecordingModel>();
  model->SetFilters({watermark});
  OffscreenRender render(32, 16, true);
  const std::string log = test::CaptureLog([&] { render.SetRootRenderModel(model); });
  EXPECT_NE(std::string::npos, log.find("default watermark disable is true, force to false")) << log;
  EXPECT_FALSE(watermark->IsDisable());
  render.Init(rc.context(), nullptr);
  render.SetClearColor(0, 0, 0, 1);

  struct Case {
    bool skip;
    int markRed;
  };
  // The picture is black and the mark opaque white, so red alone tells whether the mark is there.
  // A mark blended in with just the second sub-frame at 1/2 would read about 128; 255 means it has
  // full strength. With 16 rows, an 8 x 8 mark at the bottom left covers rows 8 to 15, which
  // includes (2, 13).
  for (const Case& c : {Case{true, 0}, Case{false, 255}}) {
    auto sample = RgbaSample(32, 16);
    EXPECT_TRUE(render.RenderSubPass(32, 16, 1.0f, c.skip, nullptr));
    EXPECT_TRUE(render.RenderSubPass(32, 16, 0.5f, c.skip, sample));
    // Rows of the sample run top down; the mark sits at the bottom left.
    EXPECT_EQ(c.markRed, At(*sample, 2, 13)[0]) << "skip " << c.skip;
    // A point beyond the mark in both directions stays black in either case.
    EXPECT_EQ(0, At(*sample, 20, 2)[0]);
  }
  // The sized render call switches the mark.
  for (bool disabled : {true, false}) {
    auto sample = RgbaSample(32, 16);
    EXPECT_TRUE(render.RenderToSample(sample, 32, 16, disabled, nullptr));
    EXPECT_EQ(disabled ? 0 : 255, At(*sample, 2, 13)[0]) << disabled;
  }
  render.Deinit();
}

// The threadsafe style runs the statement in a freshly executed copy of the test program, rather
// than straight after a fork of a process that may hold graphics threads. Locals die in reverse
// order, so render is destroyed while still inited and rc still alive.
TEST(OffscreenRenderDeathTest, DestroyedWhileInitedStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        RenderContext rc;
        OffscreenRender render(16, 8, true);
        render.SetRootRenderModel(std::make_shared<RecordingModel>());
        render.Init(rc.context(), nullptr);
      },
      "OffscreenRender destruct without deinit");
}

}  // namespace
}  // namespace zetrender
