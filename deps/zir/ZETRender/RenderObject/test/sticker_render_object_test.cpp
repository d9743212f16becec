// Stickers: the placement rotation's cases, the plane sticker drawn into an
// equirectangular pass against a per-pixel evaluation of its look-up, the
// sphere patch seen from inside, and the picture's texture replaced, kept
// or missing.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/SphericalRenderObject.h"
#include "RenderObject/StickerRenderObject.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/ImageAsset.h"

namespace zetrender {
namespace {

using test::RenderContext;

constexpr double kPi = 3.14159265358979323846;

void ExpectMatrix(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-6) << c << " " << r;
}

glm::mat4 Diagonal(float x, float y, float z) { return glm::scale(glm::mat4(1.0f), glm::vec3(x, y, z)); }

TEST(StickerPlacementTest, CarriesTheNadirOntoTheDirection) {
  struct Case {
    glm::vec3 direction;
    bool shortestArc;
    glm::mat4 expected;
  };
  // Straight up and straight down leave the yaw undetermined, because x and z are both zero.
  // Without the shortest arc the sign of the zero in z then decides: +0 gives a half turn and -0
  // none, so the signs in this table matter.
  const Case cases[] = {
      {{0.0f, -1.0f, +0.0f}, true, glm::mat4(1.0f)},
      {{0.0f, -1.0f, +0.0f}, false, Diagonal(-1, 1, -1)},  // yaw -pi: a half turn
      {{0.0f, -1.0f, -0.0f}, false, glm::mat4(1.0f)},
      {{0.0f, 1.0f, 0.0f}, true, Diagonal(1, -1, -1)},  // half turn about +x
      {{0.0f, 1.0f, 0.0f}, false, Diagonal(-1, -1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z << " " << c.shortestArc);
    ExpectMatrix(StickerPlacementRotation(c.direction, c.shortestArc), c.expected);
  }
  // For a general direction only the landing point of the nadir is checked. The two modes may
  // differ in their turn about the direction itself, which this comparison does not see.
  for (const glm::vec3 d : {glm::vec3(1, 0, 0), glm::vec3(0.3f, 0.5f, -0.8f), glm::vec3(-0.2f, -0.9f, 0.4f)}) {
    for (bool shortest : {true, false}) {
      const glm::vec3 n = glm::normalize(d);
      const glm::vec4 moved = StickerPlacementRotation(n, shortest) * glm::vec4(0, -1, 0, 0);
      EXPECT_NEAR(glm::length(glm::vec3(moved) - n), 0.0f, 1e-6f) << shortest;
    }
  }
}

// A w x h opaque picture with smooth colours, as PNG bytes; `bgr` keeps it.
std::shared_ptr<ImageAsset> Picture(int w, int h, cv::Mat* bgr) {
  bgr->create(h, w, CV_8UC3);
  // The colour steps are small enough not to wrap a byte at the sizes used here: at 16 x 16 the
  // largest values are blue 160, green 210 and red 200. OpenCV stores them in blue, green, red
  // order.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      bgr->at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(40 + 8 * y), uint8_t(30 + 6 * (x + y)), uint8_t(20 + 12 * x));
  std::vector<uint8_t> png;
  // PNG is lossless, so the matrix kept by the caller holds exactly the pixels that the sticker
  // decodes.
  cv::imencode(".png", *bgr, png);
  return std::make_shared<ImageAsset>(std::move(png));
}

// GL's bilinear filter with clamped edges on a BGR picture, as RGB; t = 0
// the picture's first row.
glm::dvec3 Bilinear(const cv::Mat& bgr, double s, double t) {
  const double x = s * bgr.cols - 0.5, y = t * bgr.rows - 0.5;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int xi, int yi) {
    // OpenCV addresses by row and then column, so y comes first; the channels are reversed on
    // return to match the RGBA read-back.
    const cv::Vec3b p = bgr.at<cv::Vec3b>(std::min(std::max(yi, 0), bgr.rows - 1), std::min(std::max(xi, 0), bgr.cols - 1));
    return glm::dvec3(p[2], p[1], p[0]);
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(StickerRenderObjectTest, PlaneStickerLandsInTheEquirectangularOutput) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  cv::Mat bgr;
  auto image = Picture(16, 12, &bgr);
  const int w = 200, h = 100;
  const glm::vec3 direction = glm::normalize(glm::vec3(0.8f, -0.4f, -0.5f));
  for (uint8_t mirror : {0, 1}) {
    SCOPED_TRACE(int(mirror));
    StickerInfo info;
    info.size = 1.0f;
    info.direction = direction;
    info.image = image;
    info.rotation = 0.4f;
    info.mirror = mirror;
    info.useShortestArc = true;
    // The third argument selects the shape: 0 draws the plane sticker into an equirectangular
    // output, 1 in the next test the patch on the sphere.
    auto sticker = std::make_shared<StickerRenderObject>(1.0f, info, 0, "sticker3");
    ASSERT_EQ(sticker->Init(rc.context()), 0);
    const std::vector<uint8_t> drawn = test::DrawAndRead(rc, *sticker, w, h);

    // Read from the right, a sticker point is mirrored in its own frame, spun about y and then
    // carried onto the direction. The order matters: mirroring after the spin would reverse its
    // sense. The inverse takes an output direction back to the sticker.
    glm::dmat4 r = glm::dmat4(StickerPlacementRotation(direction, true)) * glm::dmat4(YRotationMatrix(0.4f));
    if (mirror) r = r * glm::dmat4(Diagonal(-1, 1, 1));
    const glm::dmat4 toSticker = glm::inverse(r);
    int inside = 0, worst = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // the read-back's bottom row is the nadir
        const double phi = kPi * (1.0 - (y + 0.5) / h), theta = 2 * kPi * (x + 0.5) / w + kPi / 2;
        const glm::dvec4 q = toSticker * glm::dvec4(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta), 1);
        // Both angles are measured from the y axis, so the sticker's centre at (0, -1, 0) has
        // angle pi. A point a little along +x, at angle pi - 0.1, gets s = 0.6.
        double au = std::atan2(q.x, q.y), av = std::atan2(q.z, q.y);
        // atan2 jumps from pi to -pi exactly at the sticker's centre; lifting the negative half
        // makes the angle continuous across the picture.
        if (au < 0) au += 2 * kPi;
        if (av < 0) av += 2 * kPi;
        // The divisor 1.0 is info.size, the angle in radians that the picture spans.
        const double s = 0.5 + (kPi - au) / 1.0, t = 0.5 + (kPi - av) / 1.0;
        const double margin = 0.04;
        const bool in = s > margin && s < 1 - margin && t > margin && t < 1 - margin;
        const bool out = s < -margin || s > 1 + margin || t < -margin || t > 1 + margin;
        // A pixel near the border could fall on either side through rounding, so a band of 0.04 on
        // both sides of the edge is left out.
        if (!in && !out) continue;
        // Outside the sticker the pass must still show the magenta that DrawAndRead clears to.
        const glm::dvec3 expected = in ? Bilinear(bgr, s, t) : glm::dvec3(255, 0, 255);
        inside += in;
        const uint8_t* p = &drawn[(size_t(y) * w + x) * 4];
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(int(p[c]) - int(std::lround(expected[c]))));
        EXPECT_EQ(p[3], 255);  // the destination's alpha is kept
      }
    }
    // Without a minimum count, a wrong placement that leaves no pixel inside would pass unnoticed.
    EXPECT_GT(inside, 200);
    EXPECT_LE(worst, 2);
  }
}

TEST(StickerRenderObjectTest, SpherePatchFacesTheCameraAtItsDirection) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  cv::Mat bgr;
  StickerInfo info;
  info.size = 0.6f;
  info.direction = glm::vec3(0, 0, -1);
  info.image = Picture(16, 16, &bgr);
  info.useShortestArc = true;
  for (uint8_t mirror : {0, 1}) {
    SCOPED_TRACE(int(mirror));
    info.mirror = mirror;
    auto sticker = std::make_shared<StickerRenderObject>(1.0f, info, 1, "sticker1");
    ASSERT_EQ(sticker->Init(rc.context()), 0);
    const int w = 96, h = 96;
    const float fov = 0.9f;
    Oryol::PerspectiveCamera camera(fov, 1.0f, 0.1f, 10.0f, "camera", glm::vec3(0, 1, 0));
    const std::vector<uint8_t> drawn = test::DrawAndRead(rc, *sticker, w, h, &camera);
    // the rays through the camera met on the turned patch: the nadir patch
    // has u along +x and v along +z, turned onto -z by a quarter turn about +x
    const glm::dmat4 toPatch = glm::inverse(glm::dmat4(StickerPlacementRotation(info.direction, true)));
    // Half the height of the image plane at distance 1, about 0.483 for a field of view of 0.9
    // radians.
    const double top = std::tan(fov / 2);
    int inside = 0, worst = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // Rays go through pixel centres. Row 0 of the read-back is the bottom one, so small y
        // gives a ray pointing down, with no flip needed.
        const glm::dvec3 ray = glm::normalize(glm::dvec3((2 * (x + 0.5) / w - 1) * top, (2 * (y + 0.5) / h - 1) * top, -1));
        const glm::dvec3 p = glm::dvec3(toPatch * glm::dvec4(ray, 0));
        // The patch spans info.size radians about its centre, so 0.3 each way here. A point with
        // p.x = 0 gets s = 0.5, and one 0.15 radians along +x gets 0.75.
        double s = (std::asin(p.x) + info.size / 2) / info.size, t = (std::asin(p.z) + info.size / 2) / info.size;
        if (s < 0.06 || s > 0.94 || t < 0.06 || t > 0.94) continue;
        // Mirroring reverses u only. The skipped border is symmetric, so testing it before the
        // reversal makes no difference.
        if (mirror) s = 1 - s;
        const glm::dvec3 expected = Bilinear(bgr, s, t);
        const uint8_t* px = &drawn[(size_t(y) * w + x) * 4];
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(int(px[c]) - int(std::lround(expected[c]))));
        inside++;
      }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_LE(worst, 2);
  }
}

TEST(StickerRenderObjectTest, PictureTextureIsReplacedKeptOrMissing) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  cv::Mat bgr;
  StickerInfo info;
  info.size = 0.5f;
  info.image = Picture(8, 8, &bgr);
  auto sticker = std::make_shared<StickerRenderObject>(1.0f, info, 1, "sticker2");
  ASSERT_EQ(sticker->Init(rc.context()), 0);
  const Oryol::Id first = sticker->GetDrawState().FSTexture[0];
  ASSERT_TRUE(first.IsValid());
  // The id is checked against the resource state too, because an id can stay well formed after its
  // texture has been destroyed.
  EXPECT_EQ(rc.gfx()->QueryResourceInfo(first).State, Oryol::ResourceState::Valid);

  // the same picture again: a new texture, the old one freed with its label
  sticker->SetImageResource(info.image);
  rc.gfx()->CommitFrame();  // destruction is deferred to the frame's end
  const Oryol::Id second = sticker->GetDrawState().FSTexture[0];
  EXPECT_NE(second, first);
  EXPECT_NE(rc.gfx()->QueryResourceInfo(first).State, Oryol::ResourceState::Valid);
  EXPECT_EQ(rc.gfx()->QueryResourceInfo(second).State, Oryol::ResourceState::Valid);

  // null keeps the texture
  sticker->SetImageResource(nullptr);
  EXPECT_EQ(sticker->GetDrawState().FSTexture[0], second);

  // bytes that are no picture: nothing drawn
  testing::internal::CaptureStderr();
  sticker->SetImageResource(std::make_shared<ImageAsset>(std::vector<uint8_t>{1, 2, 3, 4}));
  testing::internal::GetCapturedStderr();
  // Frees the former texture, so that the next check shows the sticker let go of it rather than
  // keeping the last good picture.
  rc.gfx()->CommitFrame();
  EXPECT_NE(rc.gfx()->QueryResourceInfo(second).State, Oryol::ResourceState::Valid);
  Oryol::OrthographicCamera camera;
  EXPECT_EQ(sticker->OnRender(&camera), -1);

  // no picture at all
  StickerInfo none;
  none.size = 0.5f;
  // Init succeeds without a picture; the lack of one shows only when drawing, as the same -1 that
  // undecodable bytes give.
  auto empty = std::make_shared<StickerRenderObject>(1.0f, none, 0, "sticker4");
  ASSERT_EQ(empty->Init(rc.context()), 0);
  EXPECT_EQ(empty->OnRender(&camera), -1);
}

}  // namespace
}  // namespace zetrender
