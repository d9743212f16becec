// The equirectangular objects on a GL context: the plane's re-oriented
// panorama and the Mercator rows against a per-pixel CPU evaluation of
// their look-up (bilinear as GL samples), the sphere seen by a perspective
// camera against traced rays, and the grids 16-bit indices cannot hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <glm/gtc/matrix_transform.hpp>

#include "Base/MediaTexture.h"
#include "Engine/Base/Camera.h"
#include "RenderObject/EquiRenderObjects.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::Bilinear;
using test::DirectionToEqui;
using test::FixedStabilizer;
using test::RenderContext;

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 128, kH = 64;

// A smooth panorama: red by longitude, green by latitude, blue a slow wave.
std::shared_ptr<AVFrame> Panorama(int w, int h) {
  auto f = kor::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < h; y++) {
    uint8_t* row = f->data[0] + y * f->linesize[0];
    for (int x = 0; x < w; x++) {
      row[4 * x + 0] = uint8_t(std::lround(255.0 * x / (w - 1)));
      row[4 * x + 1] = uint8_t(std::lround(255.0 * y / (h - 1)));
      row[4 * x + 2] = uint8_t(std::lround(127.5 + 127.5 * std::sin(2 * kPi * x / w) * std::cos(kPi * y / h)));
      row[4 * x + 3] = 255;
    }
  }
  return f;
}

// Compares a w x h read-back with a per-pixel reference; `reference`
// returns false for pixels too close to a pole or the seam to judge.
void ExpectLikeReference(const std::vector<uint8_t>& drawn, int w, int h, int tolerance,
                         const std::function<bool(int x, int y, glm::dvec3* rgb)>& reference) {
  int worst = 0, judged = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      glm::dvec3 rgb;
      if (!reference(x, y, &rgb)) continue;
      judged++;
      for (int c = 0; c < 3; c++) {
        worst = std::max(worst, std::abs(int(drawn[(size_t(y) * w + x) * 4 + c]) - int(std::lround(rgb[c]))));
      }
    }
  }
  EXPECT_GT(judged, w * h / 2);
  EXPECT_LE(worst, tolerance);
}

// The plane objects' look-up: output pixel (x, y) of the read-back (row 0
// at the bottom), its polar angle from `polar(v)`, turned by `m`.
bool PlaneLookup(const AVFrame* in, const glm::dmat4& m, int x, int y, int w, int h,
                 const std::function<double(double)>& polar, glm::dvec3* rgb) {
  const double u = (x + 0.5) / w, v = (y + 0.5) / h;
  const double phi = polar(v), theta = u * 2 * kPi;
  const glm::dvec4 d = m * glm::dvec4(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta), 1);
  const glm::dvec2 t = DirectionToEqui(glm::dvec3(d));
  // near the poles and the seam float and double disagree on the azimuth
  if (t.y < 0.03 || t.y > 0.97 || t.x < 1.5 / in->width || t.x > 1 - 1.5 / in->width) return false;
  *rgb = Bilinear(in, t.x, t.y);
  return true;
}

glm::mat4 Turn(float degrees, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::normalize(axis));
}

struct Drawn {
  std::vector<uint8_t> rgba;
};

// Binds the panorama (as a video frame) and draws the object.
std::vector<uint8_t> Draw(RenderContext& rc, TextureRenderObject& object, const std::shared_ptr<AVFrame>& in, int w,
                          int h, Oryol::Camera* camera = nullptr) {
  auto frame = test::MakeTestFrame(rc, {in});
  frame.group->GetTextureList()[0]->SetImageSourceFlag(false);
  EXPECT_TRUE(object.UpdateMediaTextures(frame.data(), 0));
  return test::DrawAndRead(rc, object, w, h, camera);
}

EquiRenderParams Params(int32_t slices = 100, uint8_t stacks = 50) {
  EquiRenderParams p;
  p.sliceCount = slices;
  p.stackCount = stacks;
  p.inputEquiType = 0;
  p.maxVerticalAngle = 1.0471976f;
  return p;
}

TEST(EquiRenderObjectTest, PlaneWithoutTurnShowsTheInputUpright) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto plane = std::make_shared<EquiPlaneRenderObject>(Params(), "EquiPlaneRenderObject");
  ASSERT_EQ(plane->Init(rc.context()), 0);
  plane->SetStabilizerMode(1);  // no stabilizer: no turn either
  auto in = Panorama(kW, kH);
  const std::vector<uint8_t> drawn = Draw(rc, *plane, in, kW, kH);
  // the grid's top row shows the frame's first row: read-back row y (from
  // the bottom) is the frame's row h - 1 - y
  int worst = 0;
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW * 4; x++) {
      const int frameRow = kH - 1 - y;
      worst = std::max(worst, std::abs(int(drawn[size_t(y) * kW * 4 + x]) - int(in->data[0][frameRow * in->linesize[0] + x])));
    }
  }
  EXPECT_LE(worst, 1);
}

TEST(EquiRenderObjectTest, PlaneTurnsItsLookUpByOrientationAndStabilizer) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto plane = std::make_shared<EquiPlaneRenderObject>(Params(), "EquiPlaneRenderObject");
  ASSERT_EQ(plane->Init(rc.context()), 0);
  const glm::mat4 orientation = Turn(35, {0.3f, 1, 0.2f});
  const glm::mat4 stabilizer = Turn(-20, {1, 0, 0.5f});
  plane->SetOrientationMatrix(orientation);
  plane->SetStabilizer(std::make_shared<FixedStabilizer>(stabilizer));
  plane->SetStabilizerMode(1);
  auto in = Panorama(kW, kH);
  const std::vector<uint8_t> drawn = Draw(rc, *plane, in, kW, kH);
  const glm::dmat4 lookup = glm::dmat4(glm::inverse(orientation)) * glm::dmat4(stabilizer);
  ExpectLikeReference(drawn, kW, kH, 2, [&](int x, int y, glm::dvec3* rgb) {
    return PlaneLookup(in.get(), lookup, x, y, kW, kH, [](double v) { return (1 - v) * kPi; }, rgb);
  });
}

TEST(EquiRenderObjectTest, MercatorRowsLieAtGudermannianLatitudes) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto in = Panorama(kW, kH);
  struct Case {
    float maxVerticalAngle;
    double extent;  // ln(1 / cos a + tan a)
  };
  for (const Case& c : {Case{1.0471976f, 1.3169580}, Case{0.0f, 0.0}, Case{0.5f, 0.5222381}}) {
    SCOPED_TRACE(c.maxVerticalAngle);
    EquiRenderParams params = Params();
    params.maxVerticalAngle = c.maxVerticalAngle;
    auto mercator = std::make_shared<MercatorPlaneRenderObject>(params, "MercatorPlaneRenderObject");
    EXPECT_NEAR(mercator->GetMercatorExtent(), c.extent, 1e-6);
    ASSERT_EQ(mercator->Init(rc.context()), 0);
    const glm::mat4 orientation = Turn(30, {0, 1, 0});
    mercator->SetOrientationMatrix(orientation);
    // the stabilizer plays no part in the Mercator rows
    mercator->SetStabilizer(std::make_shared<FixedStabilizer>(Turn(40, {1, 0, 0})));
    mercator->SetStabilizerMode(1);
    const std::vector<uint8_t> drawn = Draw(rc, *mercator, in, kW, kH);
    const glm::dmat4 lookup = glm::inverse(glm::dmat4(orientation));
    ExpectLikeReference(drawn, kW, kH, 2, [&](int x, int y, glm::dvec3* rgb) {
      return PlaneLookup(in.get(), lookup, x, y, kW, kH,
                         [&](double v) { return kPi / 2 - std::atan(std::sinh((v - 0.5) * 2 * c.extent)); }, rgb);
    });
  }
}

TEST(EquiRenderObjectTest, MercatorBandIsClampedShortOfThePoles) {
  for (float a : {1.5707964f, 2.0f, -1.6f}) {
    SCOPED_TRACE(a);
    EquiRenderParams params = Params();
    params.maxVerticalAngle = a;
    testing::internal::CaptureStderr();
    MercatorPlaneRenderObject mercator(params, "MercatorPlaneRenderObject");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("maxVerticalAngle"), std::string::npos) << log;
    // ln(1 / cos a + tan a) at 89.9 degrees
    EXPECT_NEAR(mercator.GetMercatorExtent(), std::copysign(7.043959, a), 1e-3);
    EXPECT_NEAR(std::fabs(mercator.GetParams().maxVerticalAngle), kMaxMercatorAngle, 1e-7);
  }
}

// The sphere from inside: each pixel's ray through the perspective camera
// (looking down -z, field of view `fov` vertically) into the panorama.
bool SphereRay(const AVFrame* in, const glm::dmat3& turn, double fov, int x, int y, int w, int h, glm::dvec3* rgb) {
  const double top = std::tan(fov / 2);
  const glm::dvec3 ray = turn * glm::dvec3((2 * (x + 0.5) / w - 1) * top * w / h, (2 * (y + 0.5) / h - 1) * top, -1);
  const glm::dvec2 t = DirectionToEqui(glm::normalize(ray));
  if (t.y < 0.05 || t.y > 0.95) return false;  // poles masked
  *rgb = Bilinear(in, t.x, t.y);
  return true;
}

TEST(EquiRenderObjectTest, SphereSeenFromInsideMatchesTracedRays) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto sphere = std::make_shared<EquiSphereRenderObject>(Params(), "EquiSphereRenderObject");
  ASSERT_EQ(sphere->Init(rc.context()), 0);
  const glm::mat4 orientation = Turn(25, {0, 1, 0.4f});
  sphere->SetOrientationMatrix(orientation);
  auto in = Panorama(512, 256);
  const int w = 160, h = 120;
  const float fov = 1.2f;
  for (float yaw : {0.0f, 2.0f}) {
    SCOPED_TRACE(yaw);
    Oryol::PerspectiveCamera camera(fov, float(w) / h, 0.1f, 100.0f, "camera", glm::vec3(0, 1, 0));
    camera.RotateY(yaw);
    const std::vector<uint8_t> drawn = Draw(rc, *sphere, in, w, h, &camera);
    // the object's vertices are turned by the orientation: a ray meets the
    // panorama where the inverse turn takes it
    const glm::dmat3 turn = glm::dmat3(glm::inverse(orientation)) * glm::dmat3(glm::rotate(glm::mat4(1.0f), yaw, glm::vec3(0, 1, 0)));
    std::vector<uint8_t> reference = drawn, masked = drawn;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        glm::dvec3 rgb;
        uint8_t* r = &reference[(size_t(y) * w + x) * 4];
        if (!SphereRay(in.get(), turn, fov, x, y, w, h, &rgb)) continue;  // left as drawn
        for (int c = 0; c < 3; c++) r[c] = uint8_t(std::lround(rgb[c]));
      }
    }
    EXPECT_GT(test::Psnr(drawn, reference), 32.0);
  }
}

TEST(EquiRenderObjectTest, HalfSphereInputCoversTheMinusZHalfOnly) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  EquiRenderParams params = Params();
  params.inputEquiType = 1;
  auto sphere = std::make_shared<EquiSphereRenderObject>(params, "EquiSphereRenderObject");
  ASSERT_EQ(sphere->Init(rc.context()), 0);
  auto in = Panorama(128, 128);
  const int w = 64, h = 64;
  Oryol::PerspectiveCamera front(1.0f, 1.0f, 0.1f, 100.0f, "front", glm::vec3(0, 1, 0));
  const std::vector<uint8_t> ahead = Draw(rc, *sphere, in, w, h, &front);
  // the image's centre straight ahead (-z)
  const uint8_t* centre = &ahead[(size_t(h / 2) * w + w / 2) * 4];
  const glm::dvec3 expected = Bilinear(in.get(), 0.5 + 0.5 / w, 0.5 - 0.5 / h);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(centre[c], expected[c], 4) << c;
  // behind (+z) only the cleared pass
  Oryol::PerspectiveCamera back(1.0f, 1.0f, 0.1f, 100.0f, "back", glm::vec3(0, 1, 0));
  back.RotateY(3.1415927f);
  const std::vector<uint8_t> behind = Draw(rc, *sphere, in, w, h, &back);
  int cleared = 0;
  for (size_t i = 0; i < behind.size(); i += 4) {
    cleared += 255 == behind[i] && 0 == behind[i + 1] && 255 == behind[i + 2];
  }
  EXPECT_EQ(cleared, w * h);
}

TEST(EquiRenderObjectTest, GridsPast16BitIndicesAreRefused) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  auto in = Panorama(16, 8);
  std::vector<std::shared_ptr<EquiGridRenderObject>> objects = {
      std::make_shared<EquiSphereRenderObject>(Params(300, 255), "sphere"),
      std::make_shared<EquiPlaneRenderObject>(Params(300, 255), "plane"),
      std::make_shared<MercatorPlaneRenderObject>(Params(0, 50), "mercator")};
  for (const auto& object : objects) {
    SCOPED_TRACE(object->GetName());
    testing::internal::CaptureStderr();
    EXPECT_NE(object->Init(rc.context()), 0);
    auto frame = test::MakeTestFrame(rc, {in});
    EXPECT_FALSE(object->UpdateMediaTextures(frame.data(), 0));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot be drawn with 16-bit indices"), std::string::npos) << log;
    EXPECT_FALSE(object->GetDrawState().Mesh[0].IsValid());
    EXPECT_TRUE(object->GetPipelineGroup().empty());
  }
  // the largest grid that fits is drawn
  auto fits = std::make_shared<EquiPlaneRenderObject>(Params(255, 255), "fits");
  EXPECT_EQ(fits->Init(rc.context()), 0);
}

}  // namespace
}  // namespace zetrender
