// 3-D tables: identity tables reproduce the input, a graded .cube matches
// FFmpeg's lut3d (trilinear) on the same file, the in-pass mode (reading
// the framebuffer) equals the sampled one, and the table guard. Look-up
// images: a random 512 x 512 map against the CPU, flat tiles pinned, and
// the Petalrose filter's own look-up filter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/FilterObjectFactory.h"
#include "Filters/LookFilters.h"
#include "Filters/test/filter_test_support.h"

namespace zetrender {
namespace {

using test::Rgba;
using test::Vec4;

// The shell's command -v exits with 0 only when it finds the program, and its output is thrown
// away. The FFmpeg comparison is skipped otherwise.
bool HaveFfmpeg() { return std::system("command -v ffmpeg > /dev/null 2>&1") == 0; }

// An N^3 RGB8 table of f, red fastest, then green, then blue.
std::vector<uint8_t> Table(int n, const std::function<void(const float in[3], float out[3])>& f) {
  // The entry for (r, g, b) starts at byte 3 * ((b * n + g) * n + r): with n = 17, (1, 2, 0)
  // starts at 3 * 35 = 105. The .cube writer below walks the bytes in this same order.
  std::vector<uint8_t> table;
  for (int b = 0; b < n; b++) {
    for (int g = 0; g < n; g++) {
      for (int r = 0; r < n; r++) {
        // Dividing by n - 1 puts the first entry at exactly 0 and the last at exactly 1. n must be
        // at least 2, or this is 0 / 0.
        const float in[3] = {r / float(n - 1), g / float(n - 1), b / float(n - 1)};
        float out[3];
        f(in, out);
        // Clamp before the cast: Grade gives green 1.05 for white, which would round to 268 and
        // wrap to 12 in a byte.
        for (float v : out) table.push_back(uint8_t(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)));
      }
    }
  }
  return table;
}

std::vector<uint8_t> Identity(int n) {
  // For n = 16 the entries are exact steps of 17 (255 / 15). For n = 17 the step is 15.9375, so an
  // entry is off by up to half a level, one reason the tests below allow a difference of 1.
  return Table(n, [](const float in[3], float out[3]) { std::copy(in, in + 3, out); });
}

// A grade with crossed channels and curves.
void Grade(const float c[3], float out[3]) {
  // Each output channel also takes a share of another input channel, so swapped table axes would
  // change the picture. Black becomes (0, 0.05, 0.2).
  out[0] = 0.85f * std::pow(c[0], 0.7f) + 0.15f * c[2];
  out[1] = 0.9f * c[1] * c[1] + 0.1f * c[0] + 0.05f;
  out[2] = 1.0f - 0.8f * (1.0f - c[2]) - 0.1f * c[1];
}

Rgba Input() {
  Rgba input = test::Gradient(48, 32, 3);
  // Only the three colour bytes are forced; the alpha stays as Gradient made it.
  input.at(0, 0)[0] = input.at(0, 0)[1] = input.at(0, 0)[2] = 0;  // the table's corners
  input.at(1, 0)[0] = input.at(1, 0)[1] = input.at(1, 0)[2] = 255;
  return input;
}

TEST(LutFilterTest, IdentityTablesReproduceTheInput) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const Rgba input = Input();
  for (int n : {17, 33}) {  // rows of 51 and 99 bytes: not 4-byte aligned
    SCOPED_TRACE(n);
    LutFilter filter;
    EXPECT_FALSE(filter.IsInPass());
    // The table arrives before there is a context, so the filter has to hold it until
    // SetAppContext. A test further down takes the opposite order.
    EXPECT_TRUE(filter.SetLutData({float(n), float(n), float(n)}, Identity(n)));
    filter.SetAppContext(rc.context());
    filter.SetInputTexture(test::Upload(rc, input));
    EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, input.width, input.height), input), 1);
  }
  // a size is truncated: 16.9 x 16 x 16 takes a 16^3 table, not a longer one
  LutFilter filter;
  // A 17^3 table has 14739 bytes and a 16^3 one 12288. The byte count is checked against the
  // truncated size, so only the second is accepted.
  EXPECT_FALSE(filter.SetLutData({16.9f, 16, 16}, Identity(17)));
  EXPECT_TRUE(filter.SetLutData({16.9f, 16, 16}, Identity(16)));
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, input));
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, input.width, input.height), input), 1);
}

TEST(LutFilterTest, GradedCubeMatchesFfmpegLut3d) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int n = 17;
  const std::vector<uint8_t> table = Table(n, Grade);
  const std::string folder = test::TempFolder("lut");
  {
    // The braces close the stream, so the whole file is on disk before ffmpeg reads it.
    std::ofstream cube(folder + "grade.cube");
    cube << "TITLE \"grade\"\nLUT_3D_SIZE " << n << "\n";
    char line[64];
    for (size_t i = 0; i < table.size(); i += 3) {
      // Writes the rounded bytes rather than Grade's own floats, so that FFmpeg and the filter
      // interpolate between the same values.
      std::snprintf(line, sizeof(line), "%.6f %.6f %.6f\n", table[i] / 255.0, table[i + 1] / 255.0,
                    table[i + 2] / 255.0);
      cube << line;
    }
  }
  const Rgba input = Input();
  test::WritePng(folder + "in.png", input);
  // The interpolation is named because lut3d defaults to tetrahedral, which gives other values
  // between the entries.
  const std::string cmd = "ffmpeg -v error -y -i " + folder + "in.png -vf lut3d=file=" + folder +
                          "grade.cube:interp=trilinear -pix_fmt rgba " + folder + "out.png";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // IMREAD_UNCHANGED keeps the fourth channel, which the default flag would drop. OpenCV hands the
  // pixels over in BGRA order, hence the conversion.
  cv::Mat bgra = cv::imread(folder + "out.png", cv::IMREAD_UNCHANGED);
  ASSERT_EQ(bgra.type(), CV_8UC4);
  cv::Mat rgba;
  cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
  Rgba expected = test::MakeImage(input.width, input.height);
  // One copy is enough because cvtColor has just allocated this Mat, so its rows lie together
  // without padding.
  std::memcpy(expected.px.data(), rgba.data, expected.px.size());

  LutFilter filter({float(n), float(n), float(n)}, std::vector<uint8_t>(table), false);
  filter.SetAppContext(rc.context());
  filter.SetInputTexture(test::Upload(rc, input));
  const Rgba graded = test::RenderFilter(rc, filter, input.width, input.height);
  // The last argument picks channels by bit: 0x7 is red, green and blue, 0x8 is alpha.
  EXPECT_LE(test::MaxDiff(graded, expected, 0x7), 2);
  EXPECT_EQ(test::MaxDiff(graded, input, 0x8), 0);  // the input's alpha
  // Proves that the grade is visible at all; two ungraded pictures would also agree with each
  // other.
  EXPECT_GT(test::MaxDiff(graded, input, 0x7), 20);

  // intensity mixes; 0 gives the input exactly
  filter.SetIntensity(0.0f);
  EXPECT_EQ(filter.GetIntensity(), 0.0f);
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(rc, filter, input.width, input.height), input), 0);
  filter.SetIntensity(0.4f);
  std::vector<Vec4> mixed;
  for (size_t i = 0; i < input.px.size(); i += 4) {
    float o[4];
    // The reference mixes bytes that were already rendered: graded 200 over input 100 gives 0.4 *
    // 200 + 0.6 * 100 = 140. Rounding in graded comes on top of the filter's own, hence the
    // tolerance of 2. Alpha is equal on both sides and passes through the mix.
    for (int c = 0; c < 4; c++) o[c] = (0.4f * graded.px[i + c] + 0.6f * input.px[i + c]) / 255.0f;
    mixed.push_back({o[0], o[1], o[2], o[3]});
  }
  EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, input.width, input.height), mixed), 2);
}

TEST(LutFilterTest, InPassModeReadsTheFramebuffer) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const int n = 17;
  const Rgba input = Input();
  // One texture feeds the sampled filter and the model below, so both ways start from the same
  // pixels.
  const Oryol::Id inputTexture = test::Upload(rc, input);
  LutFilter sampled({float(n), float(n), float(n)}, Table(n, Grade), false);
  sampled.SetAppContext(rc.context());
  sampled.SetInputTexture(inputTexture);
  const Rgba expected = test::RenderFilter(rc, sampled, input.width, input.height);

  test::Exposed<LutFilter> inPass(true);
  inPass.SetLutData({float(n), float(n), float(n)}, Table(n, Grade));
  std::string log = test::CaptureLog([&] { inPass.SetAppContext(rc.context()); });
  EXPECT_NE(log.find("filter in pass: 1"), std::string::npos) << log;
  EXPECT_TRUE(inPass.IsInPass());
  // In this mode the table takes slot 0, where the sampling mode has its input; there the table is
  // in slot 1, as the next test shows.
  const Oryol::Id table = inPass.drawState_.FSTexture[0];
  EXPECT_TRUE(table.IsValid());
  inPass.SetInputTexture(inputTexture);  // ignored: the table stays in slot 0
  EXPECT_EQ(inPass.drawState_.FSTexture[0], table);

  // the model's drawing (here a copy of the input), then the table in the
  // same pass
  OriginFilter model;
  model.SetAppContext(rc.context());
  model.SetInputTexture(inputTexture);
  Oryol::RenderPassPool pool(rc.context(), 2);
  Oryol::PooledPass pass = pool.Obtain(input.width, input.height, true, false, Oryol::TextureWrapMode::ClampToEdge);
  const FilterViewport viewport{0, 0, float(input.width), float(input.height)};
  rc.gfx()->BeginPass(pass.pass);
  model.Draw(viewport);
  // Counted while the pass is open. Render must draw into that pass, so the number may not grow
  // even though it is handed a pooled pass.
  const int passes = rc.gfx()->FrameInfo().NumPasses;
  inPass.Render(viewport, {&pass});
  EXPECT_EQ(rc.gfx()->FrameInfo().NumPasses, passes);
  rc.gfx()->EndPass();
  Rgba drawn = test::MakeImage(input.width, input.height);
  // Read after EndPass, when the drawing is complete, and before Release, after which the pool may
  // hand the target out again.
  drawn.px = test::ReadPass(rc.gfx(), pass.pass, input.width, input.height);
  pool.Release(pass);
  EXPECT_LE(test::MaxDiff(drawn, expected), 1);
  EXPECT_GT(test::MaxDiff(drawn, input, 0x7), 20);
}

TEST(LutFilterTest, RefusedTablesKeepTheOldOneAndRebindingNeedsNewData) {
  test::RenderContext a, b;
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  // Two contexts are alive and GL calls go to the current one, so each is made current before its
  // half of the test.
  a.env().MakeCurrent();
  const Rgba input = Input();
  auto made = FilterObjectFactory::CreateFilterByName("LutFilter");
  ASSERT_NE(made, nullptr);
  // A filter made by name samples its input: the log reports mode 0. This object serves no other
  // check.
  std::string log = test::CaptureLog([&] { made->SetAppContext(a.context()); });
  EXPECT_NE(log.find("filter in pass: 0"), std::string::npos) << log;

  test::Exposed<LutFilter> filter;
  filter.SetAppContext(a.context());
  EXPECT_FALSE(filter.drawState_.FSTexture[1].IsValid());  // no table until one is given
  filter.SetInputTexture(test::Upload(a, input));
  ASSERT_TRUE(filter.SetLutData({17, 17, 17}, Table(17, Grade)));
  const Oryol::Id table = filter.drawState_.FSTexture[1];
  ASSERT_TRUE(table.IsValid());
  const Rgba graded = test::RenderFilter(a, filter, input.width, input.height);

  std::vector<uint8_t> shorter = Identity(17);
  shorter.resize(shorter.size() - 1);
  // The rows are one byte too few, a 16^3 table for a 17^3 size, a size that truncates to 0, a
  // negative size and a zero size. The two empty vectors match the byte count of their zero sizes,
  // so a check of the length alone would let them through.
  const struct {
    LutSize size;
    std::vector<uint8_t> data;
  } refused[] = {{{17, 17, 17}, shorter},
                 {{17, 17, 17}, Identity(16)},
                 {{0.5f, 17, 17}, {}},
                 {{-17, 17, 17}, Identity(17)},
                 {{17, 17, 0}, {}}};
  for (const auto& r : refused) {
    // r is const, so the bytes are copied first and the copy is moved in.
    std::vector<uint8_t> data = r.data;
    log = test::CaptureLog([&] { EXPECT_FALSE(filter.SetLutData(r.size, std::move(data))); });
    EXPECT_NE(log.find("lut data refused"), std::string::npos);
    // The same id shows that a refusal neither drops nor replaces the bound table.
    EXPECT_EQ(filter.drawState_.FSTexture[1], table);
  }
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(a, filter, input.width, input.height), graded), 0);

  // the upload consumed the data: another context gets no table
  b.env().MakeCurrent();
  filter.SetAppContext(b.context());
  EXPECT_FALSE(filter.drawState_.FSTexture[1].IsValid());
  filter.SetLutData({17, 17, 17}, Table(17, Grade));
  EXPECT_TRUE(filter.drawState_.FSTexture[1].IsValid());
  filter.SetInputTexture(test::Upload(b, input));
  EXPECT_EQ(test::MaxDiff(test::RenderFilter(b, filter, input.width, input.height), graded), 0);
  filter.SetAppContext(b.context());  // same context: nothing happens
  EXPECT_TRUE(filter.drawState_.FSTexture[1].IsValid());
}

// The look-up program at colour c: two tiles picked by blue, mixed.
Vec4 Lookup(const Rgba& map, const uint8_t* px, float k) {
  const float c[4] = {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
  // 64 tiles hold the blue levels, so blue 0 to 1 spans tiles 0 to 63. Blue 100 gives 24.71: tiles
  // 24 and 25, with 0.71 of the second.
  const float b = c[2] * 63.0f;
  auto at = [&](float n) {
    // Eight tiles make a row: tile 31 is row 3, column 7.
    const float ty = std::floor(n / 8), tx = n - 8 * ty;
    // In a map 512 wide, 0.125 is one tile of 64 texels, 0.0009765625 half a texel and 0.123046875
    // is 63 texels. Colour 0 to 1 thus runs from the centre of a tile's first texel to the centre
    // of its last, and the bilinear reads never mix in a neighbouring tile.
    return test::SampleBilinear(map, tx * 0.125f + 0.0009765625f + 0.123046875f * c[0],
                                ty * 0.125f + 0.0009765625f + 0.123046875f * c[1]);
  };
  // When b is whole, floor and ceil name the same tile and f is 0, so that tile is used alone.
  const Vec4 lo = at(std::floor(b)), hi = at(std::ceil(b));
  const float f = b - std::floor(b);
  const float l[3] = {lo.r + (hi.r - lo.r) * f, lo.g + (hi.g - lo.g) * f, lo.b + (hi.b - lo.b) * f};
  return {c[0] + (l[0] - c[0]) * k, c[1] + (l[1] - c[1]) * k, c[2] + (l[2] - c[2]) * k, c[3]};
}

class LookupFilterTest : public testing::Test {
 protected:
  // The assets path is set through a free function and would outlast the test. TearDown also runs
  // after a failed ASSERT.
  void TearDown() override { SetFilterAssetsPath(""); }
};

TEST_F(LookupFilterTest, RandomMapMatchesTheCpu) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("lookup");
  Rgba map = test::MakeImage(512, 512);
  // The fixed seed gives the same map on every run. Neighbouring texels are unrelated, so a wrong
  // tile or a shifted read shows up as a large difference.
  std::mt19937 random(47);
  for (auto& v : map.px) v = uint8_t(random() & 0xff);
  for (size_t i = 3; i < map.px.size(); i += 4) map.px[i] = 255;
  test::WritePng(folder + "random.png", map);
  // Must come before SetLookupImage, which gets a bare file name and loads it at once.
  SetFilterAssetsPath(folder);

  test::Exposed<LookupFilter> filter;
  EXPECT_EQ(filter.GetTypeName(), "LookupFilter");
  EXPECT_EQ(filter.GetIntensity(), 1.0f);
  filter.SetAppContext(rc.context());  // no image yet: only the frame
  EXPECT_FALSE(filter.drawState_.FSTexture[1].IsValid());
  filter.SetLookupImage("random.png");  // loaded at once
  EXPECT_EQ(filter.GetLookupImage(), "random.png");
  const Rgba input = test::Gradient(40, 30, 8);
  filter.SetInputTexture(test::Upload(rc, input));
  for (float k : {1.0f, 0.6f}) {
    SCOPED_TRACE(k);
    filter.SetIntensity(k);
    std::vector<Vec4> ref;
    for (int y = 0; y < input.height; y++) {
      for (int x = 0; x < input.width; x++) ref.push_back(Lookup(map, input.at(x, y), k));
    }
    EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, filter, input.width, input.height), ref), 2);
  }
}

TEST_F(LookupFilterTest, BluePicksTheTilesAndPetalroseUsesItsOwnImage) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("petal");
  // flat tiles: tile n (column n % 8, row n / 8 from the file's top) holds
  // (4 n, 255 - 4 n, 3 n)
  Rgba map = test::MakeImage(512, 512);
  for (int y = 0; y < 512; y++) {
    for (int x = 0; x < 512; x++) {
      // Integer division finds the tile: pixel (130, 70) is column 2, row 1, so n = 10 and the
      // colour is (40, 215, 30). The largest n, 63, gives 252, which still fits a byte.
      const int n = (y / 64) * 8 + x / 64;
      uint8_t* p = map.at(x, y);
      p[0] = uint8_t(4 * n);
      p[1] = uint8_t(255 - 4 * n);
      p[2] = uint8_t(3 * n);
      p[3] = 255;
    }
  }
  // The name has to be the one PetalroseFilter chooses for itself in SetAppContext, checked below.
  test::WritePng(folder + "lookup_petal_rose.png", map);
  SetFilterAssetsPath(folder);
  PetalroseFilter filter;
  EXPECT_EQ(filter.GetDisplayName(), "Petalro");
  EXPECT_EQ(filter.Lookup().GetLookupImage(), "");
  filter.SetAppContext(rc.context());
  EXPECT_EQ(filter.Lookup().GetLookupImage(), "lookup_petal_rose.png");
  EXPECT_EQ(filter.Lookup().GetIntensity(), 1.0f);

  // blue 255 -> tile 63 alone, 0 -> tile 0, 85 -> tile 21 (b an integer),
  // 128 -> tiles 31 and 32 mixed 0.62
  const int blues[] = {255, 0, 85, 170, 128};
  Rgba input = test::MakeImage(5, 1);
  for (int i = 0; i < 5; i++) {
    uint8_t* p = input.at(i, 0);
    // Red and green differ from pixel to pixel but only move the read within a flat tile, so the
    // result depends on blue alone.
    p[0] = uint8_t(40 * i);
    p[1] = uint8_t(200 - 30 * i);
    p[2] = uint8_t(blues[i]);
    p[3] = 77;
  }
  filter.UpdateTextures({test::Upload(rc, input)});
  const Rgba out = test::RenderFilter(rc, filter, 5, 1);
  auto tile = [](float n) { return std::vector<float>{4 * n, 255 - 4 * n, 3 * n}; };
  // 128 * 63 / 255 is 31.62, so f is 0.62 and the expected red is 124 * 0.38 + 128 * 0.62, about
  // 126.5.
  const float f = 128 * 63 / 255.0f - 31;
  const std::vector<std::vector<float>> expected = {
      tile(63), tile(0), tile(21), tile(42),
      {tile(31)[0] * (1 - f) + tile(32)[0] * f, tile(31)[1] * (1 - f) + tile(32)[1] * f,
       tile(31)[2] * (1 - f) + tile(32)[2] * f}};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(blues[i]);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(out.at(i, 0)[c], expected[i][c], 1.0);
    EXPECT_EQ(out.at(i, 0)[3], 77);
  }
}

}  // namespace
}  // namespace zetrender
