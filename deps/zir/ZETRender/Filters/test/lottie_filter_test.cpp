// The Lottie overlay: its parameter block after each setter, the matte
// read upside down from a synthetic mask (created per size, updated in
// place), and the parametric composition (placements, Gaussian and radial
// blurs, border fades, grey background) against a CPU evaluation of the
// same steps over GL-style bilinear samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Filters/Composite/LottieFilter.h"
#include "Filters/test/filter_test_support.h"

namespace zetrender {
namespace {

using test::Rgba;
using test::Vec4;
using Params = float[LottieFilter::kParamVectors][4];

// Alpha is scaled and added along with the colour, so every blend below also blends alpha.
Vec4 operator*(float s, Vec4 c) { return {s * c.r, s * c.g, s * c.b, s * c.a}; }
Vec4 operator+(Vec4 a, Vec4 b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Vec4 Mix(Vec4 a, Vec4 b, float w) { return (1 - w) * a + w * b; }

struct V2 {
  float x, y;
};

// M (x, y, 0, 1) with M the column-major matrix at vector m of the block.
V2 Apply(const Params& p, int m, float x, float y) {
  // With z = 0 the third column, vector m + 2, drops out; vector m + 3 carries the translation.
  return {p[m][0] * x + p[m + 1][0] * y + p[m + 3][0], p[m][1] * x + p[m + 1][1] * y + p[m + 3][1]};
}

// Directional Gaussian with taps outside the bounds replaced by the centre.
Vec4 Gauss(const Params& p, const Rgba& image, V2 at, float blur, float direction, const float bounds[4]) {
  // Direction 2 blurs along x, and any other value along y.
  const V2 d = 2.0f == direction ? V2{1, 0} : V2{0, 1};
  // The number of taps on each side, cut to a whole number: blur 50 gives 10 and so 21 taps, while
  // 4.9 gives 0 and leaves the centre alone.
  const int n = int(20.0f * blur / 100.0f);
  // Taps lie three pixels of the render size apart: at a width of 48 that is 3 / 48 = 0.0625 in
  // texture coordinates.
  const V2 step = {3.0f / p[0][0] * d.x, 3.0f / p[0][1] * d.y};
  // The Gaussian's sigma; with n = 0 it is still 0.5, so the divisions by s hold.
  const float s = float(n + 1) / 2.0f;
  float rgb[3] = {0, 0, 0}, weights = 0, alpha = 0;
  for (int i = 0; i <= 2 * n; i++) {
    const float o = float(i - n);
    V2 q = {at.x + o * step.x, at.y + o * step.y};
    // A tap on or past any bound moves back to the centre as a whole but keeps its weight. Radial
    // differs: it resets only the coordinate that is out and accepts the bound itself.
    if (q.x <= bounds[0] || q.x >= bounds[1] || q.y <= bounds[2] || q.y >= bounds[3]) q = at;
    const Vec4 c = test::SampleBilinear(image, q.x, q.y);
    const float w = (1.0f / s) * std::exp(-(o * o) / (2.0f * s * s));
    rgb[0] += c.r * w;
    rgb[1] += c.g * w;
    rgb[2] += c.b * w;
    weights += w;
    // Alpha is not averaged; the last tap's value stands.
    alpha = c.a;
  }
  return {rgb[0] / weights, rgb[1] / weights, rgb[2] / weights, alpha};
}

// Averages base with count further samples, taken along an arc around c for type 1 and outwards
// along the ray from c otherwise. The samples come from the unblurred image; only base carries the
// Gaussian.
Vec4 Radial(Vec4 base, const Rgba& image, V2 at, V2 c, float amount, const float bounds[4], float type) {
  const V2 d = {at.x - c.x, at.y - c.y};
  const float dist = std::sqrt(d.x * d.x + d.y * d.y);
  // At the centre itself the ray has no direction, and dividing by dist would fail.
  if (dist < 1e-6f) return base;
  const V2 e = {d.x / dist, d.y / dist};
  float angle = std::atan2(e.y, e.x);
  const int count = int(amount / 100.0f * 20.0f);
  Vec4 sum = base;
  for (int j = 0; j < count; j++) {
    V2 q;
    if (1.0f == type) {
      // The angle advances before the first sample, so the arc runs one way only, from 0.01 to 0.2
      // radians for 20 samples.
      angle += 0.01f;
      q = {c.x + dist * std::cos(angle), c.y + dist * std::sin(angle)};
    } else {
      // With j = 0 this is the pixel itself, so its own position counts once through base and once
      // more here.
      q = {at.x + e.x * 0.005f * j, at.y + e.y * 0.005f * j};
    }
    if (q.x < bounds[0] || q.x > bounds[1]) q.x = at.x;
    if (q.y < bounds[2] || q.y > bounds[3]) q.y = at.y;
    sum = sum + test::SampleBilinear(image, q.x, q.y);
  }
  return (1.0f / float(count + 1)) * sum;
}

bool Inside(V2 t) { return t.x >= 0 && t.x <= 1 && t.y >= 0 && t.y <= 1; }
float Quartic(float x) { return x * x * x * x; }

// The parametric composition at texture coordinate t.
Vec4 Parametric(const Params& p, const Rgba& in, const Rgba& out, V2 t) {
  // 0.7764706 * 255 is 198, the level the last check of the composition test expects.
  const Vec4 grey = {0.7764706f, 0.7764706f, 0.7764706f, 1.0f};
  V2 tin = t, tout = t;
  // Without a transform both images are read at t unchanged.
  if (1.0f == p[15][3]) {
    // Height over width. Scaling y by r before the matrix and dividing it out afterwards makes a
    // rotation turn the picture without skewing it on a frame that is not square.
    const float r = p[0][1] / p[0][0];
    const V2 f = {t.x - 0.5f, (t.y - 0.5f) * r};
    // The matrices run from the output back to the images: they say where in each image this pixel
    // reads, so a scale above 1 must shrink the coordinates.
    const V2 a = Apply(p, 3, f.x, f.y), b = Apply(p, 8, f.x, f.y);
    tin = {a.x + 0.5f, a.y / r + 0.5f};
    tout = {b.x + 0.5f, b.y / r + 0.5f};
  }
  const bool inMirror = 1.0f == p[7][1], outMirror = 1.0f == p[12][1];
  // A mirrored image counts as covering the whole frame, so grey never shows where it is in play.
  const bool inArea = Inside(tin) || inMirror, outArea = Inside(tout) || outMirror;
  const float inRect[4] = {p[0][2], p[0][3], p[1][0], p[1][1]};
  const float outRect[4] = {p[1][2], p[1][3], p[2][0], p[2][1]};
  // Bounds wide enough that the Gaussian of a mirrored image replaces no tap. The radial pass
  // below still uses the content rectangle.
  const float anywhere[4] = {-100, 100, -100, 100};
  Vec4 cin, cout;
  if (1.0f == p[16][0]) {
    const Vec4 gin = Gauss(p, in, tin, p[12][2], p[12][3], inMirror ? anywhere : inRect);
    const Vec4 gout = Gauss(p, out, tout, p[14][1], p[14][2], outMirror ? anywhere : outRect);
    cin = Radial(gin, in, tin, {p[13][2], p[13][3]}, p[13][0], inRect, p[14][0]);
    cout = Radial(gout, out, tout, {p[15][0], p[15][1]}, p[14][3], outRect, p[15][2]);
  } else {
    cin = test::SampleBilinear(in, tin.x, tin.y);
    cout = test::SampleBilinear(out, tout.x, tout.y);
  }
  const float inOpacity = p[7][0];
  if (inArea && outArea) {
    // The limits depend on the output position t, while the tests below use tin. At t.x = 0.5 the
    // fade starts at 0.90625, and near 1 the limit approaches 1. With an identity placement t.x
    // stays below xMax inside the frame, so nothing fades.
    const float xMax = 0.9f + 0.1f * Quartic(t.x), yMax = 0.9f + 0.1f * Quartic(t.y);
    const float xMin = 0.1f - 0.1f * Quartic(1 - t.x), yMin = 0.1f - 0.1f * Quartic(1 - t.y);
    Vec4 c = Mix(cout, cin, inOpacity);
    if (!inMirror) {
      // The first border that matches wins, x before y, so a corner fades by x alone. The fade
      // replaces the opacity mix: it starts at cin on the limit and reaches cout at the image's
      // edge.
      if (tin.x >= xMax) {
        c = Mix(cin, cout, (tin.x - xMax) / (1 - xMax));
      } else if (tin.y >= yMax) {
        c = Mix(cin, cout, (tin.y - yMax) / (1 - yMax));
      } else if (tin.x <= xMin) {
        // Pixel centres never lie at 0 or 1, so xMin is above 0 and xMax below 1, and neither
        // division meets a zero.
        c = Mix(cin, cout, std::fabs(tin.x - xMin) / xMin);
      } else if (tin.y <= yMin) {
        c = Mix(cin, cout, std::fabs(tin.y - yMin) / yMin);
      }
    }
    return c;
  }
  // Where only one image lands it is blended over grey by its own opacity; the out opacity matters
  // only in this case.
  if (inArea) return Mix(grey, cin, inOpacity);
  if (outArea) return Mix(grey, cout, p[12][0]);
  return grey;
}

// Reads the parameters from the filter itself, so it must run after the setters whose drawing it
// is compared with.
std::vector<Vec4> ParametricImage(const LottieFilter& filter, const Rgba& in, const Rgba& out, int w, int h) {
  std::vector<Vec4> ref;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) ref.push_back(Parametric(filter.Params(), in, out, {test::Tc(x, w), test::Tc(y, h)}));
  }
  return ref;
}

// Pixels whose channels differ from the reference by more than `limit`.
int CountOff(const Rgba& a, const std::vector<Vec4>& ref, int limit) {
  int off = 0;
  for (size_t i = 0; i < ref.size(); i++) {
    const float r[4] = {ref[i].r, ref[i].g, ref[i].b, ref[i].a};
    for (int c = 0; c < 4; c++) {
      const int expected = int(std::lround(std::min(1.0f, std::max(0.0f, r[c])) * 255.0f));
      if (std::abs(int(a.px[i * 4 + c]) - expected) > limit) {
        // A pixel counts once, however many of its channels are off.
        off++;
        break;
      }
    }
  }
  return off;
}

LottieTransform Placement(float inOpacity, float outOpacity) {
  LottieTransform t;
  t.in.opacity = inOpacity;
  t.out.opacity = outOpacity;
  return t;
}

TEST(LottieFilterTest, ParameterBlockAfterEachSetter) {
  LottieFilter filter;
  EXPECT_EQ(filter.GetTypeName(), "LottieFilter");
  EXPECT_EQ(filter.GetDisplayName(), "Lottie");
  // A reference into the filter, so each later check sees the current block without fetching it
  // again.
  const Params& p = filter.Params();
  for (int v = 0; v < LottieFilter::kParamVectors; v++) {
    for (int c = 0; c < 4; c++) {
      // Two identity matrices, at vectors 3 to 6 and 8 to 11; everything else starts at zero.
      const bool diagonal = (v >= 3 && v <= 6 && c == v - 3) || (v >= 8 && v <= 11 && c == v - 8);
      EXPECT_EQ(p[v][c], diagonal ? 1.0f : 0.0f) << v << "." << c;
    }
  }
  // The width is cut to 200, which also makes the logged ratio 2. A first size logs no mismatch.
  std::string log = test::CaptureLog([&] { filter.SetRenderRect(200.9f, 100.0f); });
  EXPECT_EQ(log.find("mismatch"), std::string::npos);
  EXPECT_NE(log.find("SetRenderRect screenRatio 2 renderWidth 200 renderHeight 100"), std::string::npos) << log;
  const float afterTwo[10] = {200, 100, 0, 1, 0, 1, 0, 1, 0, 1};
  EXPECT_EQ(0, std::memcmp(&p[0][0], afterTwo, sizeof(afterTwo)));

  // ten values: size and rectangles written, the stored size kept for the
  // next comparison
  log = test::CaptureLog([&] { filter.SetRenderRect(300, 100, 0.1f, 0.9f, 0.2f, 0.8f, 0.0f, 0.5f, 0.25f, 0.75f); });
  EXPECT_NE(log.find(" lottie render width mismatch( 300,200)"), std::string::npos) << log;
  EXPECT_EQ(log.find("height mismatch"), std::string::npos);
  const float afterTen[10] = {300, 100, 0.1f, 0.9f, 0.2f, 0.8f, 0.0f, 0.5f, 0.25f, 0.75f};
  EXPECT_EQ(0, std::memcmp(&p[0][0], afterTen, sizeof(afterTen)));
  // Compared with the stored 200 x 100, not with the 300 just written: the width agrees and only
  // the height is reported.
  log = test::CaptureLog([&] { filter.SetRenderRect(200, 50); });
  EXPECT_EQ(log.find("width mismatch"), std::string::npos);
  EXPECT_NE(log.find(" SetRenderRect render height mismatch( 50,100)"), std::string::npos) << log;
  // Back to 200 x 100, so r is 0.5 for the transform below.
  filter.SetRenderRect(200, 100);

  // M = S R T: (0.2, 0.1) moved by (0.2, 0.2 r), turned a quarter, scaled
  LottieTransform t = Placement(0.7f, 0.4f);
  t.in.p[0] = 0.3f;
  t.in.p[1] = 0.4f;
  t.in.q[0] = 0.5f;
  t.in.q[1] = 0.2f;
  t.in.angle = float(M_PI / 2);
  t.in.scale[0] = 2.0f;
  t.in.scale[1] = 0.5f;
  filter.SetTransform(t);
  // Traced: the shift gives (0.4, 0.2), the quarter turn (-0.2, 0.4), and dividing by the scales 2
  // and 0.5 gives (-0.1, 0.8).
  const V2 moved = Apply(p, 3, 0.2f, 0.1f);
  EXPECT_NEAR(moved.x, -0.1f, 1e-6);
  EXPECT_NEAR(moved.y, 0.8f, 1e-6);
  EXPECT_EQ(p[5][2], 0.0f);  // z scaled to 0
  EXPECT_EQ(p[7][0], 0.7f);
  EXPECT_EQ(p[12][0], 0.4f);
  EXPECT_EQ(p[15][3], 1.0f);
  // mirror: a turn or a scale below 1, never a scale above 1
  const struct {
    float angle, sx, sy, mirror;
  } mirrors[] = {{0, 1, 1, 0}, {0.1f, 1, 1, 1}, {0, 0.99f, 1, 1}, {0, 1, 0.5f, 1}, {0, 2, 3, 0}};
  for (const auto& m : mirrors) {
    t.out.angle = m.angle;
    t.out.scale[0] = m.sx;
    t.out.scale[1] = m.sy;
    filter.SetTransform(t);
    EXPECT_EQ(filter.GetNeedMirror(1), m.mirror) << m.angle << " " << m.sx << " " << m.sy;
    // Index 0 is the in image, whose quarter turn and scale of 0.5 stay in t throughout the loop,
    // so changing out must not affect it.
    EXPECT_EQ(filter.GetNeedMirror(0), 1.0f);
  }
  log = test::CaptureLog([&] { EXPECT_EQ(filter.GetNeedMirror(2), 0.0f); });
  EXPECT_NE(log.find(" GetNeedMirror error index 2"), std::string::npos);

  // a zero scale is refused, the placement before it kept
  float before[LottieFilter::kParamVectors][4];
  std::memcpy(before, p, sizeof(before));
  LottieTransform zero = t;
  zero.out.scale[1] = 0.0f;
  // A valid change beside the bad scale: the comparison below shows that the update is refused
  // whole and not applied in part.
  zero.in.opacity = 0.1f;
  log = test::CaptureLog([&] { filter.SetTransform(zero); });
  EXPECT_NE(log.find("zero scale"), std::string::npos);
  EXPECT_EQ(0, std::memcmp(before, p, sizeof(before)));

  LottieEffect e;
  e.in = {50, 2.0f, 30, {0.25f, 0.75f}, 1.0f};
  e.out = {20, 1.0f, 100, {0.5f, 0.4f}, 0.0f};
  filter.SetEffect(e);
  // The values lie scattered over the block, between opacities and flags, so they are gathered
  // here in the order of the fields set above.
  const float effect[] = {p[12][2], p[12][3], p[13][0], p[13][2], p[13][3], p[14][0],
                          p[14][1], p[14][2], p[14][3], p[15][0], p[15][1], p[15][2]};
  const float expected[] = {50, 2.0f, 30, 0.25f, 0.75f, 1.0f, 20, 1.0f, 100, 0.5f, 0.4f, 0.0f};
  EXPECT_EQ(0, std::memcmp(effect, expected, sizeof(expected)));
  EXPECT_EQ(p[13][1], 0.0f);
  EXPECT_EQ(p[16][0], 1.0f);

  // an update without parts switches both off and keeps the values
  filter.UpdateFrame({});
  EXPECT_EQ(p[15][3], 0.0f);
  EXPECT_EQ(p[16][0], 0.0f);
  EXPECT_EQ(p[12][2], 50.0f);
  filter.UpdateFrame({t, e, std::nullopt});
  EXPECT_EQ(p[15][3], 1.0f);
  EXPECT_EQ(p[16][0], 1.0f);
  EXPECT_FALSE(filter.HasMask());
}

TEST(LottieFilterTest, MatteReadsTheMaskUpsideDownAndKeepsItPerSize) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 24, h = 16;
  const Rgba in = test::Gradient(w, h, 1), out = test::Gradient(w, h, 4);
  test::Exposed<LottieFilter> filter;
  filter.SetRenderRect(w, h);
  filter.SetAppContext(rc.context());
  // One texture is too few; the call logs the count it got.
  std::string log = test::CaptureLog([&] { filter.UpdateTextures({test::Upload(rc, in)}); });
  EXPECT_NE(log.find("textures.size() == 2 lottie input texture size error 1"), std::string::npos) << log;
  filter.UpdateTextures({test::Upload(rc, in), test::Upload(rc, out)});
  // a new filter shows the out image
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, w, h), out), 1);

  // the mask's alpha decides, its colour does not; its first row is the top
  auto expectMatte = [&](const Rgba& mask) {
    Rgba expected = test::MakeImage(w, h);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // Row 0 of an Rgba is the bottom while the mask's row 0 is the top, hence h - 1 - y. Mask
        // alpha 0 shows the in image and 255 the out image.
        const float m = mask.at(x, h - 1 - y)[3] / 255.0f;
        for (int c = 0; c < 4; c++) {
          expected.at(x, y)[c] = uint8_t(std::lround(in.at(x, y)[c] * (1 - m) + out.at(x, y)[c] * m));
        }
      }
    }
    EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, w, h), expected), 1);
  };
  Rgba mask = test::Gradient(w, h, 7);
  // This makes the top of the frame pure out image; reading the mask unflipped would put that row
  // at the bottom.
  for (int x = 0; x < w; x++) mask.at(x, 0)[3] = 255;  // first row: the out image
  filter.SetLottieRGBAData(mask.px.data(), w, h);
  EXPECT_TRUE(filter.HasMask());
  // Kept to tell an in-place update, which leaves the id alone, from a new texture.
  const Oryol::Id first = filter.drawState_.FSTexture[2];
  expectMatte(mask);

  // same size: updated in place, no log; another size: made again, logged
  Rgba second = test::Gradient(w, h, 3);
  log = test::CaptureLog([&] { filter.SetLottieRGBAData(second.px.data(), w, h); });
  EXPECT_EQ(log.find("change"), std::string::npos);
  EXPECT_EQ(filter.drawState_.FSTexture[2], first);
  expectMatte(second);
  // Opaque all over, so the out image must appear even though the mask is wider than the frame.
  const Rgba bigger = test::Flat(w * 2, h, 0, 0, 0, 255);
  log = test::CaptureLog([&] { filter.SetLottieRGBAData(bigger.px.data(), w * 2, h); });
  EXPECT_NE(log.find(" width change (48,24"), std::string::npos) << log;
  EXPECT_EQ(log.find("height change"), std::string::npos);
  EXPECT_NE(filter.drawState_.FSTexture[2], first);
  EXPECT_EQ(filter.MaskWidth(), 2 * w);
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, w, h), out), 1);

  // a frame without pixels is refused, the mask kept
  for (const auto& size : {std::make_pair(0, h), std::make_pair(w, -1)}) {
    log = test::CaptureLog([&] { filter.SetLottieRGBAData(second.px.data(), size.first, size.second); });
    EXPECT_NE(log.find("width > 0 && height > 0 error w "), std::string::npos) << log;
    EXPECT_EQ(filter.MaskWidth(), 2 * w);
  }
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, w, h), out), 1);

  // cleared: parametric again; the first frame after a clear logs nothing
  filter.UpdateFrame({Placement(1.0f, 0.0f), std::nullopt, std::nullopt});
  EXPECT_FALSE(filter.HasMask());
  EXPECT_EQ(filter.MaskWidth(), 0);
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, w, h), in), 1);
  log = test::CaptureLog([&] { filter.UpdateFrame({std::nullopt, std::nullopt, LottieFrame{mask.px.data(), w, h}}); });
  EXPECT_EQ(log.find("change"), std::string::npos);
  expectMatte(mask);
}

TEST(LottieFilterTest, ParametricCompositionMatchesTheCpu) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int w = 48, h = 32;
  // stripes in both directions, so a blur along the wrong axis shows
  Rgba in = test::Gradient(w, h, 2), out = test::Gradient(w, h, 5);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // The in image's stripes run across x and the out image's across y, each three pixels wide.
      // That equals the tap spacing, so neighbouring taps fall into opposite stripes.
      if ((x / 3) % 2) in.at(x, y)[0] = uint8_t(in.at(x, y)[0] / 3);
      if ((y / 3) % 2) out.at(x, y)[1] = uint8_t(255 - out.at(x, y)[1] / 2);
    }
  }
  LottieFilter filter;
  filter.SetRenderRect(w, h);
  filter.SetAppContext(rc.context());
  filter.UpdateTextures({test::Upload(rc, in), test::Upload(rc, out)});

  LottieTransform shifted = Placement(0.7f, 0.6f);  // scale above 1: no mirror, borders fade
  shifted.in.q[0] = 0.15f;
  shifted.in.q[1] = -0.1f;
  shifted.in.scale[0] = shifted.in.scale[1] = 1.25f;
  shifted.out.p[0] = 0.3f;
  shifted.out.scale[0] = 1.1f;
  // Mirrored, in counts as landing everywhere, while out is shifted and not mirrored; pixels that
  // out misses take the branch with in alone.
  LottieTransform turned = Placement(0.8f, 0.5f);  // in turned and shrunk: mirrored
  turned.in.angle = 0.4f;
  turned.in.scale[0] = 0.6f;
  turned.in.scale[1] = 0.8f;
  turned.out.q[1] = 0.35f;
  turned.out.scale[0] = turned.out.scale[1] = 1.3f;
  LottieTransform whole = Placement(1.0f, 0.0f);

  LottieEffect gauss;
  gauss.in.blurriness = 50;  // 21 taps across
  gauss.in.direction = 2.0f;
  gauss.out.blurriness = 30;  // 13 taps down
  gauss.out.direction = 0.0f;
  LottieEffect radial;
  radial.in.radialAmount = 50;  // 10 zoom samples
  radial.in.radialCentre[0] = 0.3f;
  radial.in.radialCentre[1] = 0.6f;
  radial.out.radialAmount = 100;  // 20 turns
  radial.out.radialType = 1.0f;
  radial.out.radialCentre[0] = 0.55f;
  radial.out.radialCentre[1] = 0.45f;
  radial.in.blurriness = 4.9f;  // one tap
  // Copies the Gaussian settings and adds 8 zoom samples for in and 12 turns for out.
  LottieEffect both = gauss;
  both.in.radialAmount = 40;
  both.out.radialAmount = 60;
  both.out.radialType = 1.0f;

  struct Case {
    const char* name;
    LottieFrameUpdate update;
    bool rectangles;  // content rectangles narrower than the image
  };
  const Case cases[] = {
      {"in fills the frame", {whole, std::nullopt, std::nullopt}, false},
      {"shifted, border fades, grey", {shifted, std::nullopt, std::nullopt}, false},
      {"turned and shrunk", {turned, std::nullopt, std::nullopt}, false},
      {"gauss", {Placement(0.5f, 0.0f), gauss, std::nullopt}, false},
      {"gauss in rectangles", {Placement(0.5f, 0.0f), gauss, std::nullopt}, true},
      {"radial in rectangles", {shifted, radial, std::nullopt}, true},
      {"mirrored gauss and radial", {turned, both, std::nullopt}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rectangles stay in the filter between cases, so each case sets them again, the full
    // frame included.
    if (c.rectangles) {
      filter.SetRenderRect(w, h, 0.1f, 0.85f, 0.2f, 0.9f, 0.05f, 0.7f, 0.15f, 0.8f);
    } else {
      filter.SetRenderRect(w, h);
    }
    filter.UpdateFrame(c.update);
    const Rgba drawn = test::RenderFilter(rc, filter, w, h);
    // a pixel can fall on the other side of a border test in float
    EXPECT_LE(CountOff(drawn, ParametricImage(filter, in, out, w, h), 2), 2);
  }
  // pinned: the in image where the transform is the identity, the grey
  // where neither image lands
  filter.SetRenderRect(w, h);
  filter.UpdateFrame({whole, std::nullopt, std::nullopt});
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, w, h), in), 1);
  LottieTransform away = Placement(1.0f, 1.0f);
  // Moves both images far outside the frame; with no turn or shrink neither is mirrored, so only
  // grey is left.
  away.in.q[0] = away.out.q[0] = 5.0f;
  filter.UpdateFrame({away, std::nullopt, std::nullopt});
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, w, h), test::Flat(w, h, 198, 198, 198, 255)), 0);
}

}  // namespace
}  // namespace zetrender
