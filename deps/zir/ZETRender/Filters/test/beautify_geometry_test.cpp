// Beautify levels against a CPU evaluation of the smoothing steps (ring in
// texture units, bilinear samples), on the camera frame, a gradient and
// flat colours; rounded corners against the circle tests; the 3-D
// placement with the identity and a shrink.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Filters/BeautifyFilters.h"
#include "Filters/GeometryFilters.h"
#include "Filters/test/filter_test_support.h"

namespace zetrender {
namespace {

using test::Rgba;
using test::Vec4;

// Parameters of one strength: p is the exponent of the luminance weight, q that of the smoothed
// colour, k1 the share of the soft blend and k2 the share of the final colour matrix.
struct Level {
  float p, q, k1, k2;
};
// Indexed by level - 1. Exponents below 1 raise values between 0 and 1, so the falling p and q
// strengthen the effect from level to level.
const Level kLevels[5] = {{1.0f, 1.0f, 0.15f, 0.15f},
                          {0.8f, 0.9f, 0.2f, 0.2f},
                          {0.6f, 0.8f, 0.25f, 0.25f},
                          {0.4f, 0.7f, 0.38f, 0.3f},
                          {0.33f, 0.63f, 0.4f, 0.35f}};

// Any number outside 1 to 4 gives level 5.
std::unique_ptr<FilterObject> MakeBeautify(int level) {
  switch (level) {
    case 1: return std::make_unique<BeautifyLevel1Filter>();
    case 2: return std::make_unique<BeautifyLevel2Filter>();
    case 3: return std::make_unique<BeautifyLevel3Filter>();
    case 4: return std::make_unique<BeautifyLevel4Filter>();
    default: return std::make_unique<BeautifyLevel5Filter>();
  }
}

float Mix(float a, float b, float w) { return a * (1 - w) + b * w; }

// Reference result for one point: a high-pass mask from green, a brightening steered by luminance,
// three blends in a row, then a colour matrix.
Vec4 Beautify(const Rgba& image, const Level& l, float u, float v) {
  // The ring offsets are fixed fractions of the image, not texels: ten steps across a 64 pixel
  // wide image are 20 / 720 * 64, about 1.8 texels, hence the bilinear samples.
  const float sx = 2.0f / 720, sy = 2.0f / 1280;
  auto g = [&](float i, float j) { return test::SampleBilinear(image, u + i * sx, v + j * sy).g; };
  const Vec4 centre = test::SampleBilinear(image, u, v);
  const float c[3] = {centre.r, centre.g, centre.b};
  const float outer[12][2] = {{0, -10}, {5, -8}, {8, -5}, {10, 0}, {8, 5}, {5, 8},
                              {0, 10}, {-5, 8}, {-8, 5}, {-10, 0}, {-8, -5}, {-5, -8}};
  const float inner[8][2] = {{0, -6}, {-4, -4}, {-6, 0}, {-4, 4}, {0, 6}, {4, 4}, {6, 0}, {4, -4}};
  // The weights are 22 for the centre, 12 x 1 for the outer ring and 8 x 2 for the inner one. They
  // add up to 50, the divisor below, so a flat area averages to its own value.
  float sum = 22 * c[1];
  for (const auto& o : outer) sum += g(o[0], o[1]);
  for (const auto& o : inner) sum += 2 * g(o[0], o[1]);
  float m = c[1] - sum / 50 + 0.5f;
  // Each round pushes the mask away from 0.5 and leaves 0, 0.5 and 1 where they are: 0.6 becomes
  // 0.68, then about 0.795.
  for (int i = 0; i < 5; i++) m = m <= 0.5f ? 2 * m * m : 1 - 2 * (1 - m) * (1 - m);
  float s[3];
  for (int k = 0; k < 3; k++) s[k] = 1.03f * c[k] - 0.03f * m;
  const float h = 0.299f * s[0] + 0.587f * s[1] + 0.114f * s[2];
  // On black h is -0.015, and a negative base with a fractional exponent would give NaN, so it is
  // raised to 0 first.
  const float hp = std::pow(std::max(h, 0.0f), l.p);
  const float a = 1 + 0.1f * hp;
  float o[3];
  for (int k = 0; k < 3; k++) {
    // The inner limit keeps the base of pow from going negative. The outer ones hold the result in
    // range: flat white reaches about 1.05 at level 1 before it is cut to 1.
    s[k] = std::min(1.0f, std::max(0.0f, std::pow(std::max(a * c[k] - (a - 1) * m, 0.0f), l.q)));
    const float screen = 1 - (1 - s[k]) * (1 - c[k]);
    const float lighten = std::max(s[k], c[k]);
    const float soft = 2 * c[k] * s[k] + c[k] * c[k] - 2 * c[k] * c[k] * s[k];
    // Each mix works on the result of the one before, so the order screen, lighten, soft matters.
    o[k] = Mix(Mix(Mix(c[k], screen, hp), lighten, hp), soft, l.k1);
  }
  // The rows do not have equal sums (0.9894, 0.8866, 1.1316), so this matrix tints even a grey.
  const float t[3] = {1.1102f * o[0] - 0.0598f * o[1] - 0.061f * o[2],
                      -0.0774f * o[0] + 1.0826f * o[1] - 0.1186f * o[2],
                      -0.0228f * o[0] - 0.0228f * o[1] + 1.1772f * o[2]};
  return {Mix(o[0], t[0], l.k2), Mix(o[1], t[1], l.k2), Mix(o[2], t[2], l.k2), 1.0f};
}

TEST(BeautifyFilterTest, LevelsMatchTheCpu) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Rgba frame = test::FixtureFrame();
  ASSERT_GT(frame.width, 0);
  Rgba detailed = test::Gradient(64, 48, 3);
  for (int y = 0; y < 48; y++) {
    for (int x = 0; x < 64; x++) {
      // Puts a checker of 4 x 3 pixel cells on the gradient to give the mask edges to find. Only
      // green changes, as the mask reads no other channel. The new value is at most 255 / 2 + 100
      // = 227, so it fits a byte.
      if ((x / 4 + y / 3) % 2) detailed.at(x, y)[1] = uint8_t(detailed.at(x, y)[1] / 2 + 100);
    }
  }
  const Rgba* images[] = {&frame, &detailed};
  for (int level = 1; level <= 5; level++) {
    SCOPED_TRACE(level);
    auto filter = MakeBeautify(level);
    EXPECT_EQ(filter->GetTypeName(), "BeautifyLevel" + std::to_string(level) + "Filter");
    EXPECT_EQ(filter->GetDisplayName(), "Beautify" + std::to_string(level));
    filter->SetAppContext(rc.context());
    for (const Rgba* image : images) {
      filter->SetInputTexture(test::Upload(rc, *image));
      // Filled row by row from y 0, with x running fastest.
      std::vector<Vec4> ref;
      for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
          ref.push_back(Beautify(*image, kLevels[level - 1], test::Tc(x, image->width), test::Tc(y, image->height)));
        }
      }
      // alpha is 1 whatever the input's
      EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, *filter, image->width, image->height), ref), 2);
    }
  }
}

TEST(BeautifyFilterTest, FlatColoursAndBlack) {
  // flat: the mask stays 0.5, so the first brightening is 1.03 C - 0.015;
  // black stays black (its power bases fall below zero), alpha 1
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Level& one = kLevels[0];
  for (int level = 1; level <= 5; level++) {
    SCOPED_TRACE(level);
    auto filter = MakeBeautify(level);
    filter->SetAppContext(rc.context());
    // The input alpha of 90 makes a filter that merely copied alpha fail here.
    filter->SetInputTexture(test::Upload(rc, test::Flat(8, 8, 0, 0, 0, 90)));
    EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, *filter, 8, 8), test::Flat(8, 8, 0, 0, 0, 255)), 0);
  }
  // level 1 by hand on mid grey: h = 1.03 c - 0.015, screen and lighten by h
  const float c = 128 / 255.0f;
  // Level 1 has p and q of 1, so both powers drop out, and the luminance weights add up to 1, so
  // grey gives h directly: about 0.502 for c = 128 / 255.
  const float h = 1.03f * c - 0.015f;
  const float s = (1 + 0.1f * h) * c - 0.1f * h * 0.5f;
  const float screen = 1 - (1 - s) * (1 - c), lighten = std::max(s, c);
  float o = Mix(Mix(Mix(c, screen, h), lighten, h), 2 * c * s + c * c - 2 * c * c * s, one.k1);
  // Uses the first matrix row only, so the result holds for red; the checks below read channel 0
  // for that reason.
  o = Mix(o, (1.1102f - 0.0598f - 0.061f) * o, one.k2);  // grey: the saturation rows sum
  auto filter = MakeBeautify(1);
  filter->SetAppContext(rc.context());
  filter->SetInputTexture(test::Upload(rc, test::Flat(8, 8, 128, 128, 128, 255)));
  const Rgba out = test::RenderFilter(rc, *filter, 8, 8);
  EXPECT_NEAR(out.at(4, 4)[0], o * 255, 1.0);
  // Runs the reference function against the same pixel, which ties the hand calculation, the
  // shader and Beautify together.
  EXPECT_NEAR(out.at(4, 4)[0], Beautify(test::Flat(8, 8, 128, 128, 128, 255), one, 0.5f, 0.5f).r * 255, 1.0);
}

// The cut: any of the four corner tests, a point on a circle staying.
std::vector<Vec4> Rounded(const Rgba& image, float r) {
  const float w = float(image.width), h = float(image.height);
  std::vector<Vec4> ref;
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < image.width; x++) {
      // Distances are measured from pixel centres.
      const float px = x + 0.5f, py = y + 0.5f;
      auto outside = [&](float cx, float cy) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) > r * r; };
      // A pixel is cut only when it lies in a corner's r x r square and also farther than r from
      // that corner's circle centre. At r = 0 no pixel lies in such a square, so nothing is cut.
      // At r = 25 on a 40 x 30 frame the squares overlap, and one failed test is enough to cut.
      const bool cut = (px < r && py < r && outside(r, r)) || (px < r && py > h - r && outside(r, h - r)) ||
                       (px > w - r && py < r && outside(w - r, r)) ||
                       (px > w - r && py > h - r && outside(w - r, h - r));
      const uint8_t* c = image.at(x, y);
      ref.push_back(cut ? Vec4{1, 1, 1, 0} : Vec4{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f});
    }
  }
  return ref;
}

TEST(RoundedRectangleFilterTest, CutsTheCornersToQuarterCircles) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 40, h = 30;
  const Rgba input = test::Gradient(w, h, 4);
  RoundedRectangleFilter filter;
  EXPECT_EQ(filter.GetRadius(), 10.0f);
  EXPECT_EQ(filter.GetTypeName(), "RoundedRectangleFilter");
  EXPECT_EQ(filter.GetDisplayName(), "RoundedRectangle");
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, input));
  for (float r : {10.0f, 0.0f, 4.5f, 17.0f, 25.0f}) {  // 25: wider than half the frame, corners overlap
    SCOPED_TRACE(r);
    // The first round leaves the radius alone, so it checks the constructor's default of 10.
    if (10.0f != r) filter.SetRadius(r);
    const Rgba out = test::RenderFilter(rc, filter, w, h);
    const std::vector<Vec4> ref = Rounded(input, r);
    EXPECT_LE(test::MaxDiff(out, ref), 1);
    // Without a cut the output has to equal the input exactly, not just within the tolerance
    // above.
    if (0.0f == r) EXPECT_EQ(test::MaxDiff(out, input), 0);
  }
  // pinned: transparent white in the very corners at radius 10, the
  // middle untouched, the size taken from the viewport
  filter.SetRadius(10.0f);
  const Rgba out = test::RenderFilter(rc, filter, w, h);
  for (const auto& corner : {std::make_pair(0, 0), std::make_pair(w - 1, 0), std::make_pair(0, h - 1),
                             std::make_pair(w - 1, h - 1)}) {
    const uint8_t* c = out.at(corner.first, corner.second);
    // The sum reaches 765 only if all three channels are 255.
    EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255);
    EXPECT_EQ(c[3], 0);
  }
  // From the circle centre (10, 10) the squared distance is 6.5² + 0.5² = 42.5, under 100, so the
  // pixel is kept.
  EXPECT_EQ(0, std::memcmp(out.at(3, 9), input.at(3, 9), 4));  // (3.5, 9.5): inside the circle
  // Here it is 8.5² + 7.5² = 128.5, over 100, so the pixel is cut.
  EXPECT_EQ(out.at(1, 2)[3], 0);                                // (1.5, 2.5): outside
}

TEST(Transform3DFilterTest, IdentityCopiesAndAShrinkDrawsInTheMiddle) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 32, h = 16;
  const Rgba input = test::Gradient(w, h, 6);
  Transform3DFilter filter;
  EXPECT_EQ(filter.GetDisplayName(), "Transform3D");
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, input));
  // No matrix has been set yet, so this checks that the filter starts with the identity.
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, w, h), input), 0);

  // half size, moved right by a quarter of the clip width: x 12..27, y 4..11
  const float shrink[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1};
  filter.SetMatrix(shrink);
  EXPECT_EQ(filter.GetMatrix()[12], 0.25f);
  const Rgba out = test::RenderFilter(rc, filter, w, h);
  std::vector<Vec4> ref;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const bool drawn = x >= 12 && x < 28 && y >= 4 && y < 12;
      // The quad covers 16 x 8 pixels, so one output pixel spans two input texels each way. At x =
      // 12 the coordinate is 0.5 / 16, which is 1.0 in input pixels, halfway between the first two
      // texel centres, so the reference has to interpolate.
      ref.push_back(drawn ? test::SampleBilinear(input, (x - 12 + 0.5f) / 16, (y - 4 + 0.5f) / 8)
                          : Vec4{0, 0, 0, 1});  // as the pass began
    }
  }
  EXPECT_LE(test::MaxDiff(out, ref), 1);
}

}  // namespace
}  // namespace zetrender
