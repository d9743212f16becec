// The two-lens sphere drawn by a perspective camera against a per-pixel
// ray reference: each output pixel's ray through the lens model into the
// CPU image, mixed by the seam weight. One frame of both lenses and one
// texture per lens; the stabilizer's turn; the per-vertex object without
// sweep or stabilization draws like the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/RawDataBuffer.h"
#include "Stabilization/RawData.h"
#include "Stabilization/SequenceStabilizer.h"

namespace zetrender {
namespace {

using test::RenderContext;

using namespace test::two_lens;

const int kOut = 80;  // drawn view side

// The view through `vs` (projection x view x stabilization) ray by ray,
// GL's bottom row first; `rim` marks pixels near a lens circle's edge.
std::vector<uint8_t> RayReference(const glm::mat4& vs, uint32_t blend, bool narrowing, std::vector<bool>* rim) {
  const glm::mat4 inverse = glm::inverse(vs);
  std::vector<uint8_t> out(size_t(kOut) * kOut * 4);
  rim->assign(size_t(kOut) * kOut, false);
  for (int py = 0; py < kOut; py++) {
    for (int px = 0; px < kOut; px++) {
      const glm::vec4 far = inverse * glm::vec4((px + 0.5f) / kOut * 2 - 1, (py + 0.5f) / kOut * 2 - 1, 1.0f, 1.0f);
      const glm::vec3 d = glm::normalize(glm::vec3(far) / far.w);
      const float alpha = DoubleFisheyeLensWeight(d, float(blend), narrowing);
      glm::vec2 uv[2];
      for (int lens = 0; lens < 2; lens++) {
        uv[lens] = LensTextureCoordinate(lens, d);
        const float weight = 0 == lens ? alpha : 1 - alpha;
        if (weight > 0.01f && NearRim(uv[lens])) (*rim)[size_t(py) * kOut + px] = true;
      }
      for (int c = 0; c < 3; c++) {
        const float v = Sample(0, uv[0], c) * alpha + Sample(1, uv[1], c) * (1 - alpha);
        out[(size_t(py) * kOut + px) * 4 + c] = uint8_t(std::lround(v));
      }
      out[(size_t(py) * kOut + px) * 4 + 3] = 255;
    }
  }
  return out;
}

TEST(DoubleFisheyeRenderObjectTest, ViewsMatchTheRayReference) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    bool twoTextures;
    uint32_t blend;
    bool narrowing;
    glm::vec3 axis;  // the camera turns about it by `angle` degrees
    float angle;
    bool stabilized;
  };
  const Case cases[] = {
      {false, 10, false, {0, 1, 0}, 0.0f, false},    // first lens's centre
      {false, 10, false, {0, 1, 0}, 180.0f, false},  // second lens's centre
      {false, 20, false, {0, 1, 0}, 90.0f, false},   // the seam
      {false, 20, true, {1, 0, 0}, -60.0f, false},   // towards the bottom pole, narrowed seam
      {false, 20, false, {1, 0, 0}, -60.0f, false},  // the same, wedges
      {true, 10, false, {0, 1, 0}, 90.0f, false},    // one texture per lens
      {false, 10, false, {0, 1, 0}, 45.0f, true},    // the stabilizer turns the sphere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "two " << c.twoTextures << " blend " << c.blend << " narrowing " << c.narrowing
                                    << " angle " << c.angle << " stabilized " << c.stabilized);
    FisheyeRenderParams params;
    params.fisheyeModel = Model(c.blend, c.narrowing);
    params.imageLayout = c.twoTextures ? ImageLayout::RESPECTIVE_2_IMAGES : ImageLayout::HORIZONTAL_MERGED;
    auto sphere = std::make_shared<DoubleFisheyeRenderObject>(params);
    if (c.stabilized) {
      sphere->SetStabilizer(std::make_shared<TurningStabilizer>());
      sphere->SetStabilizerMode(1);
    } else {
      sphere->SetStabilizerMode(0);
    }
    ASSERT_EQ(sphere->Init(rc.context()), 0);
    test::TestFrame frame = c.twoTextures ? test::MakeTestFrame(rc, {LensFrame(0, 1), LensFrame(1, 1)})
                                          : test::MakeTestFrame(rc, {LensFrame(0, 2)});
    ASSERT_TRUE(sphere->UpdateMediaTextures(frame.data(), 0));

    Oryol::PerspectiveCamera camera(glm::radians(90.0f), 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
    camera.ResetTransform(glm::rotate(glm::mat4(1.0f), glm::radians(c.angle), c.axis));
    camera.UpdateMatrix();
    const std::vector<uint8_t> drawn = DrawSeenBy(rc, *sphere, camera, kOut, kOut);

    const glm::mat4 stabilization = c.stabilized ? TurningStabilizer::turn() : glm::mat4(1.0f);
    EXPECT_EQ(sphere->GetStabilizationMatrix(), stabilization);
    const glm::mat4 vs = camera.ProjectionMatrix() * glm::inverse(camera.GetWorldMatrix()) * stabilization;
    std::vector<bool> rim;
    const std::vector<uint8_t> reference = RayReference(vs, c.blend, c.narrowing, &rim);
    // per-vertex lens coordinates against per-pixel rays: above 60 dB here;
    // a seam rule off by one case falls to about 44
    EXPECT_GT(MaskedPsnr(drawn, reference, rim), 50.0);
    // the view centre: its own lens's blue alone, off the seam
    const uint8_t* centre = &drawn[(size_t(kOut / 2) * kOut + kOut / 2) * 4];
    if (!c.stabilized && 0.0f == c.angle) EXPECT_NEAR(centre[2], 40, 2);
    if (!c.stabilized && 180.0f == c.angle) EXPECT_NEAR(centre[2], 210, 2);
  }
}

// A stabilizer the test turns and versions by hand.
class SwitchedStabilizer : public Stabilizer {
 public:
  bool LoadData() override { return true; }
  bool ReloadData() override { return true; }
  glm::mat4 GetStabilizerMatrix(double) override { return m; }
  glm::quat GetStabilizerQuaternion(double) override { return glm::quat_cast(m); }
  glm::quat GetFilteredQuaternion(double) override { return glm::quat_cast(m); }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double) override { return m; }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return kFreeFootage; }
  bool CheckUpdated(int known, int& current) override {
    current = version;
    return known != version;
  }
  glm::mat4 m{1.0f};
  int version = 1;
};

// A stabilizer change with no new frame (the stabilization type changed
// while paused) is drawn at the next draw.
TEST(DoubleFisheyeRenderObjectTest, StabilizerChangeWithoutANewFrameIsDrawnNext) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  FisheyeRenderParams params;
  params.fisheyeModel = Model(10, false);
  auto sphere = std::make_shared<DoubleFisheyeRenderObject>(params);
  auto stabilizer = std::make_shared<SwitchedStabilizer>();
  sphere->SetStabilizer(stabilizer);
  sphere->SetStabilizerMode(1);
  ASSERT_EQ(sphere->Init(rc.context()), 0);
  test::TestFrame frame = test::MakeTestFrame(rc, {LensFrame(0, 2)});
  ASSERT_TRUE(sphere->UpdateMediaTextures(frame.data(), 0));
  Oryol::PerspectiveCamera camera(glm::radians(90.0f), 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  camera.UpdateMatrix();
  const std::vector<uint8_t> first = DrawSeenBy(rc, *sphere, camera, kOut, kOut);
  EXPECT_EQ(sphere->GetStabilizationMatrix(), glm::mat4(1.0f));

  // the new version and matrix, still no frame
  stabilizer->m = TurningStabilizer::turn();
  stabilizer->version = 2;
  const std::vector<uint8_t> turned = DrawSeenBy(rc, *sphere, camera, kOut, kOut);
  EXPECT_EQ(sphere->GetStabilizationMatrix(), TurningStabilizer::turn());
  std::vector<bool> rim;
  const glm::mat4 vs = camera.ProjectionMatrix() * glm::inverse(camera.GetWorldMatrix()) * TurningStabilizer::turn();
  EXPECT_GT(MaskedPsnr(turned, RayReference(vs, 10, false, &rim), rim), 50.0);
  EXPECT_NE(turned, first);
}

// A level, still camera: one rotation at every time.
std::shared_ptr<SequenceStabilizer> StillStabilizer() {
  std::vector<RawGyroItem> items(400);
  for (int i = 0; i < 400; ++i) items[size_t(i)] = RawGyroItem{1000 + 2 * i, {0, 0, 0}, {0, 0, -9.81}};
  auto gyro = std::make_shared<FixedGyroRawData>(kor::Stabilizer::KOR_TUMI2_GYRO, 1000,
                                                 std::make_shared<MemoryBuffer<RawGyroItem>>(items));
  auto stabilizer = std::make_shared<SequenceStabilizer>(gyro, kStill, kor::Stabilizer::KOR_AKF_FILTER);
  EXPECT_TRUE(stabilizer->LoadData());
  return stabilizer;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(DoubleFisheyeRenderObjectTest, DynamicObjectWithoutSweepDrawsLikeTheStaticOne) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  FisheyeRenderParams params;
  params.fisheyeModel = Model(10, true);
  auto plain = std::make_shared<DoubleFisheyeRenderObject>(params);
  auto dynamic = std::make_shared<DynamicVertexDoubleFisheyeRenderObject>(params);
  plain->SetStabilizerMode(0);
  dynamic->SetStabilizerMode(0);
  ASSERT_EQ(plain->Init(rc.context()), 0);
  ASSERT_EQ(dynamic->Init(rc.context()), 0);
  test::TestFrame frame = test::MakeTestFrame(rc, {LensFrame(0, 2)});
  ASSERT_TRUE(plain->UpdateMediaTextures(frame.data(), 0));
  ASSERT_TRUE(dynamic->UpdateMediaTextures(frame.data(), 0));
  const uint32_t fullMesh = 6u * 100u * 50u;

  Oryol::PerspectiveCamera camera(glm::radians(90.0f), 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  camera.ResetTransform(glm::rotate(glm::mat4(1.0f), glm::radians(80.0f), glm::vec3(0, 1, 0)));
  camera.UpdateMatrix();
  const std::vector<uint8_t> expected = DrawSeenBy(rc, *plain, camera, kOut, kOut);

  // stabilization off: the full mesh unturned from the first frame on
  EXPECT_LE(MaxDiff(DrawSeenBy(rc, *dynamic, camera, kOut, kOut), expected), 1);
  EXPECT_EQ(dynamic->GetDrawIndexCount(), fullMesh);

  // a stabilizer without sweep: culled to the view, each vertex turned
  // like the plain object's whole sphere (the level camera's gravity turn)
  const std::shared_ptr<SequenceStabilizer> stabilizer = StillStabilizer();
  plain->SetStabilizer(stabilizer);
  plain->SetStabilizerMode(1);
  ASSERT_TRUE(plain->UpdateMediaTextures(frame.data(), 40));
  const std::vector<uint8_t> stabilized = DrawSeenBy(rc, *plain, camera, kOut, kOut);
  EXPECT_GT(MaxDiff(stabilized, expected), 50);  // the turn shows
  dynamic->SetStabilizer(stabilizer);
  dynamic->SetStabilizerMode(1);
  ASSERT_TRUE(dynamic->UpdateMediaTextures(frame.data(), 40));
  EXPECT_LE(MaxDiff(DrawSeenBy(rc, *dynamic, camera, kOut, kOut), stabilized), 1);
  EXPECT_GT(dynamic->GetDrawIndexCount(), 0u);
  EXPECT_LT(dynamic->GetDrawIndexCount(), fullMesh / 2);

  // nothing new (same frame, stabilizer data and view): nothing recomputed;
  // a field of view 1e-3 wider is a new view
  const glm::mat4 viewModel = glm::inverse(camera.GetWorldMatrix()) * dynamic->GetWorldMatrix();
  auto update = [&] {  // a frame apart: buffers take one update a frame
    rc.gfx()->CommitFrame();
    return dynamic->UpdateDynamicDoubleFisheyeSphere(stabilizer.get(), 40, viewModel, &camera, false);
  };
  int settled = 0;
  while (settled < 3 && update()) settled++;
  EXPECT_LT(settled, 3);
  EXPECT_FALSE(update());
  camera.SetFov(camera.GetFov() + 1e-3f);
  EXPECT_TRUE(update());
  EXPECT_FALSE(update());
  camera.SetFov(camera.GetFov() - 1e-3f);

  // switched off again: back to the full mesh
  dynamic->SetStabilizerMode(0);
  EXPECT_LE(MaxDiff(DrawSeenBy(rc, *dynamic, camera, kOut, kOut), expected), 1);
  EXPECT_EQ(dynamic->GetDrawIndexCount(), fullMesh);
}

}  // namespace
}  // namespace zetrender
