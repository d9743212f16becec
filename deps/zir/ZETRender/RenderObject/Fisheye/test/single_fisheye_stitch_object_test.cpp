// The flat single-lens pictures on a GL context: drawn through an identity
// camera against a CPU evaluation of the grid's vertex formula (triangle
// interpolation, the fragment's polar-range test, bilinear planes and the
// colour matrix) for RGB, NV12 and YUV frames; spans 2 pi and pi pinned by
// the lens centre and the horizon; the per-vertex object: identity without
// stabilization, the static picture without sweep, rotations against a
// double-precision recomputation with a sweep, and the short quaternion list.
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
#include "RenderObject/Fisheye/SingleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/test/single_fisheye_test_support.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "Stabilization/SequenceStabilizer.h"

namespace zetrender {
namespace {

using test::RenderContext;
namespace sl = test::single_lens;
namespace tl = test::two_lens;

const float kTwoPi = 6.2831855f, kPi = 3.1415927f;


// The vertex stage in double: the lens coordinate and the turned-back
// direction of grid point (u, v), with M the stabilization.
struct VertexOut {
  glm::dvec2 texcoord;
  glm::dvec3 p;
};
VertexOut VertexStage(const SingleFisheyeStitchVsParam& vs, const glm::dmat3& m, double u, double v) {
  const double phi = (1.0 - v) * M_PI;
  const double theta = u * vs[7].x + vs[7].y;
  const glm::dvec3 d(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
  const glm::dmat3 o(glm::mat3(glm::mat4(vs[12], vs[13], vs[14], vs[15])));
  const glm::dvec3 p = glm::inverse(o * m) * d;
  const glm::dvec3 q = glm::dmat3(glm::mat3(glm::mat4(vs[0], vs[1], vs[2], vs[3]))) * p;
  const double halfFov = vs[5].y / 2.0;
  auto map = [&](double a) { return vs[4].x + a * (vs[4].y + a * (vs[4].z + a * (vs[4].w + a * vs[5].x))); };
  const double beta = std::min(glm::degrees(std::atan2(std::hypot(q.x, q.y), q.z)), halfFov);
  const double psi = std::atan2(q.y, q.x);
  const double rho = map(beta) / map(halfFov) * vs[6].w;
  return {{(rho * std::cos(psi) + vs[6].y + 0.5) / vs[5].w, (rho * std::sin(psi) + vs[6].z + 0.5) / vs[6].x}, p};
}

// The picture an identity camera sees of an S x T grid (GL's bottom row
// first); `edge` marks pixels within 0.3 degrees of the polar range's bounds.
std::vector<uint8_t> CpuPicture(const SingleFisheyeStitchVsParam& vs, const glm::vec4& fs, const glm::dmat3& m, int slices,
                                int stacks, int width, int height, const AVFrame* frame, const TextureFrame& texture,
                                std::vector<bool>* edge) {
  std::vector<VertexOut> grid;
  for (int i = 0; i <= stacks; i++) {
    for (int j = 0; j <= slices; j++) grid.push_back(VertexStage(vs, m, double(j) / slices, double(i) / stacks));
  }
  std::vector<uint8_t> out(size_t(width) * height * 4, 255);
  edge->assign(size_t(width) * height, false);
  for (int py = 0; py < height; py++) {
    for (int px = 0; px < width; px++) {
      const double gx = (px + 0.5) / width * slices, gy = (py + 0.5) / height * stacks;
      const int j = std::min(int(gx), slices - 1), i = std::min(int(gy), stacks - 1);
      const double s = gx - j, t = gy - i;
      const VertexOut& a = grid[size_t(i * (slices + 1) + j)];
      const VertexOut& b = grid[size_t(i * (slices + 1) + j + 1)];
      const VertexOut& c = grid[size_t((i + 1) * (slices + 1) + j)];
      const VertexOut& e = grid[size_t((i + 1) * (slices + 1) + j + 1)];
      // the cell's triangles share the diagonal from (0, 0) to (1, 1)
      VertexOut r;
      if (t >= s) {
        r.texcoord = a.texcoord + s * (e.texcoord - c.texcoord) + t * (c.texcoord - a.texcoord);
        r.p = a.p + s * (e.p - c.p) + t * (c.p - a.p);
      } else {
        r.texcoord = a.texcoord + s * (b.texcoord - a.texcoord) + t * (e.texcoord - b.texcoord);
        r.p = a.p + s * (b.p - a.p) + t * (e.p - b.p);
      }
      const double angle = std::atan2(std::hypot(r.p.x, r.p.y), r.p.z);
      const size_t n = size_t(py) * width + px;
      (*edge)[n] = std::fabs(angle - fs.x) < 0.005 || std::fabs(angle - fs.y) < 0.005;
      glm::vec3 colour(0.0f);
      if (angle <= fs.y && angle >= fs.x) colour = sl::SampleFrame(frame, texture, glm::vec2(r.texcoord));
      for (int k = 0; k < 3; k++) out[4 * n + size_t(k)] = uint8_t(std::lround(colour[k] * 255.0f));
    }
  }
  return out;
}


TEST(SingleFisheyeStitchObjectTest, PicturesMatchTheCpuEvaluation) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  struct Case {
    int lenses, lens;  // lenses side by side in the frame, the one shown
    float pitch, span;
    int slices;
    AVPixelFormat format;
    bool stabilized;
    glm::mat4 lensMatrix;
  };
  const glm::mat4 id(1.0f), half = YRotationMatrix(kPi);
  const Case cases[] = {
      {1, 0, 0.0f, kTwoPi, 100, AV_PIX_FMT_RGBA, false, id},
      {1, 0, 0.0f, kPi, 50, AV_PIX_FMT_RGBA, false, id},
      {2, 1, 0.0f, kTwoPi, 100, AV_PIX_FMT_RGBA, false, half},     // the second lens of a merged frame
      {1, 0, 25.0f, kTwoPi, 100, AV_PIX_FMT_NV12, false, id},      // tilted: rim colour inside the range
      {1, 0, 0.0f, kTwoPi, 100, AV_PIX_FMT_YUV420P, false, id},
      {2, 1, 0.0f, kTwoPi, 100, AV_PIX_FMT_NV12, true, half},      // the stabilizer's turn, conjugated
  };
  const int w = 200, h = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lens " << c.lens << "/" << c.lenses << " pitch " << c.pitch << " span " << c.span
                                    << " format " << c.format << " stabilized " << c.stabilized);
    FisheyeRenderParams params;
    params.fisheyeModel = sl::Model(c.lenses, c.pitch);
    params.sliceCount = c.slices;
    params.lensMatrix = c.lensMatrix;
    auto flat = std::make_shared<SingleFisheyeStitchObject>(params, c.span, c.lens, "SingleFisheyeStitchObject");
    if (c.stabilized) flat->SetStabilizer(std::make_shared<tl::TurningStabilizer>());
    flat->SetStabilizerMode(c.stabilized ? 1 : 0);
    ASSERT_EQ(flat->Init(rc.context()), 0);
    std::shared_ptr<AVFrame> frame = tl::LensFrame(0, c.lenses);
    if (AV_PIX_FMT_RGBA != c.format) {
      frame = test::SwsFromRgba(frame->data[0], frame->width, frame->height, c.format, AVCOL_RANGE_MPEG);
    }
    test::TestFrame textures = test::MakeTestFrame(rc, {frame});
    ASSERT_TRUE(flat->UpdateMediaTextures(textures.data(), 0));
    const std::vector<uint8_t> drawn = test::DrawAndRead(rc, *flat, w, h);

    const glm::mat4 s = c.stabilized ? glm::inverse(c.lensMatrix) * tl::TurningStabilizer::turn() * c.lensMatrix : id;
    std::vector<bool> edge;
    const std::vector<uint8_t> cpu = CpuPicture(flat->GetVsParam(), flat->GetFsParam(), glm::dmat3(glm::mat3(s)),
                                                c.slices, 50, w, h, frame.get(), *textures.frames[0], &edge);
    // llvmpipe differs by 3 at a few pixels of every picture
    EXPECT_LE(sl::MaxDiff(drawn, cpu, &edge), 4);
    EXPECT_LT(sl::CountOver(drawn, cpu, &edge, 2), w * h / 1000);
    EXPECT_LT(std::count(edge.begin(), edge.end(), true), w * h / 20);
  }
}

TEST(SingleFisheyeStitchObjectTest, SpansPinTheLensCentreAndTheHorizon) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  test::TestFrame textures = test::MakeTestFrame(rc, {tl::LensFrame(0, 1)});
  const int h = 100;
  for (float span : {kTwoPi, kPi}) {
    SCOPED_TRACE(span);
    FisheyeRenderParams params;
    params.fisheyeModel = sl::Model(1);
    params.sliceCount = span == kPi ? 50 : 100;
    auto flat = std::make_shared<SingleFisheyeStitchObject>(params, span, 0, "SingleFisheyeStitchObject");
    ASSERT_EQ(flat->Init(rc.context()), 0);
    EXPECT_NEAR(flat->GetVsParam()[7].y, kPi - span / 2, 1e-6);
    ASSERT_TRUE(flat->UpdateMediaTextures(textures.data(), 0));
    const int w = span == kPi ? 100 : 200;
    const std::vector<uint8_t> drawn = test::DrawAndRead(rc, *flat, w, h);
    auto at = [&](int x, int y) { return &drawn[(size_t(y) * w + x) * 4]; };
    // the middle looks along -z, the lens axis: the lens centre's texel
    const uint8_t* centre = at(w / 2, h / 2);
    EXPECT_NEAR(centre[0], tl::Texel(0, 48, 48, 0), 3);
    EXPECT_NEAR(centre[1], tl::Texel(0, 48, 48, 1), 3);
    if (span == kPi) {
      // the edge pixels' centres are 89.1 degrees from the axis on -x and
      // +x: 41.9 pixels above and below the lens centre (pixel 48, texel
      // centre 48.5), in the middle column
      EXPECT_NEAR(at(0, h / 2)[1], tl::Sample(0, glm::vec2(48.5f / 96, (48.5f - 41.9f) / 96), 1), 3);
      EXPECT_NEAR(at(w - 1, h / 2)[1], tl::Sample(0, glm::vec2(48.5f / 96, (48.5f + 41.9f) / 96), 1), 3);
      EXPECT_NEAR(at(0, h / 2)[0], tl::Texel(0, 48, 48, 0), 3);
    } else {
      // longitude 0 (+z) lies 180 degrees from the lens axis: black
      for (int x : {0, 1, w - 2, w - 1}) EXPECT_EQ(at(x, h / 2)[0] + at(x, h / 2)[1] + at(x, h / 2)[2], 0);
    }
  }
}

// The per-vertex plane with a shortened or counted quaternion query.
using ProbedPlane = sl::QueryProbe<DynamicVertexSingleFisheyeStitchObject>;

TEST(SingleFisheyeStitchObjectTest, PerVertexRotations) {
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  FisheyeRenderParams params;
  params.fisheyeModel = sl::Model(1);
  params.lensMatrix = YRotationMatrix(kPi);
  auto plain = std::make_shared<SingleFisheyeStitchObject>(params, kTwoPi, 0, "SingleFisheyeStitchObject");
  auto dynamic = std::make_shared<ProbedPlane>(params, kTwoPi, 0, "DynamicVertexSingleFisheyeStitchObject");
  EXPECT_EQ(plain->Init(rc.context()), 0);
  EXPECT_EQ(dynamic->Init(rc.context()), 1);
  EXPECT_EQ(dynamic->GetVertexRotations().size(), 101u * 51u);
  test::TestFrame textures = test::MakeTestFrame(rc, {tl::LensFrame(0, 1)});
  const int w = 200, h = 100;
  auto draw = [&](Oryol::RenderObject& object, double time) {
    EXPECT_TRUE(static_cast<TextureRenderObject&>(object).UpdateMediaTextures(textures.data(), time));
    return test::DrawAndRead(rc, object, w, h);
  };

  // stabilization off, or on without a sequence stabilizer: identity
  plain->SetStabilizerMode(0);
  const std::vector<uint8_t> unturned = draw(*plain, 0);
  dynamic->SetStabilizer(std::make_shared<tl::TurningStabilizer>());
  dynamic->SetStabilizerMode(1);
  EXPECT_LE(sl::MaxDiff(draw(*dynamic, 0), unturned), 1);
  for (const glm::mat3& r : dynamic->GetVertexRotations()) ASSERT_EQ(r, glm::mat3(1.0f));

  // no sweep: every vertex turned like the whole static picture
  const std::shared_ptr<SequenceStabilizer> still = sl::TurningSequence(0.0f);
  plain->SetStabilizer(still);
  plain->SetStabilizerMode(1);
  dynamic->SetStabilizer(still);
  const std::vector<uint8_t> turned = draw(*plain, 300);
  EXPECT_GT(sl::MaxDiff(turned, unturned), 40);
  EXPECT_LE(sl::MaxDiff(draw(*dynamic, 300), turned), 1);

  // a 30 ms sweep: each in-lens vertex at its row's time, against double
  // precision; the others (more than 5 degrees beyond the field) at the
  // frame's rotation, without a query
  const std::shared_ptr<SequenceStabilizer> sweeping = sl::TurningSequence(30.0f);
  dynamic->SetStabilizer(sweeping);
  ASSERT_TRUE(dynamic->UpdateDynamicSingleFisheyePlane(sweeping.get(), 300));
  const double tc = sweeping->VideoTimeToGyroTime(300);
  const glm::dmat3 a(glm::mat3(params.lensMatrix)), ai = glm::inverse(a);
  const glm::dquat frameQ(sweeping->GetStabilizerQuaternion(tc));
  const glm::dmat3 mc = a * glm::mat3_cast(frameQ) * ai;
  const glm::dquat qs(sweeping->GetCorrectionQuaternion(tc));
  const FisheyeImageModel lens = sl::Lens(0, 1);
  const glm::dmat3 toLens = glm::dmat3(glm::mat3(lens.RotateMatrix() * DoubleFisheyeBaseRotation())) * glm::inverse(mc);
  size_t inLens = 0;
  double worst = 0.0;
  for (size_t n = 0; n < dynamic->GetVertexDirections().size(); n++) {
    const glm::dvec3 f = toLens * glm::dvec3(dynamic->GetVertexDirections()[n]);
    const double theta = glm::degrees(std::atan2(std::hypot(f.x, f.y), f.z));
    glm::dmat3 expected = mc;
    if (theta <= 105.0) {
      inLens++;
      const double rho = std::min(theta, 100.0) / 100.0 * 47.0;
      const double row = (rho * std::sin(std::atan2(f.y, f.x)) + 48.0) / 96.0;
      const glm::dquat qk(sweeping->GetFilteredQuaternion(tc - 15.0 + row * 30.0));
      expected = a * glm::mat3_cast(qs * qk) * ai;
    }
    const glm::mat3& got = dynamic->GetVertexRotations()[n];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) worst = std::max(worst, std::fabs(double(got[i][j]) - expected[i][j]));
    }
  }
  EXPECT_LT(worst, 1e-5);
  EXPECT_EQ(dynamic->lastTimes.size(), inLens);
  EXPECT_LT(inLens, dynamic->GetVertexDirections().size());
  EXPECT_TRUE(std::is_sorted(dynamic->lastTimes.begin(), dynamic->lastTimes.end()));
  EXPECT_GT(dynamic->lastTimes.back() - dynamic->lastTimes.front(), 25.0);

  // one quaternion short: the error line, nothing changes
  const std::vector<glm::mat3> before = dynamic->GetVertexRotations();
  dynamic->shorten = 1;
  bool updated = true;
  const std::string log = sl::CaptureLog([&] { updated = dynamic->UpdateDynamicSingleFisheyePlane(sweeping.get(), 300); });
  EXPECT_FALSE(updated);
  EXPECT_NE(log.find("failed get quat list from stabilizer, expect: " + std::to_string(inLens) + ", got: " +
                     std::to_string(inLens - 1)),
            std::string::npos)
      << log;
  size_t changed = 0;
  for (size_t n = 0; n < before.size(); n++) changed += before[n] != dynamic->GetVertexRotations()[n];
  EXPECT_EQ(changed, 0u);
}

}  // namespace
}  // namespace zetrender
