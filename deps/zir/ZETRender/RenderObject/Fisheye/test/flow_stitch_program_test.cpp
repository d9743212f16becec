// The optical-flow stitch programs drawn by their objects against a float
// CPU evaluation on smooth scripted maps: the flat panorama per fragment
// (external maps, and the frame's own maps with the colour adjustment
// map), the sphere per vertex and interpolated; RGB, NV12 and YUV frames,
// one texture or one per lens. Absolute pins: one weight gives one lens,
// neutral gains keep the lens colours, the two-texture split of the merged
// coordinates, the colour flag compared with 1.0 exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Gfx/Gfx.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/test/flow_stitch_test_support.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"

namespace zetrender {
namespace {

using test::RenderContext;
using namespace test::two_lens;
using namespace test::flow;

// Every scripted map is sampled on this grid. Columns wrap, so they step by 1/24 of a turn, while
// the 13 rows reach both poles and step by 1/12.
const int kMapW = 24, kMapH = 13;
const int kOutW = 96, kOutH = 48;

FisheyeRenderParams FlowParams(bool twoTextures) {
  FisheyeRenderParams params;
  params.fisheyeModel = Model(10, false);
  params.imageLayout = twoTextures ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::HORIZONTAL_MERGED;
  params.mapWidth = kMapW;
  params.mapHeight = kMapH;
  // Slices and stacks follow the map grid, 24 and 13. The sphere test passes stackCount - 1 = 12
  // to the CPU mesh, the number of intervals between 13 map rows, so change these together with
  // kMapW and kMapH.
  params.sliceCount = 24;
  params.stackCount = 13;
  params.radius = 0.9f;
  params.stabilizerMode = 0;
  return params;
}

// The lens frames of a case and their CPU fetches.
struct Input {
  // These own the pixels. The fetches in lenses capture raw AVFrame pointers taken from here, so
  // the frames must live as long as the lenses are called.
  std::vector<std::shared_ptr<AVFrame>> frames;
  test::TestFrame frame;
  Lenses lenses;
};

// twoTextures is tested before the format, so a two-texture case is built from RGBA lens frames
// whatever format it names. Otherwise one merged frame is made, packed for "RGB" and planar for
// the rest.
Input MakeInput(RenderContext& rc, const char* format, bool twoTextures) {
  Input in;
  if (twoTextures) {
    in.frames = {LensFrame(0, 1), LensFrame(1, 1)};
  } else if (std::string("RGB") == format) {
    in.frames = {LensFrame(0, 2)};
  } else {
    in.frames = {PlanarFrame(std::string("NV12") == format ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P)};
  }
  // The upload comes before the lens fetches are built because the planar branch below reads its
  // colour matrix and offset from the uploaded frame.
  in.frame = test::MakeTestFrame(rc, in.frames);
  if (twoTextures) {
    const AVFrame* left = in.frames[0].get();
    const AVFrame* right = in.frames[1].get();
    in.lenses = TwoTextureLenses([left](const glm::vec2& c) { return SampleRgba(left, c); }, SizeOf(left),
                                 [right](const glm::vec2& c) { return SampleRgba(right, c); }, SizeOf(right));
  } else if (std::string("RGB") == format) {
    const AVFrame* merged = in.frames[0].get();
    in.lenses = MergedLenses([merged](const glm::vec2& c) { return SampleRgba(merged, c); }, SizeOf(merged));
  } else {
    const AVFrame* merged = in.frames[0].get();
    // The CPU conversion takes the matrix and chroma offset that the texture frame itself reports,
    // so both sides convert YUV with the same numbers. The lambda below copies both values and
    // keeps only the frame pointer.
    const glm::mat4 m = in.frame.frames[0]->GetTextureMatrix();
    const float offset = in.frame.frames[0]->GetFormatParam();
    in.lenses = MergedLenses([=](const glm::vec2& c) { return SamplePlanar(merged, m, offset, c); }, SizeOf(merged));
  }
  return in;
}

// Uses four consecutive seeds, from seed to seed + 3, one for each map. Callers step by 7 between
// cases, so 18 to 21 is followed by 25 to 28 and no map repeats. Without full fusion the gains are
// single texels of 1, which Recover turns into the identity: (v + 1) * 1 - 1 = v.
Maps ScriptedMaps(uint32_t seed, bool fullFusion) {
  Maps maps;
  maps.uv = ScriptedUvMap(kMapW, kMapH, seed);
  maps.alpha = ScriptedAlphaMap(kMapW, kMapH, seed + 1);
  maps.leftFusion = fullFusion ? ScriptedFusionMap(kMapW, kMapH, seed + 2) : ConstantMap(1, 1, 4, glm::vec4(1, 1, 1, 0));
  maps.rightFusion = fullFusion ? ScriptedFusionMap(kMapW, kMapH, seed + 3) : ConstantMap(1, 1, 4, glm::vec4(1, 1, 1, 0));
  return maps;
}

Oryol::OrthographicCamera FlatCamera() {
  return Oryol::OrthographicCamera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
}

TEST(FlowStitchProgramTest, FlatPanoramaMatchesTheCpuEvaluation) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    const char* format;
    // external takes the maps as given and goes without a stitcher's colour map, so no case sets
    // both external and colorAdjust. turned adds an orientation that is not the identity, which
    // exercises the inverse in the expected rotation.
    bool twoTextures, external, colorAdjust, fullFusion, turned;
  };
  const Case cases[] = {
      {"RGB", false, true, false, true, false},  {"NV12", false, true, false, true, false},
      {"YUV", false, true, false, false, false}, {"RGB", true, true, false, true, true},
      {"RGB", false, false, true, true, true},   {"YUV", true, false, true, false, false},
  };
  uint32_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " two " << c.twoTextures << " external " << c.external
                                    << " colour " << c.colorAdjust << " fusion " << c.fullFusion);
    const FisheyeRenderParams params = FlowParams(c.twoTextures);
    auto pano = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(
        params, c.external ? "dewarp" : "DynamicStitchDoubleFisheyeStitchObject", c.external);
    // with a stitcher it stitches a video frame (the colour map needs its
    // blender), but the scripted maps come first and are drawn
    pano->SetDynamicStitchType(c.external ? 3 : 2);
    pano->SetColorAdjustEnable(c.colorAdjust);
    const glm::mat4 orientation =
        c.turned ? glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::vec3(1, 0.2f, 0)) : glm::mat4(1.0f);
    pano->SetOrientationMatrix(orientation);
    ASSERT_EQ(pano->Init(rc.context()), 0);
    Input in = MakeInput(rc, c.format, c.twoTextures);
    Maps maps = ScriptedMaps(seed += 7, c.fullFusion);
    // The maps have to be on the frame before UpdateMediaTextures, which is the call that picks
    // them up.
    maps.AttachTo(*in.frame.data());
    ASSERT_TRUE(pano->UpdateMediaTextures(in.frame.data(), 0));
    // The last case asks for YUV with two textures, but MakeInput gives it RGBA lens frames, hence
    // the fixed "RGB" here.
    EXPECT_EQ(pano->GetTextureFormat(), c.twoTextures ? "RGB" : c.format);
    // The update is expected to take the attached images off the frame, leaving its list empty.
    EXPECT_TRUE(in.frame.data()->preprocessImageResults.empty());
    Oryol::OrthographicCamera camera = FlatCamera();
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *pano, camera, kOutW, kOutH);

    // The gains are read back from the stitcher after the draw, at the size of the scripted maps,
    // so the CPU applies the same map as the program. When the flag is off colorAdjust stays
    // empty, which StitchColour reads as a gain of 1.
    if (c.colorAdjust) maps.colorAdjust = FromImage(*pano->GetStitcher()->GetImpl().GetColorAdjustMap(kMapW, kMapH));
    // The rightmost factor acts first: a panorama direction is turned back by the inverse
    // orientation, then by half a turn about y.
    const glm::mat4 r = YRotationMatrix(3.1415927f) * glm::inverse(orientation);
    const std::vector<uint8_t> want = StitchImage(maps, in.lenses, r, kOutW, kOutH);
    size_t where = 0;
    // Two levels out of 255 allow for rounding and filtering differences. where is a pixel index,
    // so 200 at width 96 is reported as pixel 8, 2.
    EXPECT_LE(MaxDifference(drawn, want, {}, &where), 2) << "pixel " << where % kOutW << ", " << where / kOutW;
    // MaxDifference looks at red, green and blue only, so opacity is checked on its own.
    for (size_t n = 0; n < drawn.size() / 4; n++) ASSERT_EQ(drawn[4 * n + 3], 255);
  }
}

TEST(FlowStitchProgramTest, SphereMatchesTheCpuEvaluationPerVertex) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    const char* format;
    bool twoTextures, colorAdjust, fullFusion;
  };
  const Case cases[] = {
      {"RGB", false, true, true}, {"NV12", false, false, true}, {"YUV", false, true, false}, {"RGB", true, true, true}};
  const int size = 64;
  uint32_t seed = 101;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " two " << c.twoTextures << " colour " << c.colorAdjust
                                    << " fusion " << c.fullFusion);
    const FisheyeRenderParams params = FlowParams(c.twoTextures);
    auto sphere = std::make_shared<DynamicStatichDoubleFisheyeRenderObject>(params);
    sphere->SetDynamicStitchType(2);
    sphere->SetColorAdjustEnable(c.colorAdjust);
    ASSERT_EQ(sphere->Init(rc.context()), 0);
    Input in = MakeInput(rc, c.format, c.twoTextures);
    // the scripted maps come first, before those the stitcher adds
    Maps maps = ScriptedMaps(seed += 7, c.fullFusion);
    maps.AttachTo(*in.frame.data());
    ASSERT_TRUE(sphere->UpdateMediaTextures(in.frame.data(), 0));
    EXPECT_EQ(sphere->GetStitcher()->GetImpl().GetLastSourceTime(), 0);  // stitched as video
    Oryol::OrthographicCamera camera = FlatCamera();
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *sphere, camera, size, size);

    if (c.colorAdjust) maps.colorAdjust = FromImage(*sphere->GetStitcher()->GetImpl().GetColorAdjustMap(kMapW, kMapH));
    std::vector<bool> covered;
    // The inverse of the camera's world matrix is the view matrix, so this takes model positions
    // straight to clip space.
    const glm::mat4 mvp = camera.ProjectionMatrix() * glm::inverse(camera.GetWorldMatrix());
    const std::vector<uint8_t> want = RenderImage(maps, in.lenses, params.radius, uint32_t(params.sliceCount),
                                                  params.stackCount - 1u, mvp, size, size, &covered);
    size_t where = 0;
    // Guards against a comparison that passes because the mask is nearly empty. A radius of 0.9 in
    // a 64 pixel view is 28.8 pixels, a disc of about 2600 pixels, so more than 2048 must remain
    // once its edge is dropped.
    EXPECT_GT(std::count(covered.begin(), covered.end(), true), size * size / 2);
    EXPECT_LE(MaxDifference(drawn, want, covered, &where), 2) << "pixel " << where % size << ", " << where / size;
  }
}

TEST(FlowStitchProgramTest, OneWeightOneLensAndTheTwoTextureSplit) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // every direction looks at the centre of either lens: merged x 0.25 is
  // the left texture's 0.5, x 0.75 the right texture's 0.5, both read at
  // that pixel's texel centre
  const std::shared_ptr<AVFrame> merged = LensFrame(0, 2);
  // The lens fetches add half a texel to each coordinate, so the expected colour is sampled with
  // the same shift.
  const glm::vec2 half = 0.5f / SizeOf(merged.get());
  for (bool twoTextures : {false, true}) {
    for (float alpha : {1.0f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << "two " << twoTextures << " alpha " << alpha);
      auto pano = std::make_shared<DynamicStitchDoubleFisheyeStitchObject>(FlowParams(twoTextures), "dewarp", true);
      ASSERT_EQ(pano->Init(rc.context()), 0);
      Input in = MakeInput(rc, "RGB", twoTextures);
      Maps maps;
      // The left coordinate sits in xy and the right one in zw, both in merged coordinates. Being
      // constant, the map makes the result independent of the direction and of map filtering.
      maps.uv = ConstantMap(kMapW, kMapH, 4, glm::vec4(0.25f, 0.5f, 0.75f, 0.5f));
      maps.alpha = ConstantMap(kMapW, kMapH, 1, glm::vec4(alpha));
      maps.leftFusion = maps.rightFusion = ConstantMap(1, 1, 4, glm::vec4(1, 1, 1, 0));
      maps.AttachTo(*in.frame.data());
      ASSERT_TRUE(pano->UpdateMediaTextures(in.frame.data(), 0));
      Oryol::OrthographicCamera camera = FlatCamera();
      const std::vector<uint8_t> drawn = DrawSeenBy(rc, *pano, camera, kOutW, kOutH);
      // The final mix runs from right to left as alpha grows, so alpha 1 must show the colour at
      // merged x 0.25 and alpha 0 the one at 0.75.
      const glm::vec4 centre = SampleRgba(merged.get(), glm::vec2(alpha > 0.5f ? 0.25f : 0.75f, 0.5f) + half) * 255.0f;
      for (size_t n = 0; n < drawn.size() / 4; n++) {
        ASSERT_EQ(drawn[4 * n + 2], alpha > 0.5f ? 40 : 210) << n;  // blue tells the lenses apart
        ASSERT_NEAR(drawn[4 * n], centre.r, 1.0) << n;
        ASSERT_NEAR(drawn[4 * n + 1], centre.g, 1.0) << n;
        ASSERT_EQ(drawn[4 * n + 3], 255);
      }
    }
  }
}

// Re-uploads the flat object's FSParam with another colour adjust flag.
class FlagProbe : public DynamicStitchDoubleFisheyeStitchObject {
 public:
  FlagProbe(FisheyeRenderParams params, float flag) : DynamicStitchDoubleFisheyeStitchObject(params), flag_(flag) {}
  // The base call has to come first: it fills and uploads the regular block, and the second upload
  // then replaces it for the draw. Only the flag differs from what the object would use.
  void UpdateParams(Oryol::Camera* camera, uint8_t frameUpdated) override {
    DynamicStitchDoubleFisheyeStitchObject::UpdateParams(camera, frameUpdated);
    // A local copy of the whole block, five vec4 or 80 bytes, since the upload replaces the block
    // as a unit.
    std::array<glm::vec4, 5> fs = GetFsParam();
    // The third float of the last vec4, at byte 72 of the block, is the colour adjust flag.
    fs[4].z = flag_;
    gfx()->ApplyUniformBlock(Oryol::ShaderStage::FS, 0, 0xa303478e, fs.data(), int(sizeof(fs)));
  }

 private:
  float flag_;
};

TEST(FlowStitchProgramTest, ColourFlagIsComparedWithOneExactly) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  // 0.999 is the telling value: a threshold such as 0.5 would treat it as on, while an exact
  // comparison with 1.0 leaves the colours plain.
  for (float flag : {1.0f, 0.999f, 0.0f}) {
    SCOPED_TRACE(flag);
    auto pano = std::make_shared<FlagProbe>(FlowParams(false), flag);
    pano->SetDynamicStitchType(2);  // stitched, so that the blender gives its colour map
    pano->SetColorAdjustEnable(true);  // loads the stitcher's colour map
    ASSERT_EQ(pano->Init(rc.context()), 0);
    Input in = MakeInput(rc, "RGB", false);
    // Neutral fusion gains leave the colour map as the only gain that can separate the two
    // references.
    Maps maps = ScriptedMaps(7, false);
    // across each lens from rim to rim, where the lens gains leave 1
    for (int y = 0; y < kMapH; y++) {
      for (int x = 0; x < kMapW; x++) {
        // The left lens spans u from 0.01 to 0.49 and the right, shifted by 0.5, from 0.51 to
        // 0.99, so neither crosses the middle of the merged frame.
        const float u = 0.01f + 0.48f * float(x) / float(kMapW - 1);
        const float v = 0.2f + 0.6f * float(y) / float(kMapH - 1);
        float* t = &maps.uv.texels[4 * (size_t(y) * kMapW + x)];
        t[0] = u;
        t[1] = v;
        t[2] = u + 0.5f;
        t[3] = v;
      }
    }
    maps.AttachTo(*in.frame.data());
    ASSERT_TRUE(pano->UpdateMediaTextures(in.frame.data(), 0));
    Oryol::OrthographicCamera camera = FlatCamera();
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *pano, camera, kOutW, kOutH);
    // Must be computed before colorAdjust is filled below, because StitchImage decides on the
    // colour gains by whether that map is empty.
    const std::vector<uint8_t> plain = StitchImage(maps, in.lenses, YRotationMatrix(3.1415927f), kOutW, kOutH);
    maps.colorAdjust = FromImage(*pano->GetStitcher()->GetImpl().GetColorAdjustMap(kMapW, kMapH));
    const std::vector<uint8_t> adjusted = StitchImage(maps, in.lenses, YRotationMatrix(3.1415927f), kOutW, kOutH);
    // The two references have to differ by more than the tolerance of 2 used next, or a wrong flag
    // comparison could go unnoticed.
    ASSERT_GT(MaxDifference(plain, adjusted, {}), 5);
    EXPECT_LE(MaxDifference(drawn, 1.0f == flag ? adjusted : plain, {}), 2);
  }
}

}  // namespace
}  // namespace zetrender
