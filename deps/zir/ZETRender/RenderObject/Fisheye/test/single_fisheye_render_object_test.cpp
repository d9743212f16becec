// One lens on a sphere, drawn by a perspective camera against a per-pixel
// ray reference (the lens model's projection, black outside the lens's
// polar range); the per-vertex sphere: its meshes (UV sphere, both
// icosphere templates), a failing pipeline, the full unturned mesh without
// stabilization, the static picture without sweep, rotations against a
// double-precision recomputation with a sweep, an empty view and a short
// quaternion list.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Base/Camera.h"
#include "Media/TextureFrame.h"
#include "RenderObject/Fisheye/SingleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/SingleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/test/single_fisheye_test_support.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "Util/GeometryBuilder/GeometryBuilder.h"
#include "Stabilization/SequenceStabilizer.h"

namespace zetrender {
namespace {

using test::RenderContext;
namespace sl = test::single_lens;
namespace tl = test::two_lens;

// Every test here draws a sphere off screen at 80 x 80 and compares the read-back either with a
// picture worked out on the CPU or with a second object that must look the same. The CPU pictures
// start from the combined projection, view and stabilization matrix, undo it to get a ray per
// pixel, and sample the decoded frame where the lens model sends that ray. Both CPU routines also
// fill a mask of pixels too close to the polar limits to judge, which the comparisons take along.
// The per-vertex tests build on state left by earlier steps (stabilizer, mode, rotations, index
// count), so their order matters, and CommitFrame has to separate direct updates of the same
// buffers.
const int kOut = 80;



// The 90-degree field with aspect 1 fits the square kOut x kOut picture. The matrices are updated
// after the turn, since the tests read the projection and world matrices straight from the
// returned camera. The axis is normalized here and so must not be zero.
std::unique_ptr<Oryol::PerspectiveCamera> Camera(float degrees, const glm::vec3& axis) {
  auto camera = std::make_unique<Oryol::PerspectiveCamera>(glm::radians(90.0f), 1.0f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  camera->ResetTransform(glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::normalize(axis)));
  camera->UpdateMatrix();
  return camera;
}

// Ray by ray through `vs` (projection x view x stabilization), GL's bottom
// row first; `edge` marks pixels within 0.5 degrees of the range's bounds.
std::vector<uint8_t> RayReference(const glm::mat4& vs, const FisheyeImageModel& lens, const glm::mat4& l,
                                  const glm::vec2& range, const AVFrame* frame, const TextureFrame& texture,
                                  std::vector<bool>* edge) {
  // Undoing the whole chain takes a pixel back to the sphere's own unturned frame, where the polar
  // range and the lens model apply.
  const glm::mat4 inverse = glm::inverse(vs);
  // Filling with 255 sets alpha once; the loop below overwrites just the three colour bytes.
  std::vector<uint8_t> out(size_t(kOut) * kOut * 4, 255);
  edge->assign(size_t(kOut) * kOut, false);
  for (int py = 0; py < kOut; py++) {
    for (int px = 0; px < kOut; px++) {
      // Pixel centres map to clip space: px = 0 gives 0.5 / 80 * 2 - 1 = -0.9875 and px = 79 gives
      // 0.9875. With z = 1 the point lies on the far plane, and it needs the division by w before
      // it is a position.
      const glm::vec4 far = inverse * glm::vec4((px + 0.5f) / kOut * 2 - 1, (py + 0.5f) / kOut * 2 - 1, 1.0f, 1.0f);
      // The camera is only turned, not moved, so rays start at the origin and the normalized far
      // point is the ray's direction.
      const glm::vec3 d = glm::normalize(glm::vec3(far) / far.w);
      // The polar angle is measured from +z. Without the clamp, rounding could push d.z just past
      // 1 and acos would return NaN.
      const float angle = std::acos(std::min(1.0f, std::max(-1.0f, d.z)));
      const size_t n = size_t(py) * kOut + px;
      (*edge)[n] = std::fabs(angle - range.x) < 0.009f || std::fabs(angle - range.y) < 0.009f;
      glm::vec3 colour(0.0f);
      if (angle >= range.x && angle <= range.y) {
        // A fourth component of 0 marks a direction, so only the rotation part of l acts on it.
        const glm::vec4 q = l * glm::vec4(d, 0.0f);
        glm::vec2 uv;
        lens.ProjectDirectionToTexture(q.x, q.y, q.z, &uv.x, &uv.y);
        colour = sl::SampleFrame(frame, texture, uv);
      }
      // Rounding to the nearest level, rather than truncating, avoids a bias of up to one level
      // against the read-back.
      for (int k = 0; k < 3; k++) out[4 * n + size_t(k)] = uint8_t(std::lround(colour[k] * 255.0f));
    }
  }
  return out;
}

// The programs on the CPU: each pixel's ray hits one of the sphere mesh's
// triangles (the cell its angles give, or a neighbour); the lens
// coordinate interpolated there, the hit point's polar angle against the
// range, the frame's planes sampled. GL's bottom row first.
std::vector<uint8_t> MeshReference(const glm::mat4& vs, const FisheyeImageModel& lens, const glm::mat4& l,
                                   const glm::vec2& range, const AVFrame* frame, const TextureFrame& texture,
                                   std::vector<bool>* edge) {
  // These counts must equal those of the drawn sphere, which the calling test leaves at its
  // defaults. Another grid would interpolate over other triangles and break the tight bound on the
  // difference.
  const int slices = 100, stacks = 50;
  // Three position floats followed by two texture floats make a stride of 5, which the position
  // and uv lambdas below rely on.
  Oryol::VertexLayout layout;
  layout.Add(Oryol::VertexAttr::Position, Oryol::VertexFormat::Float3);
  layout.Add(Oryol::VertexAttr::TexCoord0, Oryol::VertexFormat::Float2);
  // Multiplying by the inverse of the model rotation and the base rotation cancels those two
  // factors from the left of l.
  const glm::mat4 turn = glm::inverse(lens.RotateMatrix() * DoubleFisheyeBaseRotation()) * l;  // the lens's own part of l
  const MeshAndData mesh = BuildSingleFisheyeSphere(1.0f, slices, stacks, layout, lens, turn);
  // Vertices and indices share one block of memory; the mesh setup holds the byte offset of each
  // part.
  const float* v = reinterpret_cast<const float*>(mesh.Data.Data() + mesh.Setup.VertexDataOffset);
  const uint16_t* index = reinterpret_cast<const uint16_t*>(mesh.Data.Data() + mesh.Setup.IndexDataOffset);
  auto position = [&](int n) { return glm::dvec3(v[5 * n], v[5 * n + 1], v[5 * n + 2]); };
  auto uv = [&](int n) { return glm::dvec2(v[5 * n + 3], v[5 * n + 4]); };
  const glm::mat4 inverse = glm::inverse(vs);
  std::vector<uint8_t> out(size_t(kOut) * kOut * 4, 255);
  edge->assign(size_t(kOut) * kOut, false);
  for (int py = 0; py < kOut; py++) {
    for (int px = 0; px < kOut; px++) {
      const glm::vec4 far = inverse * glm::vec4((px + 0.5f) / kOut * 2 - 1, (py + 0.5f) / kOut * 2 - 1, 1.0f, 1.0f);
      const glm::dvec3 d = glm::normalize(glm::dvec3(glm::vec3(far) / far.w));
      // theta runs from the +y pole and phi from +z towards -x, matching the order of the mesh's
      // rows and columns. For d = (-1, 0, 0), theta is pi / 2 and phi is pi / 2, which gives row
      // 25 and column 25.
      const double theta = std::acos(std::max(-1.0, std::min(1.0, d.y)));
      double phi = std::atan2(-d.x, d.z);
      // atan2 returns values from -pi to pi; the shift brings phi to 0 and up, so the column is
      // not negative.
      if (phi < 0) phi += 2 * M_PI;
      // At the very end of a range these can reach 50 or 100, one past the last cell. The row
      // bound and the modulo below bring them back.
      const int i0 = int(theta / M_PI * stacks), j0 = int(phi / (2 * M_PI) * slices);
      double best = 1e9;
      glm::dvec2 t(0.0);
      // The triangles are flat, so their edges do not follow lines of equal angle and a ray near a
      // border may hit the next cell. Rows stop at the poles while columns wrap round the seam.
      for (int i = std::max(0, i0 - 1); i <= std::min(stacks - 1, i0 + 1); i++) {
        for (int dj = -1; dj <= 1; dj++) {
          const int j = (j0 + dj + slices) % slices;
          for (int k = 0; k < 2; k++) {
            // Each cell owns six consecutive indices, three per triangle. Row 25, column 0, second
            // triangle starts at 6 * 2500 + 3 = 15003.
            const int first = 6 * (i * slices + j) + 3 * k;
            const int a = index[first], b = index[first + 1], c = index[first + 2];
            // Moller-Trumbore from the centre along d
            const glm::dvec3 e1 = position(b) - position(a), e2 = position(c) - position(a);
            const glm::dvec3 h = glm::cross(d, e2);
            const double det = glm::dot(e1, h);
            // A determinant near zero means the ray runs along the triangle's plane or the
            // triangle has no area, as happens where a cell's edge shrinks to a point at a pole.
            // Dividing by it would give meaningless weights.
            if (std::fabs(det) < 1e-12) continue;
            // The ray starts at the origin, so the vector from corner a to the start is simply -a.
            const glm::dvec3 s0 = -position(a);
            const double bu = glm::dot(s0, h) / det;
            const glm::dvec3 q = glm::cross(s0, e1);
            const double bv = glm::dot(d, q) / det, dist = glm::dot(e2, q) / det;
            // The small tolerance lets a ray that falls exactly on a shared edge count as a hit
            // instead of slipping between two triangles. Hits behind the origin, or no nearer than
            // the best so far, are dropped.
            if (bu < -1e-9 || bv < -1e-9 || bu + bv > 1 + 1e-9 || dist <= 0 || dist >= best) continue;
            best = dist;
            // The weights are taken on the triangle in space, so they agree with the GPU's
            // perspective-correct interpolation.
            t = uv(a) * (1 - bu - bv) + uv(b) * bu + uv(c) * bv;
          }
        }
      }
      const glm::dvec3 p = best * d;
      // The hit point lies on a flat triangle, slightly inside the unit sphere. atan2 of the two
      // lengths does not depend on that scale, whereas acos of p.z would need a normalized vector.
      const double angle = std::atan2(std::hypot(p.x, p.y), p.z);
      const size_t n = size_t(py) * kOut + px;
      (*edge)[n] = best > 1e8 || std::fabs(angle - range.x) < 0.009 || std::fabs(angle - range.y) < 0.009;
      // A ray without a hit keeps best at 1e9; its pixel is then set in the edge mask above, so
      // the colour computed here does not count.
      glm::vec3 colour(0.0f);
      if (angle >= range.x && angle <= range.y) colour = sl::SampleFrame(frame, texture, glm::vec2(t));
      for (int k = 0; k < 3; k++) out[4 * n + size_t(k)] = uint8_t(std::lround(colour[k] * 255.0f));
    }
  }
  return out;
}

double MaskedPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>& mask) {
  return tl::MaskedPsnr(a, b, mask);
}

TEST(SingleFisheyeRenderObjectTest, ViewsMatchTheRayReference) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    int lenses, lens;
    float angle;  // the camera turns about y
    AVPixelFormat format;
    bool stabilized;
    glm::vec2 range;  // the polar range a 200-degree lens gives
  };
  // Lens 0 looks along -z and covers 100 degrees around it, so measured from +z its range is 80 to
  // 180 degrees, or 1.396263 to 3.1415927. The second lens looks along +z and gets 0 to 100
  // degrees, or 0 to 1.745329.
  const glm::vec2 around(1.396263f, 3.1415927f), front(0.0f, 1.745329f);
  const Case cases[] = {
      {1, 0, 0.0f, AV_PIX_FMT_RGBA, false, around},      // the lens centre, along -z
      {1, 0, 75.0f, AV_PIX_FMT_RGBA, false, around},     // the rim and the black beyond 100 degrees
      {2, 1, 180.0f, AV_PIX_FMT_NV12, false, front},     // the second lens of a merged frame, along +z
      {2, 1, 110.0f, AV_PIX_FMT_YUV420P, false, front},
      {1, 0, 30.0f, AV_PIX_FMT_RGBA, true, around},      // the stabilizer's turn about the half-turned lens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lens " << c.lens << "/" << c.lenses << " angle " << c.angle << " format "
                                    << c.format << " stabilized " << c.stabilized);
    FisheyeRenderParams params;
    params.fisheyeModel = sl::Model(c.lenses);
    if (c.stabilized) params.lensMatrix = YRotationMatrix(3.1415927f);
    auto sphere = std::make_shared<SingleFisheyeRenderObject>(params, c.lens, "SingleFisheyeRenderObject");
    if (c.stabilized) sphere->SetStabilizer(std::make_shared<tl::TurningStabilizer>());
    sphere->SetStabilizerMode(c.stabilized ? 1 : 0);
    ASSERT_EQ(sphere->Init(rc.context()), 0);
    EXPECT_FLOAT_EQ(sphere->GetFsParam().x, c.range.x);
    EXPECT_FLOAT_EQ(sphere->GetFsParam().y, c.range.y);
    std::shared_ptr<AVFrame> frame = tl::LensFrame(0, c.lenses);
    // The generated frame is RGBA. The other formats are converted from it in limited range, and
    // the references sample the converted frame, so conversion losses appear on both sides.
    if (AV_PIX_FMT_RGBA != c.format) {
      frame = test::SwsFromRgba(frame->data[0], frame->width, frame->height, c.format, AVCOL_RANGE_MPEG);
    }
    test::TestFrame textures = test::MakeTestFrame(rc, {frame});
    ASSERT_TRUE(sphere->UpdateMediaTextures(textures.data(), 0));
    std::unique_ptr<Oryol::PerspectiveCamera> owned = Camera(c.angle, glm::vec3(0, 1, 0));
    Oryol::PerspectiveCamera& camera = *owned;
    const std::vector<uint8_t> drawn = tl::DrawSeenBy(rc, *sphere, camera, kOut, kOut);

    // The stabilizer's turn is conjugated by the lens matrix. With a half turn about y this
    // negates the x and z parts of the rotation axis and keeps the y part.
    const glm::mat4 t = c.stabilized ? params.lensMatrix * tl::TurningStabilizer::turn() * glm::inverse(params.lensMatrix)
                                     : glm::mat4(1.0f);
    const glm::mat4 vs = camera.ProjectionMatrix() * glm::inverse(camera.GetWorldMatrix()) * t;
    std::vector<bool> edge;
    const std::vector<uint8_t> reference =
        RayReference(vs, sl::Lens(c.lens, c.lenses), sl::LensMatrix(c.lens, c.lenses), c.range, frame.get(),
                     *textures.frames[0], &edge);
    // The ray reference projects every pixel exactly, while the drawn sphere interpolates lens
    // coordinates across triangles, hence a PSNR bound here and not a limit per pixel.
    EXPECT_GT(MaskedPsnr(drawn, reference, edge), 32.0);
    // MeshReference resets the edge mask, so the two checks that follow use its mask and not the
    // one from RayReference.
    const std::vector<uint8_t> cpu = MeshReference(vs, sl::Lens(c.lens, c.lenses), sl::LensMatrix(c.lens, c.lenses),
                                                   c.range, frame.get(), *textures.frames[0], &edge);
    EXPECT_LE(sl::MaxDiff(drawn, cpu, &edge), 4);
    // The integer division gives 6, so at most 5 differences above 2 levels are accepted.
    EXPECT_LT(sl::CountOver(drawn, cpu, &edge, 2), kOut * kOut / 1000);
  }
}

// The per-vertex sphere with a failing pipeline, a shortened or a counted
// quaternion query.
class ProbedSphere : public sl::QueryProbe<DynamicVertexSingleFisheyeRenderObject> {
 public:
  using QueryProbe::QueryProbe;
  // Has to be set before Init, which is where the pipelines are set up.
  bool failPipelines = false;

 protected:
  // When failing is requested the base method is not called at all, so the failure does not depend
  // on the graphics driver.
  bool SetupPipelines(const Oryol::PipelineSetup& setup) override {
    return !failPipelines && DynamicVertexSingleFisheyeRenderObject::SetupPipelines(setup);
  }
};

TEST(SingleFisheyeRenderObjectTest, DynamicMeshes) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    bool ico;
    int level;
    size_t vertices, triangles;
    const char* line;
  };
  // An icosphere split n times has 10 * 4^n + 2 vertices and 20 * 4^n faces: n = 3 gives 642 and
  // 1280, n = 4 gives 2562 and 5120. Level 0 selects the smaller one, and levels 1, 2 and 7 all
  // end at the larger. The UV sphere has 101 x 51 = 5151 vertices and 2 * 100 * 50 = 10000
  // triangles.
  const Case cases[] = {{true, 0, 642, 1280, "use ico sphere, vertex count: 642, face count: 1280"},
                        {true, 1, 2562, 5120, "use ico sphere, vertex count: 2562, face count: 5120"},
                        {true, 2, 2562, 5120, "use ico sphere, vertex count: 2562"},
                        {true, 7, 2562, 5120, "use ico sphere, vertex count: 2562"},
                        {false, 1, 5151, 10000, "use uv sphere, vertex count: 5151, face count: 10000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FisheyeRenderParams params;
    params.fisheyeModel = sl::Model(1);
    params.useIcoSphere = c.ico;
    params.icoSphereDivideLevel = c.level;
    auto sphere = std::make_shared<ProbedSphere>(params, 0, "DynamicVertexSingleFisheyeRenderObject");
    // -2 is not a result expected anywhere in this test, so it would show that Init's value never
    // arrived.
    int result = -2;
    const std::string log = sl::CaptureLog([&] { result = sphere->Init(rc.context()); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("mesh build cost: "), std::string::npos);
    EXPECT_NE(log.find("[setup dynamic single] in ["), std::string::npos);
    EXPECT_EQ(sphere->GetVertexPositions().size(), c.vertices);
    EXPECT_EQ(sphere->GetTriangles().size(), 3 * c.triangles);
    EXPECT_FLOAT_EQ(sphere->GetFsParam().x, 1.396263f);
    // every vertex's lens coordinate is its direction's
    const FisheyeImageModel lens = sl::Lens(0, 1);
    const glm::mat4 l = lens.RotateMatrix() * DoubleFisheyeBaseRotation();
    // Every 97th vertex is enough as a sample; of 642 vertices this takes 7, from 0 to 582.
    for (size_t n = 0; n < c.vertices; n += 97) {
      const glm::vec4 q = l * glm::vec4(sphere->GetVertexPositions()[n], 0.0f);
      glm::vec2 uv;
      lens.ProjectDirectionToTexture(q.x, q.y, q.z, &uv.x, &uv.y);
      EXPECT_LT(glm::length(uv - sphere->GetVertexTexcoords()[n]), 1e-6f);
    }
  }
  FisheyeRenderParams params;
  params.fisheyeModel = sl::Model(1);
  auto failing = std::make_shared<ProbedSphere>(params, 0, "DynamicVertexSingleFisheyeRenderObject");
  failing->failPipelines = true;
  // A pipeline failure has its own result, 4, and must leave the polar range at zero.
  EXPECT_EQ(failing->Init(rc.context()), 4);
  EXPECT_EQ(failing->GetFsParam(), glm::vec4(0.0f));
  auto missing = std::make_shared<ProbedSphere>(params, 1, "DynamicVertexSingleFisheyeRenderObject");
  EXPECT_EQ(missing->Init(rc.context()), -1);  // no second lens: refused before any mesh

  // grids past 16-bit indices (301 x 256 vertices) are refused with an error line
  params.sliceCount = 300;
  // 301 x 256 makes 77056 vertices, more than the 65536 that a 16-bit index can address.
  params.stackCount = 255;
  std::vector<std::shared_ptr<FisheyeRenderObject>> oversized = {
      std::make_shared<SingleFisheyeRenderObject>(params, 0, "SingleFisheyeRenderObject"),
      std::make_shared<DynamicVertexSingleFisheyeRenderObject>(params, 0, "DynamicVertexSingleFisheyeRenderObject"),
      std::make_shared<SingleFisheyeStitchObject>(params, 6.2831855f, 0, "SingleFisheyeStitchObject"),
      std::make_shared<DynamicVertexSingleFisheyeStitchObject>(params, 6.2831855f, 0, "DynamicVertexSingleFisheyeStitchObject")};
  for (const auto& object : oversized) {
    // Starts at 0, the success value, so the check for -1 passes only if Init really returned it.
    int result = 0;
    const std::string log = sl::CaptureLog([&] { result = object->Init(rc.context()); });
    EXPECT_EQ(result, -1) << object->GetName();
    EXPECT_NE(log.find("cannot be indexed with 16 bits"), std::string::npos) << log;
  }
}

TEST(SingleFisheyeRenderObjectTest, PerVertexRotations) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  FisheyeRenderParams params;
  params.fisheyeModel = sl::Model(1);
  params.lensMatrix = YRotationMatrix(3.1415927f);
  auto plain = std::make_shared<SingleFisheyeRenderObject>(params, 0, "SingleFisheyeRenderObject");
  auto dynamic = std::make_shared<ProbedSphere>(params, 0, "DynamicVertexSingleFisheyeRenderObject");
  ASSERT_EQ(plain->Init(rc.context()), 0);
  ASSERT_EQ(dynamic->Init(rc.context()), 0);
  // Two triangles in each of 100 x 50 cells make 30000 indices, the count drawn when nothing is
  // culled.
  const uint32_t fullMesh = 6u * 100u * 50u;
  test::TestFrame textures = test::MakeTestFrame(rc, {tl::LensFrame(0, 1)});
  std::unique_ptr<Oryol::PerspectiveCamera> owned = Camera(20.0f, glm::vec3(1, 1, 0));
  Oryol::PerspectiveCamera& camera = *owned;
  // The time goes in with the textures and selects the stabilizer's rotation, so the update has to
  // come before the draw.
  auto draw = [&](TextureRenderObject& object, double time) {
    EXPECT_TRUE(object.UpdateMediaTextures(textures.data(), time));
    return tl::DrawSeenBy(rc, object, camera, kOut, kOut);
  };

  // stabilization off, or on without a sequence stabilizer: the full mesh unturned
  plain->SetStabilizerMode(0);
  // Kept as the baseline for two later checks, and therefore drawn before plain receives a
  // stabilizer that turns it.
  const std::vector<uint8_t> unturned = draw(*plain, 0);
  dynamic->SetStabilizer(std::make_shared<tl::TurningStabilizer>());
  dynamic->SetStabilizerMode(1);
  EXPECT_LE(sl::MaxDiff(draw(*dynamic, 0), unturned), 1);
  EXPECT_EQ(dynamic->GetDrawIndexCount(), fullMesh);

  // no sweep: culled to the view, each vertex turned like the whole sphere
  const std::shared_ptr<SequenceStabilizer> still = sl::TurningSequence(0.0f);
  plain->SetStabilizer(still);
  plain->SetStabilizerMode(1);
  dynamic->SetStabilizer(still);
  const std::vector<uint8_t> turned = draw(*plain, 300);
  // Makes sure the turn is clearly visible at this time; otherwise the next comparison could pass
  // with both spheres unturned.
  EXPECT_GT(sl::MaxDiff(turned, unturned), 40);
  EXPECT_LE(sl::MaxDiff(draw(*dynamic, 300), turned), 1);
  EXPECT_GT(dynamic->GetDrawIndexCount(), 0u);
  EXPECT_LT(dynamic->GetDrawIndexCount(), fullMesh / 2);

  // a 30 ms sweep on a fresh sphere: every sampled vertex (the only ones
  // turned) at its row's time, against double precision
  const std::shared_ptr<SequenceStabilizer> sweeping = sl::TurningSequence(30.0f);
  // A new object is needed because its rotations still start as identity. On the sphere used
  // above, rotations from the previous draw would be mistaken for ones written by this update.
  auto fresh = std::make_shared<ProbedSphere>(params, 0, "DynamicVertexSingleFisheyeRenderObject");
  ASSERT_EQ(fresh->Init(rc.context()), 0);
  fresh->SetStabilizer(sweeping);
  fresh->SetStabilizerMode(1);
  const glm::mat4 modelView = glm::inverse(camera.GetWorldMatrix()) * fresh->GetWorldMatrix();
  rc.gfx()->CommitFrame();  // buffers take one update a frame
  ASSERT_TRUE(fresh->UpdateDynamicSingleFisheyeSphere(sweeping.get(), 300, modelView, &camera, true));
  // The sweep is centred on the frame's time, so its first row is 15 ms earlier.
  const double start = sweeping->VideoTimeToGyroTime(300) - 15.0;
  const glm::dquat qs(sweeping->GetCorrectionQuaternion(start));
  const glm::dmat3 a(glm::mat3(params.lensMatrix)), ai = glm::inverse(a);
  double worst = 0.0;
  size_t sampled = 0;
  for (size_t n = 0; n < fresh->GetVertexRotations().size(); n++) {
    const glm::mat3& got = fresh->GetVertexRotations()[n];
    // An exact identity marks a vertex that was not turned. The count check after the loop,
    // against the number of times asked for, confirms that no turned vertex was skipped this way.
    if (got == glm::mat3(1.0f)) continue;
    sampled++;
    // The vertical lens coordinate serves as the row: 0 is the start, 0.5 is 15 ms later at the
    // frame's time, and 1 is 30 ms after the start.
    const double t = start + double(fresh->GetVertexTexcoords()[n].y) * 30.0;
    // The correction is the same for the whole frame and only the filtered quaternion changes with
    // the row. The product is then conjugated by the lens matrix.
    const glm::dmat3 expected = ai * glm::mat3_cast(qs * glm::dquat(sweeping->GetFilteredQuaternion(t))) * a;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) worst = std::max(worst, std::fabs(double(got[i][j]) - expected[i][j]));
    }
  }
  EXPECT_LT(worst, 1e-5);
  EXPECT_EQ(sampled, fresh->lastTimes.size());
  EXPECT_TRUE(std::is_sorted(fresh->lastTimes.begin(), fresh->lastTimes.end()));
  // The times must really spread over the 30 ms sweep; a single shared time would be sorted as
  // well.
  EXPECT_GT(fresh->lastTimes.back() - fresh->lastTimes.front(), 10.0);
  // Gives the older sphere a swept state of its own, so that the failing update below has
  // rotations and indices it could damage.
  ASSERT_TRUE(dynamic->UpdateDynamicSingleFisheyeSphere(sweeping.get(), 300, modelView, &camera, true));
  rc.gfx()->CommitFrame();

  // one quaternion short: the error line; indices and rotations stay
  const uint32_t count = dynamic->GetDrawIndexCount();
  // Taken as a copy, since a reference could follow the object's own list and the later comparison
  // would prove nothing.
  const std::vector<glm::mat3> rotations = dynamic->GetVertexRotations();
  dynamic->shorten = 1;
  bool updated = true;
  const std::string log = sl::CaptureLog(
      [&] { updated = dynamic->UpdateDynamicSingleFisheyeSphere(sweeping.get(), 300, modelView, &camera, true); });
  EXPECT_FALSE(updated);
  // The number of times asked for depends on the view, so the expected message is built from the
  // recorded list and not from a fixed count.
  const size_t asked = dynamic->lastTimes.size();
  EXPECT_NE(log.find("expect quat list size: " + std::to_string(asked) + ", got: " + std::to_string(asked - 1)),
            std::string::npos)
      << log;
  EXPECT_EQ(dynamic->GetDrawIndexCount(), count);
  EXPECT_TRUE(rotations == dynamic->GetVertexRotations());
  dynamic->shorten = 0;

  // a view that holds no vertex (its far plane inside the sphere): no
  // times asked, nothing drawn
  Oryol::PerspectiveCamera near(glm::radians(60.0f), 1.0f, 0.1f, 0.5f, "PerspectiveCamera", glm::vec3(0, 1, 0));
  near.UpdateMatrix();
  rc.gfx()->CommitFrame();
  ASSERT_TRUE(dynamic->UpdateDynamicSingleFisheyeSphere(sweeping.get(), 300, glm::inverse(near.GetWorldMatrix()), &near,
                                                        true));
  EXPECT_TRUE(dynamic->lastTimes.empty());
  // The index count must drop to zero and not keep the previous view's value, or old triangles
  // would be drawn.
  EXPECT_EQ(dynamic->GetDrawIndexCount(), 0u);
  rc.gfx()->CommitFrame();
  const std::vector<uint8_t> empty = tl::DrawSeenBy(rc, *dynamic, near, kOut, kOut);
  // The clear colour has red 255 and green 0. The first pixel is checked for both, and the middle
  // one, at byte (40 * 80 + 40) * 4 + 1 = 12961, for green.
  EXPECT_EQ(empty[0], 255);
  EXPECT_EQ(empty[1], 0);
  EXPECT_EQ(empty[(size_t(kOut / 2) * kOut + kOut / 2) * 4 + 1], 0);  // the clear colour everywhere
}

}  // namespace
}  // namespace zetrender
