// Blends against cv::addWeighted and the mask formula, image and texture
// backgrounds across rebinding; sharpen against cv::filter2D, sketch and
// edge against the magnitude of cv::Sobel on the grey pass.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Filters/BlendFilters.h"
#include "Filters/EdgeFilters.h"
#include "Filters/LookFilters.h"
#include "Filters/test/filter_test_support.h"
#include "Source/ImageAsset.h"

namespace zetrender {
namespace {

using test::Rgba;
using test::Vec4;

// Republishes the filter's drawState_ as public so the tests can look at its texture slots. It
// adds no state and no behaviour, so the filter under test runs its own code.
template <class F>
class Exposed : public F {
 public:
  using F::drawState_;
};

// The cv::Mat built here only borrows the pixel memory. clone() then gives the result its own
// storage, so it stays valid after the Rgba is gone, and the const_cast never leads to a write.
// Channels stay in RGBA order, which the per-channel OpenCV calls in these tests do not care
// about.
cv::Mat AsMat(const Rgba& image) {
  return cv::Mat(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.px.data())).clone();
}

// Copies cols * rows * 4 bytes in one block, so the Mat must be CV_8UC4 with no padding between
// rows. The freshly allocated results of cv::addWeighted meet both conditions.
Rgba FromMat(const cv::Mat& mat) {
  Rgba image = test::MakeImage(mat.cols, mat.rows);
  std::memcpy(image.px.data(), mat.data, image.px.size());
  return image;
}

// A gradient with some sharp detail, so the neighbourhood filters see edges.
Rgba Detailed(int width, int height) {
  Rgba image = test::Gradient(width, height, 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Inverts red in cells 5 pixels wide and 4 high, along every third diagonal of cells. Pixel
      // (0, 0) gives 0 and is inverted, (5, 0) gives 1 and is not, and (10, 4) gives 2 + 1 = 3 and
      // is inverted again.
      if ((x / 5 + y / 4) % 3 == 0) image.at(x, y)[0] = uint8_t(255 - image.at(x, y)[0]);
      // A line one pixel wide down the middle, the narrowest detail a 3x3 kernel can meet.
      if (x == width / 2) image.at(x, y)[1] = 250;
    }
  }
  return image;
}

TEST(AlphaBlendFilterTest, MatchesAddWeightedWithoutClamping) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Rgba frame = test::Gradient(32, 24, 1), background = test::Gradient(32, 24, 6);
  AlphaBlendFilter filter;
  EXPECT_EQ(filter.GetTypeName(), "AlphaBlendFilter");
  EXPECT_EQ(filter.GetDisplayName(), "AlphaBlend");
  EXPECT_EQ(filter.GetAlpha(), 0.0f);
  filter.SetAppContext(rc.context());
  filter.UpdateTextures({test::Upload(rc, frame), test::Upload(rc, background)});
  // The last two values lie outside 0..1 to show that only the result saturates, not alpha itself.
  // With frame 200, background 100 and alpha 1.5 the sum is 300 - 50 = 250, while an alpha clamped
  // to 1 would give 200.
  for (float alpha : {0.0f, 1.0f, 0.3f, 1.5f, -0.25f}) {
    SCOPED_TRACE(alpha);
    if (0.0f != alpha) filter.SetAlpha(alpha);  // 0: as constructed
    cv::Mat expected;
    cv::addWeighted(AsMat(frame), alpha, AsMat(background), 1.0 - alpha, 0.0, expected);
    EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, 32, 24), FromMat(expected)), 2);
  }
  // a one-element list changes only the frame
  const Rgba other = test::Flat(32, 24, 0, 0, 0, 255);
  // At 0.5 both inputs count, so a lost background would show. The frame is black, which leaves
  // each colour channel at half the background's value.
  filter.SetAlpha(0.5f);
  filter.UpdateTextures({test::Upload(rc, other)});
  cv::Mat expected;
  cv::addWeighted(AsMat(other), 0.5, AsMat(background), 0.5, 0.0, expected);
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, 32, 24), FromMat(expected)), 2);
}

// The expected image is computed here per pixel in float from the mask's alpha, then compared with
// a tolerance of 2. Two pixels with extreme mask values are also compared byte for byte.
TEST(AlphaMaskBlendFilterTest, OnlyTheMasksAlphaMixes) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 32, h = 24;
  const Rgba frame = test::Gradient(w, h, 2), background = test::Gradient(w, h, 5);
  Rgba mask = test::Gradient(w, h, 9);  // colour channels that must not count
  // Gradient keeps alpha within 56..255, so a fully transparent mask pixel has to be set by hand.
  // This one must return the background exactly and its neighbour, at 255, the frame exactly.
  mask.at(0, 0)[3] = 0;
  mask.at(1, 0)[3] = 255;
  AlphaMaskBlendFilter filter;
  EXPECT_EQ(filter.GetTypeName(), "AlphaMaskBlendFilter");
  filter.SetAppContext(rc.context());
  filter.UpdateTextures({test::Upload(rc, frame), test::Upload(rc, background), test::Upload(rc, mask)});
  std::vector<Vec4> expected;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const float a = mask.at(x, y)[3] / 255.0f;
      float o[4];
      // All four channels are mixed, alpha included, and scaled to 0..1 as MaxDiff expects. With
      // mask alpha 102, a is 0.4, so background 100 and frame 200 give 60 + 80 = 140, stored as
      // about 0.549.
      for (int c = 0; c < 4; c++) o[c] = (background.at(x, y)[c] * (1 - a) + frame.at(x, y)[c] * a) / 255.0f;
      expected.push_back({o[0], o[1], o[2], o[3]});
    }
  }
  Rgba out = test::RenderFilter(rc, filter, w, h);
  EXPECT_LE(test::MaxDiff(out, expected), 2);
  EXPECT_EQ(0, std::memcmp(out.at(0, 0), background.at(0, 0), 4));
  EXPECT_EQ(0, std::memcmp(out.at(1, 0), frame.at(1, 0), 4));
  // a one-element list keeps background and mask
  const Rgba other = test::Flat(w, h, 255, 255, 255, 255);
  // Where the mask is 0 the output must still be the old background, and where it is 255 it must
  // now be the new white frame. Together the two pixels show that just the frame was replaced.
  filter.UpdateTextures({test::Upload(rc, other)});
  out = test::RenderFilter(rc, filter, w, h);
  EXPECT_EQ(0, std::memcmp(out.at(0, 0), background.at(0, 0), 4));
  EXPECT_EQ(0, std::memcmp(out.at(1, 0), other.at(1, 0), 4));
}

TEST(BlendFiltersTest, TextureAfterImageAcrossRebinding) {
  test::RenderContext a, b;
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  const std::string folder = test::TempFolder("blend");
  test::WritePng(folder + "background.png", test::Flat(8, 8, 0, 255, 0, 255));
  auto image = std::make_shared<ImageAsset>(folder + "background.png");

  // Two contexts are alive in this test, so the one about to be used is made current before
  // textures are created or filters bound on it.
  a.env().MakeCurrent();
  // Red, against the green background image, so the colour of the final render tells which of the
  // two was used.
  const Oryol::Id given = test::Upload(a, test::Flat(8, 8, 255, 0, 0, 255));
  Exposed<AlphaBlendFilter> blend;
  Exposed<AlphaMaskBlendFilter> maskBlend;
  // The image is set before there is a context. Its texture appears once SetAppContext binds the
  // filter, in slot 1 of the alpha blend and slot 2 of the mask blend.
  blend.SetBackgroundImage(image);
  maskBlend.SetBackgroundImage(image);
  blend.SetAppContext(a.context());
  maskBlend.SetAppContext(a.context());
  EXPECT_TRUE(blend.drawState_.FSTexture[1].IsValid());
  EXPECT_TRUE(maskBlend.drawState_.FSTexture[2].IsValid());
  // Setting a texture after an image is the order under test. The two filters treat the earlier
  // image differently at the next rebinding.
  blend.SetBackgroundTexture(given);
  maskBlend.SetBackgroundTexture(given);

  b.env().MakeCurrent();
  blend.SetAppContext(b.context());
  maskBlend.SetAppContext(b.context());
  // the alpha blend remakes its image on the new context; the mask blend forgot it
  EXPECT_TRUE(blend.drawState_.FSTexture[1].IsValid());
  // The slot still holds the id created on a. It is only compared here; the mask blend is not
  // rendered on b.
  EXPECT_EQ(maskBlend.drawState_.FSTexture[2], given);
  blend.SetInputTexture(test::Upload(b, test::Flat(8, 8, 0, 0, 0, 255)));
  // The frame is black and the texture given on a was red, so green 255 with red 0 can only come
  // from the image.
  const Rgba out = test::RenderFilter(b, blend, 8, 8);  // alpha 0: the background image
  EXPECT_EQ(out.at(3, 3)[1], 255);
  EXPECT_EQ(out.at(3, 3)[0], 0);
}

TEST(BlendFiltersTest, FailedMaskImageLeavesTheSlotsUnbound) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("blend_missing");
  Exposed<AlphaMaskBlendFilter> filter;
  filter.SetAppContext(rc.context());
  // Frame and background are both supplied first, so the invalid slot checked below results from
  // the mask image that cannot be loaded.
  filter.UpdateTextures({test::Upload(rc, test::Flat(4, 4, 9, 9, 9, 255)), test::Upload(rc, test::Flat(4, 4, 1, 1, 1, 255))});
  filter.SetMaskImage(std::make_shared<ImageAsset>(folder + "missing.png"));
  EXPECT_FALSE(filter.drawState_.FSTexture[0].IsValid());
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass pass = pool.Obtain(4, 4, true, false, Oryol::TextureWrapMode::ClampToEdge);
  // The counter is read just before Render and compared as a difference, so the test does not
  // depend on what was drawn earlier.
  const int draws = rc.gfx()->FrameInfo().NumDraw;
  filter.Render({0, 0, 4, 4}, {&pass});  // still drawn
  EXPECT_EQ(rc.gfx()->FrameInfo().NumDraw, draws + 1);
  pool.Release(pass);
}

TEST(SharpenFilterTest, MatchesFilter2DWithReplicatedBorder) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Rgba input = Detailed(32, 24);
  SharpenFilter filter;
  EXPECT_EQ(filter.GetSharpness(), 1.0f);
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, input));
  // At strength 0 the kernel is the identity, so the output must equal the input with no tolerance
  // at all.
  for (float k : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(k);
    filter.SetSharpness(k);
    const Rgba out = test::RenderFilter(rc, filter, 32, 24);
    if (0.0f == k) EXPECT_EQ(test::MaxDiff(out, input), 0);
    // The weights always sum to 1, which leaves flat areas unchanged: for k = 0.5 the centre is 3
    // and the four neighbours take away 2. The kernel is symmetric, so neither the row direction
    // nor correlation versus convolution affects the result.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -k, 0, -k, 1 + 4 * k, -k, 0, -k, 0);
    cv::Mat src, sharp;
    // Working in float keeps cv::filter2D from rounding or saturating. Values beyond 0..1 are
    // clamped later, when MaxDiff turns the reference into bytes.
    AsMat(input).convertTo(src, CV_32FC4, 1.0 / 255.0);
    // The border mode has to be named: OpenCV's default mirrors the neighbours, which would give
    // other values along the outermost rows and columns.
    cv::filter2D(src, sharp, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    std::vector<Vec4> expected;
    for (int y = 0; y < 24; y++) {
      for (int x = 0; x < 32; x++) {
        const cv::Vec4f p = sharp.at<cv::Vec4f>(y, x);
        // Alpha comes from the input and not from the filtered Mat, because the filter must
        // sharpen colour only.
        expected.push_back({p[0], p[1], p[2], input.at(x, y)[3] / 255.0f});
      }
    }
    EXPECT_LE(test::MaxDiff(out, expected), 2);
  }
  // The steps follow the viewport passed to Render, not the 32x24 input: one pixel is 1/1920
  // across and 1/1080 down.
  filter.Render({0, 0, 1920, 1080}, {nullptr});
  EXPECT_FLOAT_EQ(filter.StepX(), 1.0f / 1920);
  EXPECT_FLOAT_EQ(filter.StepY(), 1.0f / 1080);
}

// The Sobel magnitude of the grey pass (read back from GrayScaleFilter).
std::vector<Vec4> SobelReference(test::RenderContext& rc, const Rgba& input, bool sketch) {
  GrayScaleFilter gray;
  gray.SetAppContext(rc.context());
  gray.SetInputTexture(test::Upload(rc, input));
  // Reading the grey pass back as bytes puts the same 8-bit rounding into the reference that the
  // second pass sees in its input.
  const Rgba grey = test::RenderFilter(rc, gray, input.width, input.height);
  cv::Mat g(input.height, input.width, CV_32F);
  for (int y = 0; y < input.height; y++) {
    for (int x = 0; x < input.width; x++) g.at<float>(y, x) = grey.at(x, y)[0] / 255.0f;
  }
  cv::Mat dx, dy;
  // Unscaled 3x3 Sobel weights. A vertical step from 0 to 1 gives dx = 1 + 2 + 1 = 4, so
  // magnitudes well above 1 are normal.
  cv::Sobel(g, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(g, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  std::vector<Vec4> out;
  for (int y = 0; y < input.height; y++) {
    for (int x = 0; x < input.width; x++) {
      const float m = std::sqrt(dx.at<float>(y, x) * dx.at<float>(y, x) + dy.at<float>(y, x) * dy.at<float>(y, x));
      // Left unclamped on purpose of the comparison: MaxDiff clamps, so a magnitude of 4 becomes
      // 255 for edges and 1 - 4 = -3 becomes 0 for the sketch.
      const float v = sketch ? 1.0f - m : m;
      out.push_back({v, v, v, 1.0f});
    }
  }
  return out;
}

TEST(SobelFiltersTest, SketchAndEdgeMatchSobelMagnitudeOfTheGreyPass) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Rgba fixture = test::FixtureFrame();
  // FixtureFrame returns an empty image when the footage is not configured or cannot be decoded,
  // and the test then fails here.
  ASSERT_GT(fixture.width, 0);
  for (bool sketch : {true, false}) {
    // The casts give both branches of the conditional one common type; without them the two
    // unrelated pointer types would not compile.
    std::unique_ptr<SobelFilterBase> filter(sketch ? static_cast<SobelFilterBase*>(new SketchFilter())
                                                   : static_cast<SobelFilterBase*>(new SobelEdgeFilter()));
    SCOPED_TRACE(filter->GetTypeName());
    EXPECT_EQ(filter->GetPassCount(), 2);
    filter->SetAppContext(rc.context());
    for (const Rgba& input : {Detailed(40, 30), fixture, test::Flat(16, 8, 90, 120, 30, 200)}) {
      filter->UpdateTextures({test::Upload(rc, input)});
      Oryol::RenderPassPool pool(rc.context(), 4);
      // One target for each of the two passes, both at input size. Only the last is read back, and
      // both go back to the pool afterwards.
      Oryol::PooledPass first = pool.Obtain(input.width, input.height, true, false, Oryol::TextureWrapMode::ClampToEdge);
      Oryol::PooledPass last = pool.Obtain(input.width, input.height, true, false, Oryol::TextureWrapMode::ClampToEdge);
      filter->Render({0, 0, float(input.width), float(input.height)}, {&first, &last});
      Rgba out = test::MakeImage(input.width, input.height);
      out.px = test::ReadPass(rc.gfx(), last.pass, input.width, input.height);
      pool.Release(first);
      pool.Release(last);
      EXPECT_LE(test::MaxDiff(out, SobelReference(rc, input, sketch)), 2) << input.width;
      if (16 == input.width) {  // flat: white sketch, black edges
        // Without differences between neighbours the magnitude is 0, so the sketch is 1 - 0 =
        // white and the edge image black. Alpha must be 255 although the input's is 200.
        EXPECT_EQ(test::MaxDiff(out, test::Flat(16, 8, sketch ? 255 : 0, sketch ? 255 : 0, sketch ? 255 : 0, 255)), 0);
      }
    }
  }
}

TEST(SobelFiltersTest, NeedTwoTargetsAndDrawANullLastToTheDefaultFramebuffer) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  SobelEdgeFilter filter;
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, Detailed(8, 8)));
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass first = pool.Obtain(8, 8, true, false, Oryol::TextureWrapMode::ClampToEdge);
  const int passes = rc.gfx()->FrameInfo().NumPasses;
  filter.Render({0, 0, 8, 8}, {&first});  // one target: nothing drawn
  // The same target given for both passes is refused as well: the pass count checked next must not
  // have moved over either call.
  filter.Render({0, 0, 8, 8}, {&first, &first});
  EXPECT_EQ(rc.gfx()->FrameInfo().NumPasses, passes);
  // A null last target is a valid request. The first pass goes to the pooled target and the second
  // to the default framebuffer, which makes two passes.
  filter.Render({0, 0, 8, 8}, {&first, nullptr});
  EXPECT_EQ(rc.gfx()->FrameInfo().NumPasses, passes + 2);
  pool.Release(first);
}

}  // namespace
}  // namespace zetrender
