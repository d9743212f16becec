// The two-lens panorama against a per-pixel evaluation: each panorama
// pixel's direction, turned back by the stabilizer, through the lens model
// into the CPU image and mixed by the seam weight. One frame and one
// texture per lens; mirror, narrowing and the stabilizer's turn; where the
// lens centres land; NV12 and YUV frames through their colour matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;
using namespace test::two_lens;

// Twice as wide as high, so a pixel spans the same angle, 180 / kLens degrees, in longitude and in
// latitude.
const int kPanoW = 2 * kLens, kPanoH = kLens;

// The panorama through the stabilization `s`, GL's bottom row first.
// A lens's colour (0..255) at its own normalized coordinates.
using LensColour = std::function<glm::vec3(int lens, const glm::vec2& uv)>;

// Sample already answers in 0..255, the range LensColour asks for, so nothing is scaled here,
// unlike the planar colour further down.
glm::vec3 TestImageColour(int lens, const glm::vec2& uv) {
  return glm::vec3(Sample(lens, uv, 0), Sample(lens, uv, 1), Sample(lens, uv, 2));
}

// Works backwards from each output pixel: direction, turn back, seam weight, both lens
// coordinates, mix. The result is RGBA. `rim` is resized and cleared here, then set where a lens
// that matters to the pixel is sampled near its rim; the tests hand it to MaskedPsnr.
std::vector<uint8_t> PanoramaReference(const glm::mat4& s, uint32_t blend, bool narrowing, bool mirror, bool twoTextures,
                                       std::vector<bool>* rim, const LensColour& colour = TestImageColour) {
  const float pi = 3.14159265f;
  // A panorama pixel looks in a turned direction while the lens images are unturned, so the lookup
  // needs the inverse of the stabilization.
  const glm::mat4 back = glm::inverse(s);
  std::vector<uint8_t> out(size_t(kPanoW) * kPanoH * 4);
  rim->assign(size_t(kPanoW) * kPanoH, false);
  for (int py = 0; py < kPanoH; py++) {
    for (int px = 0; px < kPanoW; px++) {
      const float u = (px + 0.5f) / kPanoW, v = (py + 0.5f) / kPanoH;
      // v = 0 gives phi = pi, straight down, which makes the first row the bottom one. In the
      // middle, u = v = 0.5, theta = pi and phi = pi / 2 give d = (0, 0, -1), the first lens's
      // axis; u = 0 gives +z, the second's.
      const float phi = pi * (1 - v), theta = 2 * pi * u;
      const glm::vec3 d(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
      const glm::vec3 p = glm::normalize(glm::vec3(back * glm::vec4(d, 0.0f)));
      // Degrees from -z, 0 to 180. atan2 keeps its precision near both axes, where acos of p.z
      // would lose it.
      const float fromFirst = std::atan2(std::hypot(p.x, p.y), -p.z) * 180.0f / pi;
      // Two textures narrow the lower seam whatever the flag says; one frame does so only with
      // `narrowing`. The sign is that of p, not d: the lower half is the camera's, so it turns
      // with the stabilization.
      const bool narrow = (narrowing || twoTextures) && p.y < 0;
      // With a 10-degree blend, 87.5 degrees from -z lies at (90 - 87.5 + 5) / 10 = 0.75 of the
      // band, a weight of 0.9864; from 95 degrees on the first lens has no share. A narrowed
      // 20-degree band is 18.75 wide at p.y = -0.5 and 5 at the pole.
      const float alpha = SeamWeight(fromFirst, narrow ? NarrowedSeamWidth(p, float(blend)) : float(blend));
      glm::vec2 uv[2];
      const size_t pixel = size_t(py) * kPanoW + px;
      for (int lens = 0; lens < 2; lens++) {
        uv[lens] = LensTextureCoordinate(lens, p);
        const float weight = 0 == lens ? alpha : 1 - alpha;
        // A lens with a share of 1% or less cannot spoil the pixel, so its rim does not count.
        if (weight > 0.01f && NearRim(uv[lens])) (*rim)[pixel] = true;
      }
      // Only the first lens is mirrored, within its own 0..1 width, and only after the rim check,
      // which looks at the unmirrored coordinate.
      if (mirror) uv[0].x = 1 - uv[0].x;
      const glm::vec3 mixed = colour(0, uv[0]) * alpha + colour(1, uv[1]) * (1 - alpha);
      for (int c = 0; c < 3; c++) {
        // The planar colour matrix can leave 0..255; without the clamp the cast to a byte would
        // wrap.
        out[pixel * 4 + size_t(c)] = uint8_t(std::lround(std::min(std::max(mixed[c], 0.0f), 255.0f)));
      }
      out[pixel * 4 + 3] = 255;
    }
  }
  return out;
}

TEST(DoubleFishEyeStitchObjectTest, PanoramaMatchesThePerPixelEvaluation) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    bool twoTextures;
    uint32_t blend;
    bool narrowing, mirror, stabilized;
  };
  // The fourth case leaves narrowing off on two textures, where the reference narrows all the
  // same; the last is the only one with a turn.
  const Case cases[] = {
      {false, 10, false, false, false}, {false, 20, true, false, false}, {false, 10, false, true, false},
      {true, 20, false, false, false},  {true, 10, false, true, false},   {false, 10, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "two " << c.twoTextures << " blend " << c.blend << " narrowing " << c.narrowing
                                    << " mirror " << c.mirror << " stabilized " << c.stabilized);
    FisheyeRenderParams params;
    params.fisheyeModel = Model(c.blend, c.narrowing);
    params.fisheyeModel->lensFlag2 = c.mirror;
    params.imageLayout = c.twoTextures ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::HORIZONTAL_MERGED;
    auto pano = std::make_shared<DoubleFishEyeStitchObject>(params);
    if (c.stabilized) pano->SetStabilizer(std::make_shared<TurningStabilizer>());
    pano->SetStabilizerMode(c.stabilized ? 1 : 0);
    ASSERT_EQ(pano->Init(rc.context()), 0);
    EXPECT_EQ(pano->RequiredTextureCount(), c.twoTextures ? 2 : 1);
    EXPECT_EQ(pano->ShaderSetups().count("OES"), 0u);
    test::TestFrame frame = c.twoTextures ? test::MakeTestFrame(rc, {LensFrame(0, 1), LensFrame(1, 1)})
                                          : test::MakeTestFrame(rc, {LensFrame(0, 2)});
    ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 0));
    Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *pano, camera, kPanoW, kPanoH);

    std::vector<bool> rim;
    // The reference gets the very turn the stabilizer applies, or none.
    const glm::mat4 s = c.stabilized ? TurningStabilizer::turn() : glm::mat4(1.0f);
    const std::vector<uint8_t> reference = PanoramaReference(s, c.blend, c.narrowing, c.mirror, c.twoTextures, &rim);
    // At a peak of 255, 45 dB is an rms error of about 1.4 levels.
    EXPECT_GT(MaskedPsnr(drawn, reference, rim), 45.0);
    // A turn moves the lens centres away from the fixed pixels checked below.
    if (c.stabilized) continue;
    // the panorama's centre looks along -z: the first lens's centre; its
    // left edge along +z: the second lens's centre (blue tells them apart)
    const uint8_t* centre = &drawn[(size_t(kPanoH / 2) * kPanoW + kPanoW / 2) * 4];
    const uint8_t* edge = &drawn[(size_t(kPanoH / 2) * kPanoW) * 4];
    // (a mirrored first lens holds its centre pixel at column kLens - 1 - kLens / 2)
    EXPECT_NEAR(centre[0], Texel(0, c.mirror ? kLens / 2 - 1 : kLens / 2, kLens / 2, 0), 3);
    // Holds for the mirrored case too: a mirror across the whole merged frame would take x = 0.25
    // to 0.75, the second lens's centre, and read about 210 here.
    EXPECT_NEAR(centre[2], 40, 1);
    EXPECT_NEAR(edge[2], 210, 1);
  }
}

// The same comparison with the reference's colour lookup swapped for one that reads the frame's
// own planes, so geometry and seam weights stay those of the RGB test.
TEST(DoubleFishEyeStitchObjectTest, PlanarFramesMatchTheirColourConversion) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  for (AVPixelFormat format : {AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P}) {
    SCOPED_TRACE(format);
    FisheyeRenderParams params;
    params.fisheyeModel = Model(10, false);
    auto pano = std::make_shared<DoubleFishEyeStitchObject>(params);
    pano->SetStabilizerMode(0);
    ASSERT_EQ(pano->Init(rc.context()), 0);
    const std::shared_ptr<AVFrame> planar = PlanarFrame(int(format));
    test::TestFrame frame = test::MakeTestFrame(rc, {planar});
    ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 0));
    EXPECT_EQ(pano->GetTextureFormat(), AV_PIX_FMT_NV12 == format ? "NV12" : "YUV");
    Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *pano, camera, kPanoW, kPanoH);

    // Matrix and chroma offset come from the uploaded frame itself, so both sides convert alike
    // and the comparison judges plane sampling, geometry and blending.
    const glm::mat4 m = frame.frames[0]->GetTextureMatrix();
    const float offset = frame.frames[0]->GetFormatParam();
    const bool nv12 = AV_PIX_FMT_NV12 == format;
    // Rebuilds a pixel from the planes at one shared normalized position: lens 1 at uv.x = 0.5
    // reads x = 0.75 in luma and chroma alike, though the chroma planes have half the size each
    // way.
    auto colour = [&](int lens, const glm::vec2& uv) {
      const float x = (lens + uv.x) / 2.0f;  // the merged frame
      const float y = PlaneSample(planar.get(), 0, 2 * kLens, kLens, 1, 0, x, uv.y);
      const float cb = PlaneSample(planar.get(), 1, kLens, kLens / 2, nv12 ? 2 : 1, 0, x, uv.y);
      // NV12 interleaves both chroma samples in plane 1, two bytes a step with Cr one byte in;
      // YUV420P keeps Cr in a plane of its own.
      const float cr = nv12 ? PlaneSample(planar.get(), 1, kLens, kLens / 2, 2, 1, x, uv.y)
                            : PlaneSample(planar.get(), 2, kLens, kLens / 2, 1, 0, x, uv.y);
      // Only chroma is centred by the offset; the fourth component of 1 brings in the matrix's
      // constant column. The factor 255 scales to LensColour's range.
      return glm::vec3(m * glm::vec4(y, cb - offset, cr - offset, 1.0f)) * 255.0f;
    };
    std::vector<bool> rim;
    // The arguments must repeat the model above: a 10-degree blend, no narrowing, no mirror, one
    // merged frame, no turn.
    const std::vector<uint8_t> reference = PanoramaReference(glm::mat4(1.0f), 10, false, false, false, &rim, colour);
    // per-vertex lens coordinates against per-pixel ones, as for RGB; the
    // panorama's centre (first lens, off the seam) within 2 of the matrix
    EXPECT_GT(MaskedPsnr(drawn, reference, rim), 45.0);
    const size_t centre = (size_t(kPanoH / 2) * kPanoW + kPanoW / 2) * 4;
    for (int c = 0; c < 3; c++) EXPECT_NEAR(drawn[centre + size_t(c)], reference[centre + size_t(c)], 2) << c;
  }
}

}  // namespace
}  // namespace zetrender
