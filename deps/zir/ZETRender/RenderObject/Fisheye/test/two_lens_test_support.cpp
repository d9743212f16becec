/*
 * Builds the small two-lens camera and the synthetic frames that tests draw, and predicts on the
 * CPU what a drawing of them should show. The colour formula in Texel is shared by the frame
 * filler and by Sample, so an expected value is computed from the same pattern that was uploaded.
 * A sphere direction goes through ProjectIntoLens to a position in one lens image, and Sample then
 * gives the colour there. DrawSeenBy supplies the rendered side, and MaskedPsnr compares two
 * images while leaving out marked pixels such as those NearRim picks.
 */
#include "RenderObject/Fisheye/test/two_lens_test_support.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Engine/Render/RenderPassPool.h"
#include "RenderObject/test/render_test_support.h"
#include "av_toolbox/frame_utils.h"

namespace zetrender {
namespace test {
namespace two_lens {

namespace {
// Lens `i` in a frame of its own.
FisheyeImageModel Lens(int i, bool merged) {
  FisheyeImageModel lens = FisheyeImageModel::FromLensType(13);
  // With kLens = 96 the first centre is x = 48; the second is 144 in a merged frame, or 48 again
  // when the lens has a frame to itself. The width below must follow the same choice, since both
  // describe one image.
  lens.centerX = kLens / 2.0f + (merged ? kLens * i : 0);
  lens.centerY = kLens / 2.0f;
  // 47 pixels, which keeps the circle one pixel inside the image edge. NearRim repeats this
  // expression, so change both together.
  lens.radius = kLens / 2.0f - 1.0f;
  lens.width = merged ? 2 * kLens : kLens;
  lens.height = kLens;
  lens.pitch = 0.0f;
  lens.roll = 0 == i ? 0.0f : 180.0f;
  return lens;
}
}  // namespace

std::shared_ptr<FisheyeModel> Model(uint32_t blend, bool narrowing) {
  auto model = std::make_shared<FisheyeModel>(std::vector<FisheyeImageModel>{Lens(0, true), Lens(1, true)},
                                              int32_t(blend), (3 << 8) | 13);
  model->lensFlag = narrowing;
  return model;
}

uint8_t Texel(int lens, int x, int y, int c) {
  // Integer arithmetic: red runs from 20 at x = 0 to 220 at x = 95, with fractions dropped. Green
  // likewise runs from 30 to 210.
  if (0 == c) return uint8_t(20 + 200 * x / (kLens - 1));
  if (1 == c) return uint8_t(30 + 180 * y / (kLens - 1));
  if (2 == c) return uint8_t(0 == lens ? 40 : 210);
  return 255;
}

std::shared_ptr<AVFrame> LensFrame(int firstLens, int lenses) {
  auto f = kor::NewVideoAVFrame(kLens * lenses, kLens, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < kLens; y++) {
    for (int x = 0; x < kLens * lenses; x++) {
      // Rows are addressed through linesize because a row may be padded beyond its pixels. x /
      // kLens picks the lens and x % kLens the column in it: with firstLens 0, x = 100 is column 4
      // of lens 1.
      for (int c = 0; c < 4; c++) f->data[0][y * f->linesize[0] + 4 * x + c] = Texel(firstLens + x / kLens, x % kLens, y, c);
    }
  }
  return f;
}

std::shared_ptr<AVFrame> PlanarFrame(int format) {
  const int w = 2 * kLens, h = kLens;
  auto f = kor::NewVideoAVFrame(w, h, format, 32);
  f->color_range = AVCOL_RANGE_MPEG;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f->data[0][y * f->linesize[0] + x] = uint8_t(30 + 180 * x / (w - 1));
  for (int y = 0; y < h / 2; y++) {
    for (int x = 0; x < w / 2; x++) {
      // U changes by row, from 80 to 160, and V by column, from 170 down to 110, so swapped chroma
      // channels or swapped axes change the picture.
      const uint8_t u = uint8_t(80 + 80 * y / (h / 2 - 1)), v = uint8_t(170 - 60 * x / (w / 2 - 1));
      if (AV_PIX_FMT_NV12 == format) {
        f->data[1][y * f->linesize[1] + 2 * x] = u;
        f->data[1][y * f->linesize[1] + 2 * x + 1] = v;
      } else {
        f->data[1][y * f->linesize[1] + x] = u;
        f->data[2][y * f->linesize[2] + x] = v;
      }
    }
  }
  return f;
}

float Sample(int lens, const glm::vec2& uv, int c) {
  // Texel centres lie at (i + 0.5) / 96, hence the half-texel shift. For uv.x = 0.5, x is 47.5, so
  // columns 47 and 48 (red 118 and 121) mix evenly to 119.5. Clamping first keeps x0 in range, and
  // x1 is held at the last column.
  const float x = std::min(std::max(uv.x * kLens - 0.5f, 0.0f), float(kLens - 1));
  const float y = std::min(std::max(uv.y * kLens - 0.5f, 0.0f), float(kLens - 1));
  const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, kLens - 1), y1 = std::min(y0 + 1, kLens - 1);
  const float fx = x - x0, fy = y - y0;
  const float top = Texel(lens, x0, y0, c) * (1 - fx) + Texel(lens, x1, y0, c) * fx;
  const float bottom = Texel(lens, x0, y1, c) * (1 - fx) + Texel(lens, x1, y1, c) * fx;
  return top * (1 - fy) + bottom * fy;
}

float PlaneSample(const AVFrame* f, int plane, int w, int h, int step, int offset, float u, float v) {
  const float x = std::min(std::max(u * w - 0.5f, 0.0f), float(w - 1));
  const float y = std::min(std::max(v * h - 0.5f, 0.0f), float(h - 1));
  const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - x0, fy = y - y0;
  // Scales to 0..1, where Sample stays in 0..255. For the NV12 chroma plane, step is 2 and offset
  // selects U (0) or V (1).
  auto at = [&](int xx, int yy) { return f->data[plane][yy * f->linesize[plane] + xx * step + offset] / 255.0f; };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

namespace {

glm::vec2 ProjectIntoLens(int lens, const glm::vec3& p, bool texture) {
  // Built once, on the first call. The lenses are unmerged, so results are relative to a single
  // lens image and not to the side-by-side frame.
  static const FisheyeModel model({Lens(0, false), Lens(1, false)}, 10, (3 << 8) | 13);
  glm::mat4 toLens = model.imageModels[size_t(lens)].RotateMatrix();
  if (1 == lens) toLens = toLens * glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 0, 1));
  // The product acts from right to left: base rotation, then the half turn for lens 1, then the
  // lens's own rotation. The zero w makes p a direction, which no translation can move.
  const glm::vec4 q = toLens * DoubleFisheyeBaseRotation() * glm::vec4(p, 0.0f);
  glm::vec2 uv;
  if (texture) {
    model.ProjectToTexture(size_t(lens), q.x, q.y, q.z, &uv.x, &uv.y);
  } else {
    model.ProjectToImage(size_t(lens), q.x, q.y, q.z, &uv.x, &uv.y);
  }
  return uv;
}

}  // namespace

glm::vec2 LensCoordinate(int lens, const glm::vec3& p) { return ProjectIntoLens(lens, p, false); }

glm::vec2 LensTextureCoordinate(int lens, const glm::vec3& p) { return ProjectIntoLens(lens, p, true); }

bool NearRim(const glm::vec2& uv) {
  // Distance from the image centre in pixels. The circle has radius 47, so distances strictly
  // between 44 and 50 count as near.
  const float r = std::hypot(uv.x * kLens - kLens / 2.0f, uv.y * kLens - kLens / 2.0f);
  return std::fabs(r - (kLens / 2.0f - 1.0f)) < 3.0f;
}

double MaskedPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<bool>& mask) {
  std::vector<uint8_t> x, y;
  for (size_t i = 0; i < mask.size(); i++) {
    // The mask has one entry per pixel while the images have four bytes, so both images need at
    // least 4 * mask.size() bytes. If every pixel is marked, Psnr receives two empty lists.
    if (mask[i]) continue;
    x.insert(x.end(), a.begin() + long(4 * i), a.begin() + long(4 * i + 4));
    y.insert(y.end(), b.begin() + long(4 * i), b.begin() + long(4 * i + 4));
  }
  return Psnr(x, y);
}

std::vector<uint8_t> DrawSeenBy(RenderContext& rc, Oryol::RenderObject& object, Oryol::Camera& camera, int width,
                                int height) {
  Oryol::RenderPassPool pool(rc.context(), 2);
  const Oryol::PooledPass pass = pool.Obtain(width, height, true, false, Oryol::TextureWrapMode::ClampToEdge);
  // Magenta has green 0, while Texel's green is at least 30, so pixels the object leaves uncovered
  // stand out from RGBA lens content.
  rc.gfx()->BeginPass(pass.pass, Oryol::PassAction::Clear(Oryol::GfxColor(1, 0, 1, 1)));
  rc.gfx()->ApplyViewPort(0, 0, width, height);
  object.OnRender(&camera);
  rc.gfx()->EndPass();
  // The read has to come before Release, after which the pool may hand the same pass to another
  // user.
  std::vector<uint8_t> rgba = ReadPass(rc.gfx(), pass.pass, width, height);
  pool.Release(pass);
  rc.gfx()->CommitFrame();
  return rgba;
}

// Takes +y to +z and +z to -y.
glm::mat4 TurningStabilizer::turn() { return glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0)); }

}  // namespace two_lens
}  // namespace test
}  // namespace zetrender
