// The colour looks against CPU evaluations of their formulas over the same
// PNG maps, sampled as GL does (bilinear, clamp to edge), on gradients and
// on a decoded camera frame; identity maps; missing and shared maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Filters/LookFilters.h"
#include "Filters/test/filter_test_support.h"

namespace zetrender {
namespace {

using test::Rgba;
using test::Vec4;

// Only rgb passes through the CPU formulas. Reference drops the input's alpha and writes 1, as the
// looks output opaque pixels.
struct V3 {
  float r, g, b;
};

V3 operator*(float s, V3 c) { return {s * c.r, s * c.g, s * c.b}; }
V3 operator+(V3 a, V3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

using Maps = std::vector<const Rgba*>;  // slot 1 first

Vec4 S(const Rgba& m, float x, float y) { return test::SampleBilinear(m, x, y); }
// Each channel looks itself up along x in its own channel of the map, with all three on the same
// row y.
V3 Row(const Rgba& m, V3 c, float y) { return {S(m, c.r, y).r, S(m, c.g, y).g, S(m, c.b, y).b}; }
// Like Row, but each channel reads at a height of its own, so one map can hold a separate curve
// per channel.
V3 Bands(const Rgba& m, V3 c, float y0, float y1, float y2) {
  return {S(m, c.r, y0).r, S(m, c.g, y1).g, S(m, c.b, y2).b};
}
// On a map three rows high these heights hit the row centres: 0.16666 * 3 is about 0.5, the middle
// of row 0, then 1.5 and 2.5. Filtering therefore mixes in next to nothing from neighbouring rows.
V3 Bands(const Rgba& m, V3 c) { return Bands(m, c, 0.16666f, 0.5f, 0.83333f); }
// The axes are the other way round from Row: the key k picks the column and the colour itself
// picks the row.
V3 Keyed(const Rgba& m, V3 c, V3 k) { return {S(m, k.r, c.r).r, S(m, k.g, c.g).g, S(m, k.b, c.b).b}; }
V3 Vignette(const Rgba& m, V3 c, float d) { return Keyed(m, c, {d, d, d}); }
V3 Rgb(Vec4 v) { return {v.r, v.g, v.b}; }
float Luma(V3 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
V3 Matrix(V3 c, const float m[9]) {
  return {m[0] * c.r + m[1] * c.g + m[2] * c.b, m[3] * c.r + m[4] * c.g + m[5] * c.b,
          m[6] * c.r + m[7] * c.g + m[8] * c.b};
}
// Same curve as GLSL's smoothstep: 0 up to e0, 1 from e1 on, and 0.5 halfway between.
float Smoothstep(float e0, float e1, float x) {
  const float t = std::min(1.0f, std::max(0.0f, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
}
// Weight 0 gives a and weight 1 gives b, the argument order of GLSL's mix.
V3 Mix(V3 a, V3 b, float w) { return (1 - w) * a + w * b; }

// One look's output rgb for colour c at texture coordinate (u, v).
using Eval = std::function<V3(const Maps&, V3, float, float)>;

// Squared distance from the centre, with no root taken: 0 in the middle, 1 at the middle of an
// edge, 2 in a corner. Values above 1 read the last column of a map, because sampling clamps to
// the edge.
float Distance(float u, float v) { return (2 * u - 1) * (2 * u - 1) + (2 * v - 1) * (2 * v - 1); }

const Eval kThreeChannel = [](const Maps& m, V3 c, float, float) { return Bands(*m[0], c); };
// The curves come first and the vignette works on their result; swapping the two gives other
// colours.
const Eval kLookupVignette = [](const Maps& m, V3 c, float u, float v) {
  return Vignette(*m[1], Bands(*m[0], c), Distance(u, v));
};
// The first map is read at the pixel's position, and what it holds there becomes the key into the
// second; the third map then applies the curves.
const Eval kBOLookup = [](const Maps& m, V3 c, float u, float v) {
  return Bands(*m[2], Keyed(*m[1], c, Rgb(S(*m[0], u, v))));
};

// Keyed by the type name a filter reports, which can differ from its class name (LomoFilter
// reports "LomofiFilter"). Every look except OriginFilter needs an entry, or the comparison test
// stops at its assertion.
const std::map<std::string, Eval>& Evaluations() {
  static const std::map<std::string, Eval> evals = {
      {"EmberglowFilter", [](const Maps& m, V3 c, float, float) { return Row(*m[0], c, 0.5f); }},
      {"F1977Filter", kThreeChannel},
      {"NashvilleFilter", kThreeChannel},
      {"InkwellFilter",
       [](const Maps& m, V3 c, float, float) {
         // These weights are not those of Luma, and only the red channel near the top band is
         // read, so the result is grey.
         const float g = S(*m[0], 0.3f * c.r + 0.6f * c.g + 0.1f * c.b, 0.16666f).r;
         return V3{g, g, g};
       }},
      {"LomofiFilter", kLookupVignette},
      {"WaldenFilter", kLookupVignette},
      {"XproIIFilter", kLookupVignette},
      {"AmaroFilter", kBOLookup},
      {"HudsonFilter", kBOLookup},
      {"RiseFilter", kBOLookup},
      {"SierraFilter", kBOLookup},
      {"SutroFilter",
       [](const Maps& m, V3 c, float u, float v) {
         c = Vignette(*m[0], c, Distance(u, v));
         const float l = Luma(c) - 0.03058f;
         // A slight red tint: grey 0.5 gives l = 0.46942, so red becomes 0.34 + 0.32 * 0.57132 =
         // 0.523 while green and blue become 0.490.
         c = 0.68f * c + 0.32f * V3{l + 0.1019f, l, l};
         c = Keyed(*m[2], c, Rgb(S(*m[1], u, v)));
         return Bands(*m[3], c);
       }},
      {"EarlybirdFilter",
       [](const Maps& m, V3 c, float u, float v) {
         static const float me[9] = {1.2103f, -0.1761f, -0.0342f, -0.0897f, 1.1239f, -0.0342f, -0.091f, -0.1774f, 1.2658f};
         c = Row(*m[0], c, 0.5f);
         // All three channels are read at the same column, the luma, so this map turns brightness
         // into a colour that is then blended in by half.
         const V3 o = Rgb(S(*m[1], Luma(c), 0.5f));
         c = Matrix(0.5f * c + 0.5f * o, me);
         // Blue is saved before the vignette changes c, because both later lookups use this
         // earlier value as their row.
         const float row = c.b;
         const float d = Distance(u, v);
         c = Vignette(*m[2], c, d);
         // In the centre w is 0 and the fourth map applies in full. In a corner d is 2, the
         // argument is about 1.54, past 1.25, so w is 1 and the colour passes unchanged.
         const float w = Smoothstep(0.0f, 1.25f, std::pow(d, 1.35f) / 1.65f);
         c = Mix(Row(*m[3], c, row), c, w);
         return Row(*m[4], c, row);
       }},
      {"ValenciaFilter",
       [](const Maps& m, V3 c, float, float) {
         static const float mv[9] = {1.1402f, -0.1174f, -0.0228f, -0.0598f, 1.0826f, -0.0228f, -0.061f, -0.1186f, 1.1772f};
         c = Matrix(Bands(*m[0], c, 0.1666666f, 0.5f, 0.8333333f), mv);
         // The luma is taken after the matrix and serves as the column for all three channels.
         const float y = Luma(c);
         return Keyed(*m[1], c, {y, y, y});
       }},
      {"ToasterFilter",
       [](const Maps& m, V3 c, float u, float v) {
         c = Keyed(*m[1], c, Rgb(S(*m[0], u, v)));
         c = Bands(*m[2], c, 0.16666f, 0.5f, 0.833333f);
         c = Vignette(*m[3], c, Distance(u, v));
         return Bands(*m[4], c, 0.16666f, 0.5f, 0.833333f);
       }},
      {"BrannanFilter",
       [](const Maps& m, V3 c, float u, float v) {
         static const float mb[9] = {1.10515f, -0.08805f, -0.0171f, -0.04485f, 1.06195f, -0.0171f, -0.046f, -0.0892f, 1.1329f};
         c = Matrix(Row(*m[0], c, 0.5f), mb);
         // The second map acts fully in the centre and fades out towards the edges; from a
         // distance of 1 on the colour stays as it was.
         c = Mix(Row(*m[1], c, 0.5f), c, Smoothstep(0.0f, 1.0f, Distance(u, v)));
         c = Row(*m[2], c, 0.5f);
         c = 0.5f * Rgb(S(*m[3], Luma(c), 0.5f)) + 0.5f * c;
         return Row(*m[4], c, 0.5f);
       }},
      {"HefeFilter",
       [](const Maps& m, V3 c, float u, float v) {
         // the gradient map (slot 2) takes no part
         return Keyed(*m[2], Bands(*m[0], c), Rgb(S(*m[3], u, v)));
       }},
      {"GrayScaleFilter",
       [](const Maps&, V3 c, float, float) {
         const float y = 0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b;
         return V3{y, y, y};
       }},
  };
  return evals;
}

// Built from the KOR_LOOK_FILTERS list, so a class added there is picked up by the tests on its
// own. It then also needs an entry in Evaluations and a new count in NamesOfTheLooks.
std::vector<std::shared_ptr<LookFilter>> AllLooks() {
  std::vector<std::shared_ptr<LookFilter>> looks;
#define KOR_MAKE_LOOK(Class) looks.push_back(std::make_shared<Class>());
  KOR_LOOK_FILTERS(KOR_MAKE_LOOK)
#undef KOR_MAKE_LOOK
  return looks;
}

const LookDescriptor& DescriptorOf(const std::string& typeName) {
#define KOR_FIND_LOOK(Class) \
  if (Class::TypeName() == typeName) return Class::Descriptor();
  KOR_LOOK_FILTERS(KOR_FIND_LOOK)
#undef KOR_FIND_LOOK
  return OriginFilter::Descriptor();
}

// A smooth map that varies along both axes, mid-range, a different one
// per file name.
Rgba SmoothMap(const std::string& name, int width = 40, int height = 24) {
  // The hash may differ between standard libraries. That does no harm, since the same generated
  // map goes both into the PNG and into the CPU reference.
  const unsigned seed = unsigned(std::hash<std::string>()(name));
  Rgba map = test::MakeImage(width, height);
  for (int j = 0; j < height; j++) {
    for (int i = 0; i < width; i++) {
      const float x = float(i) / (width - 1), y = float(j) / (height - 1);
      for (int c = 0; c < 3; c++) {
        // Each channel takes its own bits of the seed: 0 to 11 for the two frequencies, 12 to 26
        // for the phases. Frequencies run from 0.2 to 0.56 cycles across the map.
        const float a = 0.2f + 0.12f * ((seed >> (c * 4)) & 3), b = 0.2f + 0.12f * ((seed >> (c * 4 + 2)) & 3);
        const float phase = float((seed >> (12 + c * 5)) & 31) / 5.0f;
        // Values stay within 0.35 to 0.65, or 89 to 166 in bytes, so a lookup keyed by another
        // map's output lands well inside the next map and not on its clamped edge.
        map.at(i, j)[c] = uint8_t(std::lround(255.0f * (0.5f + 0.15f * std::sin(6.2831853f * (a * x + b * y) + phase))));
      }
      map.at(i, j)[3] = 255;
    }
  }
  return map;
}

// Every pixel through the look's formula; alpha 1.
std::vector<Vec4> Reference(const Eval& eval, const Maps& maps, const Rgba& input) {
  // Filled row 0 first, the order of Rgba::px, since the result is a bare list with no size of its
  // own.
  std::vector<Vec4> out;
  for (int y = 0; y < input.height; y++) {
    for (int x = 0; x < input.width; x++) {
      const uint8_t* p = input.at(x, y);
      const V3 c = eval(maps, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f}, test::Tc(x, input.width),
                        test::Tc(y, input.height));
      out.push_back({c.r, c.g, c.b, 1.0f});
    }
  }
  return out;
}

class LookFiltersTest : public ::testing::Test {
 protected:
  // The assets path outlives a single filter, so it is reset to keep one test's folder out of the
  // next.
  void TearDown() override { SetFilterAssetsPath(""); }
};

TEST_F(LookFiltersTest, EveryLookMatchesItsCpuEvaluation) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("looks");
  std::map<std::string, Rgba> maps;
  for (const auto& look : AllLooks()) {
    for (const char* image : DescriptorOf(look->GetTypeName()).images) {
      // Several looks can name the same image; it is generated and written once, and they share
      // the copy in maps.
      if (!maps.count(image)) {
        maps[image] = SmoothMap(image);
        test::WritePng(folder + image, maps[image]);
      }
    }
  }
  // Has to come before SetAppContext, after which the filters already hold their map textures.
  SetFilterAssetsPath(folder);
  const Rgba fixture = test::FixtureFrame();
  ASSERT_GT(fixture.width, 0);
  const std::vector<Rgba> inputs = {test::Gradient(48, 32, 2), fixture};
  for (const auto& look : AllLooks()) {
    const std::string name = look->GetTypeName();
    if ("OriginFilter" == name) continue;  // exact copy, see the base's tests
    SCOPED_TRACE(name);
    ASSERT_TRUE(Evaluations().count(name));
    Maps slots;
    // Every image was inserted by the first loop, so operator[] adds nothing here, and the
    // pointers hold because std::map does not move its elements.
    for (const char* image : DescriptorOf(name).images) slots.push_back(&maps[image]);
    look->SetAppContext(rc.context());
    for (const Rgba& input : inputs) {
      look->SetInputTexture(test::Upload(rc, input));
      const Rgba out = test::RenderFilter(rc, *look, input.width, input.height);
      EXPECT_LE(test::MaxDiff(out, Reference(Evaluations().at(name), slots, input)), 2) << input.width;
    }
  }
}

TEST_F(LookFiltersTest, IdentityMapsReproduceTheInput) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("identity");
  // Column i holds the value i, and three equal rows serve both the band lookups and the
  // single-row one. A byte v samples at v * 256 / 255 - 0.5, at most half a level from v, which
  // the tolerance of 1 covers.
  Rgba identity = test::MakeImage(256, 3);
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 256; i++) {
      uint8_t* p = identity.at(i, j);
      p[0] = p[1] = p[2] = uint8_t(i);
      p[3] = 255;
    }
  }
  test::WritePng(folder + "1977map.png", identity);
  test::WritePng(folder + "cindraMap.png", identity);
  SetFilterAssetsPath(folder);
  const Rgba input = test::Gradient(64, 16, 6);
  Rgba opaque = input;
  for (size_t i = 3; i < opaque.px.size(); i += 4) opaque.px[i] = 255;
  std::vector<std::shared_ptr<LookFilter>> looks = {std::make_shared<F1977Filter>(), std::make_shared<EmberglowFilter>()};
  for (const auto& look : looks) {
    SCOPED_TRACE(look->GetTypeName());
    look->SetAppContext(rc.context());
    look->SetInputTexture(test::Upload(rc, input));
    EXPECT_LE(test::MaxDiff(test::RenderFilter(rc, *look, 64, 16), opaque), 1);
  }
}

template <class F>
class Exposed : public F {
 public:
  using F::drawState_;
};

TEST_F(LookFiltersTest, MissingMapUnbindsItsSlotAndTheLaterOnesButStillDraws) {
  test::RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::string folder = test::TempFolder("missing");
  test::WritePng(folder + "vignetteMap.png", SmoothMap("vignetteMap.png"));
  test::WritePng(folder + "softLight.png", SmoothMap("softLight.png"));
  test::WritePng(folder + "sutroCurves.png", SmoothMap("sutroCurves.png"));
  SetFilterAssetsPath(folder.substr(0, folder.size() - 1));  // without the slash
  Exposed<SutroFilter> sutro;
  sutro.SetAppContext(rc.context());
  EXPECT_TRUE(sutro.drawState_.FSTexture[1].IsValid());
  EXPECT_FALSE(sutro.drawState_.FSTexture[2].IsValid());  // "sutroMetal.png"
  EXPECT_TRUE(sutro.drawState_.FSTexture[3].IsValid());   // loaded, but not bound past the gap
  sutro.SetInputTexture(test::Upload(rc, test::Gradient(8, 8)));
  const Rgba out = test::RenderFilter(rc, sutro, 8, 8);
  // Mask 0x8 compares alpha alone; the colour depends on what the unbound slots return and is not
  // pinned.
  EXPECT_EQ(test::MaxDiff(out, test::Flat(8, 8, 0, 0, 0, 255), 0x8), 0);  // drawn: alpha 1

  // a shared map is loaded by each filter on its own
  Exposed<LomoFilter> lomo;
  Exposed<WaldenFilter> walden;
  lomo.SetAppContext(rc.context());
  walden.SetAppContext(rc.context());
  EXPECT_TRUE(lomo.drawState_.FSTexture[2].IsValid());
  // Different ids show that neither filter borrows the other's texture.
  EXPECT_NE(lomo.drawState_.FSTexture[2], walden.drawState_.FSTexture[2]);
}

TEST_F(LookFiltersTest, NamesOfTheLooks) {
  const struct {
    std::shared_ptr<LookFilter> look;
    const char* type;
    const char* display;
  } cases[] = {{std::make_shared<LomoFilter>(), "LomofiFilter", "Lomofi"},
               {std::make_shared<EmberglowFilter>(), "EmberglowFilter", "Embergl"},
               {std::make_shared<F1977Filter>(), "F1977Filter", "1977"},
               {std::make_shared<GrayScaleFilter>(), "GrayScaleFilter", "Gray"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.look->GetTypeName(), c.type);
    EXPECT_EQ(c.look->GetDisplayName(), c.display);
  }
  std::set<std::string> names;
  for (const auto& look : AllLooks()) names.insert(look->GetTypeName());
  // A set drops duplicates, so two looks reporting the same type name would also make this count
  // fall short.
  EXPECT_EQ(names.size(), 19u);
}

}  // namespace
}  // namespace zetrender
