// The two-lens sphere drawn by a perspective camera against a per-pixel
// ray reference: each output pixel's ray through the lens model into the
// CPU image, mixed by the seam weight. One frame of both lenses and one
// texture per lens; the stabilizer's turn; the programs chosen per format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Base/Camera.h"
#include "Engine/Render/RenderPassPool.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "RenderObject/test/render_test_support.h"
#include "Stabilization/Stabilizer.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace {

using test::RenderContext;

const int kLens = 96;  // lens image side, pixels
const int kOut = 80;   // drawn view side

// Lens `i` (0 or 1) of a camera whose lenses sit side by side in one
// frame (`merged`) or each in a frame of its own.
FisheyeImageModel Lens(int i, bool merged) {
  FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);
  lens.centerX = kLens / 2.0f + (merged ? kLens * i : 0);
  lens.centerY = kLens / 2.0f;
  lens.radius = kLens / 2.0f - 1.0f;
  lens.width = merged ? 2 * kLens : kLens;
  lens.height = kLens;
  lens.pitch = 0.0f;
  lens.roll = 0 == i ? 0.0f : 180.0f;
  return lens;
}

std::shared_ptr<FisheyeModel> Model(bool merged, uint32_t blend, bool narrowing) {
  auto model = std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{Lens(0, merged), Lens(1, merged)}, int32_t(blend),
                                              (3 << 8) | 13);
  model->lensFlag = narrowing;
  return model;
}

// Smooth content: red across, green down, blue tells the lenses apart.
uint8_t Texel(int lens, int x, int y, int c) {
  if (0 == c) return uint8_t(20 + 200 * x / (kLens - 1));
  if (1 == c) return uint8_t(30 + 180 * y / (kLens - 1));
  if (2 == c) return uint8_t(0 == lens ? 40 : 210);
  return 255;
}

std::shared_ptr<AVFrame> LensFrame(int firstLens, int lenses) {
  auto f = kor::NewVideoAVFrame(kLens * lenses, kLens, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < kLens; y++) {
    for (int x = 0; x < kLens * lenses; x++) {
      for (int c = 0; c < 4; c++) f->data[0][y * f->linesize[0] + 4 * x + c] = Texel(firstLens + x / kLens, x % kLens, y, c);
    }
  }
  return f;
}

// Bilinear, clamped to the lens image, texel centres at (i + 0.5) / n.
float Sample(int lens, float u, float v, int c) {
  const float x = std::min(std::max(u * kLens - 0.5f, 0.0f), float(kLens - 1));
  const float y = std::min(std::max(v * kLens - 0.5f, 0.0f), float(kLens - 1));
  const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, kLens - 1), y1 = std::min(y0 + 1, kLens - 1);
  const float fx = x - x0, fy = y - y0;
  const float top = Texel(lens, x0, y0, c) * (1 - fx) + Texel(lens, x1, y0, c) * fx;
  const float bottom = Texel(lens, x0, y1, c) * (1 - fx) + Texel(lens, x1, y1, c) * fx;
  return top * (1 - fy) + bottom * fy;
}

// The view through `vs` (projection x view x stabilization) ray by ray,
// GL's bottom row first; `rim` marks pixels near a lens circle's edge.
std::vector<uint8_t> RayReference(const glm::mat4& vs, uint32_t blend, bool narrowing, std::vector<bool>* rim) {
  const FisheyeModel model = *Model(false, blend, narrowing);
  const glm::mat4 base = DoubleFisheyeBaseRotation();
  const glm::mat4 toLens[2] = {model.imageModels[0].RotateMatrix() * base,
                               model.imageModels[1].RotateMatrix() *
                                   glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1)) * base};
  const glm::mat4 inverse = glm::inverse(vs);
  std::vector<uint8_t> out(size_t(kOut) * kOut * 4);
  rim->assign(size_t(kOut) * kOut, false);
  for (int py = 0; py < kOut; py++) {
    for (int px = 0; px < kOut; px++) {
      const glm::vec4 far = inverse * glm::vec4((px + 0.5f) / kOut * 2 - 1, (py + 0.5f) / kOut * 2 - 1, 1.0f, 1.0f);
      const glm::vec3 d = glm::normalize(glm::vec3(far) / far.w);
      const float alpha = DoubleFisheyeLensWeight(d, float(blend), narrowing);
      float uv[2][2];
      for (int lens = 0; lens < 2; lens++) {
        const glm::vec4 p = toLens[lens] * glm::vec4(d, 0.0f);
        model.ProjectToImage(size_t(lens), p.x, p.y, p.z, &uv[lens][0], &uv[lens][1]);
        // a lens that contributes near its circle's edge (rays beyond its
        // field land on the edge too)
        const float r = std::hypot(uv[lens][0] * kLens - kLens / 2.0f, uv[lens][1] * kLens - kLens / 2.0f);
        const float weight = 0 == lens ? alpha : 1 - alpha;
        if (weight > 0.01f && std::fabs(r - model.imageModels[lens].radius) < 3.0f) (*rim)[size_t(py) * kOut + px] = true;
      }
      for (int c = 0; c < 3; c++) {
        const float v = Sample(0, uv[0][0], uv[0][1], c) * alpha + Sample(1, uv[1][0], uv[1][1], c) * (1 - alpha);
        out[(size_t(py) * kOut + px) * 4 + c] = uint8_t(std::lround(v));
      }
      out[(size_t(py) * kOut + px) * 4 + 3] = 255;
    }
  }
  return out;
}

// PSNR over the pixels off the rims.
double MaskedPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>& rim) {
  std::vector<uint8_t> x, y;
  for (size_t i = 0; i < rim.size(); i++) {
    if (rim[i]) continue;
    x.insert(x.end(), a.begin() + 4 * i, a.begin() + 4 * i + 4);
    y.insert(y.end(), b.begin() + 4 * i, b.begin() + 4 * i + 4);
  }
  return test::Psnr(x, y);
}

std::vector<uint8_t> DrawWith(RenderContext& rc, Oryol::RenderObject& object, Oryol::Camera& camera) {
  Oryol::RenderPassPool pool(rc.context(), 2);
  const Oryol::PooledPass pass = pool.Obtain(kOut, kOut, true, false, Oryol::TextureWrapMode::ClampToEdge);
  rc.gfx()->BeginPass(pass.pass, Oryol::PassAction::Clear(Oryol::GfxColor(1, 0, 1, 1)));
  rc.gfx()->ApplyViewPort(0, 0, kOut, kOut);
  object.OnRender(&camera);
  rc.gfx()->EndPass();
  std::vector<uint8_t> rgba = test::ReadPass(rc.gfx(), pass.pass, kOut, kOut);
  pool.Release(pass);
  rc.gfx()->CommitFrame();
  return rgba;
}

// A fixed turn about x (a quarter turn).
class TurningStabilizer : public Stabilizer {
 public:
  bool LoadData() override { return true; }
  bool ReloadData() override { return true; }
  glm::mat4 GetStabilizerMatrix(double) override { return turn(); }
  glm::quat GetStabilizerQuaternion(double) override { return glm::quat_cast(turn()); }
  glm::quat GetFilteredQuaternion(double) override { return glm::quat_cast(turn()); }
  glm::quat GetCorrectionQuaternion(double) override { return glm::quat(1, 0, 0, 0); }
  glm::mat4 GetFilteredMatrix(double) override { return turn(); }
  glm::mat4 GetCorrectionMatrix(double) override { return glm::mat4(1.0f); }
  double VideoTimeToGyroTime(double videoTimeMs) override { return videoTimeMs; }
  void SetStabType(StabType) override {}
  StabType GetStabType() override { return kFreeFootage; }
  bool CheckUpdated(int known, int& current) override {
    current = 1;
    return known != 1;
  }
  static glm::mat4 turn() { return glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0)); }
};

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
    params.fisheyeModel = Model(true, c.blend, c.narrowing);  // lens offsets of the merged frame either way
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
    const std::vector<uint8_t> drawn = DrawWith(rc, *sphere, camera);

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

}  // namespace
}  // namespace zetrender
