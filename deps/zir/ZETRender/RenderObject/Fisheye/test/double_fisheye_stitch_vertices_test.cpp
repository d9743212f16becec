// The two-lens panorama as its grid computes it, on a generator frame: the
// lens coordinates and weights at the grid's vertices, interpolated in the
// cell triangles, then the per-pixel blend, against the drawing for RGB,
// NV12 and YUV frames; and the vertices' lens coordinates against the CPU
// stitchers' fisheye projection of the same directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Engine/Base/Camera.h"
#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/generator_axes.h"
#include "RenderObject/test/render_test_support.h"
#include "Source/ZidaDuzuvuvaVivInterface.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "generator/camera_rig.h"
#include "generator/truth.h"

namespace zetrender {
namespace {

using test::RenderContext;

const int kPanoW = 432, kPanoH = 216;
const int kSlices = 100, kStacks = 50;
const float kPi = 3.1415927f;

// What the vertex stage hands on: first-lens weight, both lens coordinates
// (texture coordinates of the whole frame) and the unturned direction.
struct VertexValues {
  float alpha;
  glm::vec2 t1, t2;
  glm::vec3 p;
};

VertexValues Mix(const VertexValues& a, const VertexValues& b, const VertexValues& c, float wa, float wb, float wc) {
  return {a.alpha * wa + b.alpha * wb + c.alpha * wc, a.t1 * wa + b.t1 * wb + c.t1 * wc, a.t2 * wa + b.t2 * wb + c.t2 * wc,
          a.p * wa + b.p * wb + c.p * wc};
}

// The direction of grid coordinate (u, v), no turn, projected into both
// lenses through the lens model with the object's lens rotations.
VertexValues AtVertex(const FisheyeModel& model, float u, float v) {
  const float phi = kPi * (1 - v), theta = 2 * kPi * u;
  const glm::vec3 p = glm::normalize(glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta)));
  const glm::mat4 base = DoubleFisheyeBaseRotation();
  const glm::mat4 toLens[2] = {
      model.imageModels[0].RotateMatrix() * base,
      model.imageModels[1].RotateMatrix() * glm::rotate(glm::mat4(1.0f), kPi, glm::vec3(0, 0, 1)) * base};
  VertexValues out;
  out.p = p;
  glm::vec2* t[2] = {&out.t1, &out.t2};
  for (int lens = 0; lens < 2; lens++) {
    const glm::vec4 q = toLens[lens] * glm::vec4(p, 1.0f);
    model.ProjectToTexture(size_t(lens), q.x, q.y, q.z, &t[lens]->x, &t[lens]->y);
  }
  const float blend = float(model.lensValue);
  const float angle = 90.0f - std::atan2(std::hypot(p.x, p.y), -p.z) * 180.0f / kPi + blend / 2;
  out.alpha = std::min(std::max(angle / blend, 0.0f), 1.0f);
  return out;
}

// The grid's values at the pixel centre (x, y) of the read-back (bottom
// row first): the cell's two triangles (k, k + S + 2, k + S + 1) and
// (k, k + 1, k + S + 2), interpolated linearly.
VertexValues AtPixel(const std::vector<VertexValues>& grid, int x, int y) {
  const float gx = (x + 0.5f) / kPanoW * kSlices, gy = (y + 0.5f) / kPanoH * kStacks;
  const int j = std::min(int(gx), kSlices - 1), i = std::min(int(gy), kStacks - 1);
  const float fx = gx - j, fy = gy - i;
  auto at = [&](int jj, int ii) { return grid[size_t(ii * (kSlices + 1) + jj)]; };
  if (fx >= fy) return Mix(at(j, i), at(j + 1, i), at(j + 1, i + 1), 1 - fx, fx - fy, fy);
  return Mix(at(j, i), at(j, i + 1), at(j + 1, i + 1), 1 - fy, fy - fx, fx);
}

// GL's bilinear filter of an 8-bit plane (`step` bytes a sample, the one
// `offset` bytes in), as the software rasterizer runs it: texel centres at
// (i + 0.5) / w, edges clamped, weights rounded to 1/256 and each of the
// three blends rounded to 8 bits; 0..1. Exact bilinear weights miss by up
// to 4 / 255 in planar frames, whose colour matrix scales a level of
// chroma by two.
float Sample8Bit(const AVFrame* f, int plane, int w, int h, int step, int offset, const glm::vec2& t) {
  const float x = std::min(std::max(t.x * w - 0.5f, 0.0f), float(w - 1));
  const float y = std::min(std::max(t.y * h - 0.5f, 0.0f), float(h - 1));
  const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const int wx = int(std::lround((x - x0) * 256)), wy = int(std::lround((y - y0) * 256));
  auto at = [&](int xx, int yy) { return int(f->data[plane][yy * f->linesize[plane] + xx * step + offset]); };
  auto blend = [](int a, int b, int weight) { return (a * (256 - weight) + b * weight + 128) >> 8; };
  return blend(blend(at(x0, y0), at(x1, y0), wx), blend(at(x0, y1), at(x1, y1), wx), wy) / 255.0f;
}

// The frame's colour (0..255) at texture coordinate t: RGBA directly,
// planar frames through their colour matrix `m` and chroma offset.
glm::vec3 FrameColour(const AVFrame* f, const glm::mat4& m, float offset, const glm::vec2& t) {
  const int w = f->width, h = f->height;
  if (AV_PIX_FMT_RGBA == f->format) {
    return glm::vec3(Sample8Bit(f, 0, w, h, 4, 0, t), Sample8Bit(f, 0, w, h, 4, 1, t), Sample8Bit(f, 0, w, h, 4, 2, t)) * 255.0f;
  }
  const bool nv12 = AV_PIX_FMT_NV12 == f->format;
  const float y = Sample8Bit(f, 0, w, h, 1, 0, t);
  const float cb = Sample8Bit(f, 1, w / 2, h / 2, nv12 ? 2 : 1, 0, t);
  const float cr = nv12 ? Sample8Bit(f, 1, w / 2, h / 2, 2, 1, t) : Sample8Bit(f, 2, w / 2, h / 2, 1, 0, t);
  return glm::vec3(m * glm::vec4(y, cb - offset, cr - offset, 1.0f)) * 255.0f;
}

// The one-frame fragment stage on the interpolated values.
glm::vec3 Blend(const FisheyeModel& model, const VertexValues& v, const std::function<glm::vec3(const glm::vec2&)>& colour) {
  glm::vec2 t1 = v.t1;
  if (model.lensFlag2) t1.x = 0.5f - t1.x;
  if (1.0f == v.alpha) return colour(t1);
  if (0.0f == v.alpha) return colour(v.t2);
  const float full = float(model.lensValue);
  const float b = model.lensFlag && v.p.y < 0 ? NarrowedSeamWidth(v.p, full) : full;
  const float phi = std::atan2(std::hypot(v.p.y, v.p.x), -v.p.z) * 180.0f / kPi;
  const float a = SeamCurve((90.0f - phi + b / 2) / b);
  return colour(v.t2) * (1 - a) + colour(t1) * a;
}

struct Footage {
  korv::Truth truth;
  korv::LensRig rig;
  std::shared_ptr<FisheyeModel> model;  // of the offset text
  cv::Mat frame;                        // the generator's frame 0, BGR
};

bool LoadFootage(Footage* f) {
  const char* path = std::getenv("KOR_FIXTURE_ROUND_TRIP");
  std::string error;
  if (!path || !korv::LoadTruth(std::string(path) + ".truth.json", &f->truth, &error)) return false;
  const korv::CameraModelInfo* info = korv::FindCameraModelInfo(f->truth.camera_model);
  if (!info) return false;
  f->rig = korv::MakeRig(f->truth.height, info->lens_type, info->version, f->truth.seed);
  f->model = ZidaDuzuvuvaViv::UtilResolveFisheyeModel(f->truth.offset);
  const cv::Mat scene = cv::imread(f->truth.scene_path);
  if (!f->model || scene.empty()) return false;
  f->frame = korv::FisheyeRenderer(f->rig).Render(scene, korv::FrameOrientation(f->truth, 0));
  return true;
}

std::vector<VertexValues> GridValues(const FisheyeModel& model) {
  std::vector<VertexValues> grid;
  for (int i = 0; i <= kStacks; i++)
    for (int j = 0; j <= kSlices; j++) grid.push_back(AtVertex(model, float(j) / kSlices, float(i) / kStacks));
  return grid;
}

TEST(DoubleFishEyeStitchVerticesTest, DrawingInterpolatesTheVertexValuesInTheCellTriangles) {
  Footage f;
  ASSERT_TRUE(LoadFootage(&f));
  RenderContext rc;
  ASSERT_TRUE(rc.IsValid());
  const std::shared_ptr<AVFrame> rgba = test::RgbaFrameOf(f.frame);
  ASSERT_EQ(rgba->linesize[0], 4 * rgba->width);  // as swscale reads it below
  struct Case {
    AVPixelFormat format;
    uint32_t blend;
    bool narrowing, mirror;
  };
  const Case cases[] = {{AV_PIX_FMT_RGBA, 10, false, false}, {AV_PIX_FMT_RGBA, 20, true, true},
                        {AV_PIX_FMT_NV12, 10, true, false}, {AV_PIX_FMT_YUV420P, 20, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " blend " << c.blend << " narrowing " << c.narrowing
                                    << " mirror " << c.mirror);
    auto model = std::make_shared<FisheyeModel>(*f.model);
    model->lensValue = int32_t(c.blend);
    model->lensFlag = c.narrowing;
    model->lensFlag2 = c.mirror;
    FisheyeRenderParams params;
    params.fisheyeModel = model;
    params.sliceCount = kSlices;
    params.stackCount = kStacks;
    auto pano = std::make_shared<DoubleFishEyeStitchObject>(params);
    pano->SetStabilizerMode(0);
    ASSERT_EQ(pano->Init(rc.context()), 0);
    const std::shared_ptr<AVFrame> in =
        AV_PIX_FMT_RGBA == c.format ? rgba
                                    : test::SwsFromRgba(rgba->data[0], rgba->width, rgba->height, c.format, AVCOL_RANGE_MPEG);
    test::TestFrame frame = test::MakeTestFrame(rc, {in});
    ASSERT_TRUE(pano->UpdateMediaTextures(frame.data(), 0));
    Oryol::OrthographicCamera camera(-1, 1, 1, -1, -1, 1, "OrthographicCamera", glm::vec3(0, 1, 0));
    const std::vector<uint8_t> drawn = test::two_lens::DrawSeenBy(rc, *pano, camera, kPanoW, kPanoH);

    const glm::mat4 m = frame.frames[0]->GetTextureMatrix();
    const float offset = frame.frames[0]->GetFormatParam();
    const auto colour = [&](const glm::vec2& t) { return FrameColour(in.get(), m, offset, t); };
    const std::vector<VertexValues> grid = GridValues(*model);
    int worst = 0;
    for (int y = 0; y < kPanoH; y++) {
      for (int x = 0; x < kPanoW; x++) {
        const VertexValues values = AtPixel(grid, x, y);
        const glm::vec3 want = Blend(*model, values, colour);
        for (int ch = 0; ch < 3; ch++) {
          const int wantValue = int(std::lround(std::min(std::max(want[ch], 0.0f), 255.0f)));
          worst = std::max(worst, std::abs(int(drawn[(size_t(y) * kPanoW + x) * 4 + size_t(ch)]) - wantValue));
        }
      }
    }
    EXPECT_LE(worst, 2);
  }
}

TEST(DoubleFishEyeStitchVerticesTest, VertexLensCoordinatesAgreeWithTheStitchersProjection) {
  Footage f;
  ASSERT_TRUE(LoadFootage(&f));
  const std::vector<VertexValues> grid = GridValues(*f.model);
  const cv::Matx33d axes = test::GeneratorFromLensFrame();
  double worst = 0;
  int judged = 0;
  for (const VertexValues& v : grid) {
    const cv::Vec3d d = axes * cv::Vec3d(v.p.x, v.p.y, v.p.z);
    const glm::vec2 object[2] = {v.t1, v.t2};
    for (int lens = 0; lens < 2; lens++) {
      const cv::Vec3d q = f.rig.LensRotation(lens) * d;
      // within the field of view, off the rim where both clamp
      if (std::acos(q[2]) * 180 / M_PI > 100) continue;
      const korv::Lens& l = f.rig.lenses[lens];
      const float direction[3] = {float(q[0]), float(q[1]), float(q[2])};
      cv::Point2f point;
      kor::directionToFisheyePoint(point, direction, l.cx, l.cy, l.radius, 210.0f, f.rig.lens_type);
      // the object's texture coordinate of pixel i is GL's texel centre, i + 0.5
      worst = std::max(worst, double(std::hypot(object[lens].x * f.rig.width - 0.5f - point.x,
                                                 object[lens].y * f.rig.height - 0.5f - point.y)));
      judged++;
    }
  }
  EXPECT_GT(judged, int(grid.size()));
  EXPECT_LT(worst, 0.5);
}

}  // namespace
}  // namespace zetrender
