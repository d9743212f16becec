// Motion blur mixing and accumulation, and the watermark's rectangle,
// blend, switch and texture lifetime, against CPU evaluations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "Filters/MotionBlurFilter.h"
#include "Filters/WatermarkFilter.h"
#include "Filters/test/filter_test_support.h"
#include "Source/ImageAsset.h"

namespace zetrender {
namespace {

using test::Rgba;
using test::Vec4;

TEST(MotionBlurFilterTest, MixesSubFrameOverBackground) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // The two alphas differ, so the result tells which picture the alpha came from.
  const Rgba sub = test::Flat(4, 4, 255, 0, 0, 255), background = test::Flat(4, 4, 0, 0, 255, 128);
  MotionBlurFilter filter;
  EXPECT_EQ(filter.GetTypeName(), "MotionBlurFilter");
  EXPECT_EQ(filter.GetWeight(), 0.0f);
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, sub));
  filter.SetBackgroundTexture(test::Upload(rc, background));
  // a new filter (weight 0) shows the background, alpha included
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, 4, 4), background), 0);
  // At 0.25 red is 255 * 0.25 = 63.75 and blue 255 * 0.75 = 191.25. At -0.5 red would be -127.5
  // and blue 382.5, which end as 0 and 255. Only weight 0 returns the background's alpha of 128;
  // the other weights, the negative one too, give the sub-frame's 255.
  const struct {
    float weight;
    uint8_t expected[4];
  } cases[] = {{1.0f, {255, 0, 0, 255}},
               {0.0f, {0, 0, 255, 128}},
               {0.25f, {64, 0, 191, 255}},  // the alpha of the sub-frame
               {-0.5f, {0, 0, 255, 255}},   // unclamped: extrapolates, the target clamps
               {0.5f, {128, 0, 128, 255}}};
  for (const auto& c : cases) {
    filter.SetWeight(c.weight);
    EXPECT_EQ(filter.GetWeight(), c.weight);
    const Rgba out = test::RenderFilter(rc, filter, 4, 4);
    // Both pictures are flat, so one pixel stands for the whole. The tolerance of 1 leaves the
    // rounding of values such as 127.5 open.
    for (int ch = 0; ch < 4; ch++) EXPECT_NEAR(out.at(2, 1)[ch], c.expected[ch], 1) << c.weight << " ch " << ch;
  }
}

TEST(MotionBlurFilterTest, WeightsOneOverKAccumulateTheMean) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 24, h = 16;
  std::vector<Rgba> subs;
  for (int k = 0; k < 4; k++) subs.push_back(test::Gradient(w, h, k + 1));
  MotionBlurFilter filter;
  filter.SetAppContext(rc.context());
  Oryol::RenderPassPool pool(rc.context(), 4);
  Oryol::PooledPass accumulated;
  bool have = false;
  // Weight 1 / (k + 1) keeps a running mean: values 10, 20, 30, 40 accumulate to 10, 15, 20 and
  // 25. With any other weights the sub-frames would not count equally.
  for (int k = 0; k < 4; k++) {
    // as the offscreen renderer drives it: a fresh target per sub-frame,
    // the previous one back to the pool
    filter.SetWeight(1.0f / float(k + 1));
    // The first round has no background yet; its weight of 1 shows the sub-frame alone.
    if (have) filter.SetBackgroundTexture(accumulated.passSetup.ColorAttachments[0].Texture);
    filter.SetInputTexture(test::Upload(rc, subs[k]));
    Oryol::PooledPass fresh = pool.Obtain(w, h, true, false, Oryol::TextureWrapMode::ClampToEdge);
    filter.Render({0, 0, float(w), float(h)}, {&fresh});
    // Released only after Render, which samples it as the background. Earlier, Obtain could hand
    // the same target back to be read and written at once. Two passes are held at a time at most.
    if (have) pool.Release(accumulated);
    accumulated = fresh;
    have = true;
  }
  Rgba out = test::MakeImage(w, h);
  out.px = test::ReadPass(rc.gfx(), accumulated.pass, w, h);
  pool.Release(accumulated);
  std::vector<Vec4> mean;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      float sum[3] = {0, 0, 0};
      for (const Rgba& s : subs) {
        for (int c = 0; c < 3; c++) sum[c] += s.at(x, y)[c] / 255.0f / 4.0f;
      }
      // Colour is averaged, but alpha comes from the last sub-frame, because each mix takes the
      // alpha of its sub-frame.
      mean.push_back({sum[0], sum[1], sum[2], subs[3].at(x, y)[3] / 255.0f});
    }
  }
  EXPECT_LE(test::MaxDiff(out, mean), 2);
}

TEST(WatermarkFilterTest, RectangleToTextureBounds) {
  // The rectangle is x, y, width, height in pixels. At 1000 x 500, left is 100 / 1000, right 300 /
  // 1000, bottom 50 / 500 and top 150 / 500; twice the frame size halves all four.
  const WatermarkRect rect{100, 50, 200, 100};
  const struct {
    float width, height, top, bottom, left, right;
  } cases[] = {{1000, 500, 0.3f, 0.1f, 0.1f, 0.3f}, {2000, 1000, 0.15f, 0.05f, 0.05f, 0.15f}};
  for (const auto& c : cases) {
    const WatermarkFilter::Bounds b = WatermarkFilter::RectBounds(rect, c.width, c.height);
    EXPECT_FLOAT_EQ(b.top, c.top);
    EXPECT_FLOAT_EQ(b.bottom, c.bottom);
    EXPECT_FLOAT_EQ(b.left, c.left);
    EXPECT_FLOAT_EQ(b.right, c.right);
    // u = 0.2, v = 0.2 samples the watermark's middle at 1000 x 500
    if (1000 == c.width) {
      EXPECT_FLOAT_EQ((0.2f - b.left) / (b.right - b.left), 0.5f);
      // Measured from the top bound, so v = top reads the mark at 0 and v = bottom at 1, the
      // opposite direction to v itself.
      EXPECT_FLOAT_EQ((b.top - 0.2f) / (b.top - b.bottom), 0.5f);
    }
  }
}

// The watermark's formula on the CPU: inside the rectangle (edges
// included) rgb = C (1 - Ma) + M Ma with the frame's alpha; else C.
std::vector<Vec4> WatermarkReference(const Rgba& frame, const Rgba& mark, const WatermarkRect& rect) {
  // Takes the bounds from the filter's own function, so this reference cannot catch a mistake in
  // them; the test above pins them with fixed numbers.
  const WatermarkFilter::Bounds b = WatermarkFilter::RectBounds(rect, float(frame.width), float(frame.height));
  std::vector<Vec4> out;
  for (int y = 0; y < frame.height; y++) {
    for (int x = 0; x < frame.width; x++) {
      const float u = test::Tc(x, frame.width), v = test::Tc(y, frame.height);
      const uint8_t* c = frame.at(x, y);
      Vec4 o{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
      if (u >= b.left && u <= b.right && v >= b.bottom && v <= b.top) {
        const Vec4 m = test::SampleBilinear(mark, (u - b.left) / (b.right - b.left), (b.top - v) / (b.top - b.bottom));
        // With C = 100, M = 200 and Ma = 0.25 this gives 75 + 50 = 125. The right side is built in
        // full before the assignment, so each channel still reads the old o.
        o = {o.r * (1 - m.a) + m.r * m.a, o.g * (1 - m.a) + m.g * m.a, o.b * (1 - m.a) + m.b * m.a, o.a};
      }
      out.push_back(o);
    }
  }
  return out;
}

// The picture goes through a PNG file because ImageAsset is made from a path. A second call with
// the same name overwrites the file.
std::shared_ptr<ImageAsset> MarkImage(const std::string& folder, const std::string& name, const Rgba& image) {
  test::WritePng(folder + name, image);
  return std::make_shared<ImageAsset>(folder + name);
}

TEST(WatermarkFilterTest, BlendsTheImageIntoTheRectangleOnly) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("watermark");
  const int w = 40, h = 20;
  const Rgba frame = test::Gradient(w, h, 4);
  Rgba gradientMark = test::Gradient(8, 4, 7);
  // Together with the opaque corner below, this puts both ends of the alpha range into the mix.
  gradientMark.at(0, 0)[3] = 0;
  gradientMark.at(7, 3)[3] = 255;
  // The edges fall at 10.3 and 26.3 across and at 5.2 and 13.2 down, away from pixel centres at
  // .5, so float rounding cannot move a pixel in or out. The 8 x 4 mark is stretched to twice its
  // size.
  const WatermarkRect rect{10.3f, 5.2f, 16, 8};
  const struct {
    const char* name;
    Rgba mark;
    bool beforeBinding;
  } cases[] = {{"gradient.png", gradientMark, true},
               {"opaque.png", test::Flat(8, 4, 0, 255, 0, 255), false},  // colour replaced, frame alpha kept
               {"clear.png", test::Flat(8, 4, 0, 255, 0, 0), false}};    // frame unchanged
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatermarkFilter filter;
    EXPECT_TRUE(filter.IsOverlay());
    filter.SetInputTexture(test::Upload(rc, frame));
    // The watermark may come before or after the context; the first case tries one order and the
    // others the second.
    if (c.beforeBinding) filter.SetWatermark(MarkImage(folder, c.name, c.mark), rect);
    filter.SetAppContext(rc.context());
    if (!c.beforeBinding) filter.SetWatermark(MarkImage(folder, c.name, c.mark), rect);
    const Rgba out = test::RenderFilter(rc, filter, w, h);
    EXPECT_LE(test::MaxDiff(out, WatermarkReference(frame, c.mark, rect)), 2);
    EXPECT_EQ(test::MaxDiff(out, frame, 0x8), 0);
  }
  // the opaque mark pinned: inside green with the frame's alpha, outside the frame
  WatermarkFilter filter;
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, frame));
  filter.SetWatermark(MarkImage(folder, "opaque.png", test::Flat(8, 4, 0, 255, 0, 255)), rect);
  const Rgba out = test::RenderFilter(rc, filter, w, h);
  EXPECT_EQ(out.at(12, 7)[0], 0);
  EXPECT_EQ(out.at(12, 7)[1], 255);
  EXPECT_EQ(out.at(12, 7)[3], frame.at(12, 7)[3]);
  // Column 9 lies left of 10.3 and column 27 right of 26.3; rows 4 and 14 lie outside 5.2 to 13.2.
  // These pixels must match the frame byte for byte.
  EXPECT_EQ(0, std::memcmp(out.at(9, 7), frame.at(9, 7), 4));
  EXPECT_EQ(0, std::memcmp(out.at(27, 7), frame.at(27, 7), 4));
  EXPECT_EQ(0, std::memcmp(out.at(12, 4), frame.at(12, 4), 4));
  EXPECT_EQ(0, std::memcmp(out.at(12, 14), frame.at(12, 14), 4));
}

TEST(WatermarkFilterTest, DisabledNewOrFailedFiltersCopy) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("watermark_copy");
  const Rgba frame = test::Gradient(16, 8, 5);
  const Oryol::Id input = test::Upload(rc, frame);
  // Covers the whole frame, so a mark drawn by mistake would show anywhere.
  const WatermarkRect all{0, 0, 16, 8};

  WatermarkFilter fresh;
  fresh.SetAppContext(rc.context());
  fresh.SetInputTexture(input);
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, fresh, 16, 8), frame), 0);

  WatermarkFilter failed;
  failed.SetAppContext(rc.context());
  failed.SetInputTexture(input);
  // Nothing writes missing.png, so the image cannot load and the filter has to fall back to a
  // plain copy.
  failed.SetWatermark(std::make_shared<ImageAsset>(folder + "missing.png"), all);
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, failed, 16, 8), frame), 0);

  WatermarkFilter filter;
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(input);
  filter.SetWatermark(MarkImage(folder, "red.png", test::Flat(4, 4, 255, 0, 0, 255)), all);
  EXPECT_FALSE(filter.IsDisable());
  filter.SetDisable(true);
  EXPECT_TRUE(filter.IsDisable());
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, 16, 8), frame), 0);
  // The watermark is not set again: switching off must keep the image and the rectangle for the
  // next switch on.
  filter.SetDisable(false);
  EXPECT_FALSE(filter.IsDisable());
  const Rgba on = test::RenderFilter(rc, filter, 16, 8);
  EXPECT_EQ(on.at(5, 5)[0], 255);
  EXPECT_EQ(on.at(5, 5)[1], 0);
}

TEST(WatermarkFilterTest, SecondWatermarkFreesTheFirstTexture) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("watermark_twice");
  WatermarkFilter filter;
  filter.SetAppContext(rc.context());
  // Taken after SetAppContext, so whatever the filter allocates there is not counted.
  const int before = rc.gfx()->QueryFreeSlots(Oryol::GfxResourceType::Texture);
  filter.SetWatermark(MarkImage(folder, "a.png", test::Flat(4, 4, 255, 0, 0, 255)), {0, 0, 4, 4});
  EXPECT_EQ(rc.gfx()->QueryFreeSlots(Oryol::GfxResourceType::Texture), before - 1);
  filter.SetWatermark(MarkImage(folder, "b.png", test::Flat(4, 4, 0, 0, 255, 255)), {0, 0, 4, 4});
  rc.gfx()->CommitFrame();  // destroys what was unregistered
  // Still one slot down, not two: the second texture has taken the place of the first. Before
  // CommitFrame the old one could still hold its slot.
  EXPECT_EQ(rc.gfx()->QueryFreeSlots(Oryol::GfxResourceType::Texture), before - 1);
  const Rgba frame = test::Flat(4, 4, 0, 0, 0, 255);
  filter.SetInputTexture(test::Upload(rc, frame));
  const Rgba out = test::RenderFilter(rc, filter, 4, 4);
  // Blue without red over a black frame shows that the second image is the one drawn.
  EXPECT_EQ(out.at(1, 1)[2], 255);
  EXPECT_EQ(out.at(1, 1)[0], 0);
}

}  // namespace
}  // namespace zetrender
