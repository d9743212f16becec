#include "RenderObject/Fisheye/TwoLensCpuStitcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <typeinfo>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "RenderObject/Fisheye/DoubleFishEyeStitchObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicVertexDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/RollingShutter.h"
#include "RenderObject/Fisheye/private/TwoLensParams.h"
#include "RenderObject/Fisheye/private/TwoLensRows.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

using two_lens::CellSpan;
using two_lens::InChunks;
using two_lens::MakeWalk;
using two_lens::NodePositions;
using two_lens::Plane;

constexpr float kPi = 3.1415927f;
constexpr float kDegrees = 180.0f / 3.1415927f;
// The per-vertex rotations are indexed with 16 bits.
constexpr size_t kMaxNodes = 65535;
// The widest cell (the grid doubles its cells until the nodes fit).
constexpr int kMaxCell = 256;

// The lens coordinate of the vertex stage's calTex: lens 0's polynomial,
// field of view and frame size, the lens's own centre and radius.
struct LensMap {
  float c[5];
  float halfFov, w, h, atHalfFov;
  float Polynomial(float a) const { return c[0] + a * (c[1] + a * (c[2] + a * (c[3] + a * c[4]))); }
  glm::vec2 Texture(const glm::vec3& q, float cx, float cy, float r) const {
    const float beta = std::min(std::atan2(std::hypot(q.x, q.y), q.z) * kDegrees, halfFov);
    const float psi = std::atan2(q.y, q.x);
    const float rho = Polynomial(beta) / atHalfFov * r;
    return glm::vec2((rho * std::cos(psi) + cx + 0.5f) / w, (rho * std::sin(psi) + cy + 0.5f) / h);
  }
};

}  // namespace

TwoLensCpuStitcher::TwoLensCpuStitcher(const FisheyeModel& model, bool narrowing, int width, int height, int cell)
    : model_(model),
      narrowing_(narrowing),
      mirrorFirst_(model.lensFlag2),
      blend_(BlendAngleDegrees(model)),
      width_(width),
      height_(height) {
  const StitchLensValues lens = MakeStitchLensValues(model_);
  lens1_ = glm::mat3(lens.lens1);
  lens2_ = glm::mat3(lens.lens2);
  // At least 120 cells across (the lens coordinates' curvature goes with
  // the angle a cell spans), 32 or 16 pixels where that is finer.
  if (cell <= 0) cell = std::max(2, std::min(width >= 120 * 32 ? 32 : 16, width / 120));
  cell = std::min(std::max(cell, 2), kMaxCell);
  for (;;) {
    xs_ = NodePositions(width, cell);
    ys_ = NodePositions(height, cell);
    if (xs_.size() * ys_.size() <= kMaxNodes || 2 * cell > kMaxCell) break;
    cell *= 2;
  }
  directions_.reserve(xs_.size() * ys_.size());
  nodes_.resize(xs_.size() * ys_.size());
  for (float y : ys_) {
    for (float x : xs_) {
      // the vertex stage's panoramaDirection of texture coordinate (u, 1 - v)
      const float phi = kPi * y / float(height), theta = 2.0f * kPi * x / float(width);
      directions_.emplace_back(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
    }
  }
  SetTurn(glm::mat3(1.0f), {glm::mat3(1.0f)});
}

TwoLensCpuStitcher::~TwoLensCpuStitcher() = default;

std::unique_ptr<TwoLensCpuStitcher> TwoLensCpuStitcher::ForObject(SphericalRenderObject& object, int width,
                                                                  int height) {
  if (width < 2 || height < 2) return nullptr;
  auto* fisheye = dynamic_cast<FisheyeRenderObject*>(&object);
  if (!fisheye || !fisheye->GetParams().fisheyeModel || fisheye->GetParams().fisheyeModel->imageModels.size() < 2 ||
      fisheye->GetParams().imageLayout == ImageLayout::RESPECTIVE_2_IMAGES) {
    return nullptr;
  }
  const FisheyeModel& model = *fisheye->GetParams().fisheyeModel;
  std::unique_ptr<TwoLensCpuStitcher> stitcher;
  // the per-vertex object's lower seam always narrows
  if (dynamic_cast<DynamicVertexDoubleFisheyeStitchObject*>(&object)) {
    stitcher = std::make_unique<TwoLensCpuStitcher>(model, true, width, height);
  } else if (dynamic_cast<DoubleFishEyeStitchObject*>(&object)) {
    stitcher = std::make_unique<TwoLensCpuStitcher>(model, model.lensFlag, width, height);
  }
  if (stitcher && stitcher->NodeDirections().size() > kMaxNodes) return nullptr;
  return stitcher;
}

std::unique_ptr<TwoLensCpuStitcher> TwoLensCpuStitcher::ForView(SphericalRenderObject& object, int width,
                                                                int height) {
  if (width < 2 || height < 2) return nullptr;
  const bool sphere = typeid(object) == typeid(DoubleFisheyeRenderObject) ||
                      typeid(object) == typeid(DynamicVertexDoubleFisheyeRenderObject);
  if (!sphere) return nullptr;
  const FisheyeRenderParams& params = static_cast<FisheyeRenderObject&>(object).GetParams();
  if (!params.fisheyeModel || params.fisheyeModel->imageModels.size() < 2 ||
      params.imageLayout != ImageLayout::HORIZONTAL_MERGED) {
    return nullptr;
  }
  // both sphere objects narrow the lower seam as the lens model says
  auto stitcher = std::make_unique<TwoLensCpuStitcher>(*params.fisheyeModel, params.fisheyeModel->lensFlag, width,
                                                       height);
  if (stitcher->NodeDirections().size() > kMaxNodes) return nullptr;
  stitcher->sphereSeam_ = true;
  stitcher->radius_ = params.radius;
  return stitcher;
}

bool TwoLensCpuStitcher::SetView(const glm::mat4& cameraToObject, const glm::mat4& projection) {
  const glm::vec3 origin(cameraToObject[3]);
  const float inside = radius_ * radius_ - glm::dot(origin, origin);
  if (!(inside > 1e-6f * radius_ * radius_)) return false;
  const glm::mat4 unproject = glm::inverse(projection);
  const glm::mat3 turn(cameraToObject);
  size_t n = 0;
  for (float y : ys_) {
    for (float x : xs_) {
      // the ray through the node's place on the near plane, to where it
      // leaves the sphere (from the centre: its own direction)
      const glm::vec4 near =
          unproject * glm::vec4(2.0f * x / float(width_) - 1.0f, 1.0f - 2.0f * y / float(height_), -1.0f, 1.0f);
      const glm::vec3 ray = glm::normalize(turn * (glm::vec3(near) / near.w));
      const float along = glm::dot(origin, ray);
      directions_[n++] = glm::normalize(origin + (std::sqrt(along * along + inside) - along) * ray);
    }
  }
  return true;
}

bool TwoLensCpuStitcher::UpdateTurn(SphericalRenderObject& object) {
  const glm::mat3 orientation(object.GetOrientationMatrix());
  // The per-node rolling-shutter rotations of the mesh point each ray of a
  // view meets on the sphere, or of the flat panorama.
  if (auto* sphere = dynamic_cast<DynamicVertexDoubleFisheyeRenderObject*>(&object)) {
    return TurnInParts(orientation, [sphere](const std::vector<glm::vec3>& d, std::vector<glm::mat3>& r) {
      return sphere->ViewRotationsFor(d, r);
    });
  }
  if (auto* dynamic = dynamic_cast<DynamicVertexDoubleFisheyeStitchObject*>(&object)) {
    // the frame's centre is asked of the stabilizer once, not per part
    StitchFrameTiming frame;
    QuaternionQuery query;
    if (!dynamic->StitchFrameFor(frame, query)) {
      SetTurn(orientation, {glm::mat3(1.0f)});
      return true;
    }
    return TurnInParts(orientation, [&frame, &query](const std::vector<glm::vec3>& d, std::vector<glm::mat3>& r) {
      r.assign(d.size(), glm::mat3(1.0f));
      const StitchRotationCount count = UpdateStitchRotations(d, frame, query, r);
      if (!count.Applied()) {
        LOG(ERROR) << "failed get quat list from stabilizer, expect: " << count.asked << ", got: " << count.answered;
      }
      return count.Applied();
    });
  }
  SetTurn(orientation, {glm::mat3(object.GetStabilizerMatrix())});
  return true;
}

bool TwoLensCpuStitcher::TurnInParts(
    const glm::mat3& orientation,
    const std::function<bool(const std::vector<glm::vec3>&, std::vector<glm::mat3>&)>& rotationsFor) {
  // Each node's rotation depends on its own lens rows' times alone, so
  // chunks of node rows are asked of the stabilizer side by side (its
  // batch look-up shares its lock) and turned at once.
  const std::vector<Node> kept = nodes_;
  std::atomic<bool> answered{true};
  const size_t columns = xs_.size();
  InChunks(int(ys_.size()), 8, [&](int first, int end) {
    const size_t from = size_t(first) * columns, to = size_t(end) * columns;
    const std::vector<glm::vec3> part(directions_.begin() + std::ptrdiff_t(from),
                                      directions_.begin() + std::ptrdiff_t(to));
    std::vector<glm::mat3> rotations;
    if (!rotationsFor(part, rotations)) {
      answered = false;
      return;
    }
    TurnNodes(orientation, rotations.data(), true, from, to);
  });
  if (!answered) nodes_ = kept;
  return answered;
}

void TwoLensCpuStitcher::SetTurn(const glm::mat3& orientation, const std::vector<glm::mat3>& rotations) {
  const bool perNode = rotations.size() == directions_.size();
  const size_t columns = xs_.size();
  InChunks(int(ys_.size()), 8, [&](int first, int end) {
    const size_t from = size_t(first) * columns, to = size_t(end) * columns;
    TurnNodes(orientation, perNode ? rotations.data() + from : rotations.data(), perNode, from, to);
  });
}

void TwoLensCpuStitcher::TurnNodes(const glm::mat3& orientation, const glm::mat3* rotations, bool perNode,
                                   size_t first, size_t end) {
  const FisheyeImageModel& lens0 = model_.imageModels[0];
  const FisheyeImageModel& lens1 = model_.imageModels[1];
  LensMap map{{lens0.coefficients[0], lens0.coefficients[1], lens0.coefficients[2], lens0.coefficients[3],
               lens0.coefficients[4]},
              lens0.fov / 2.0f,
              float(lens0.width),
              float(lens0.height),
              0.0f};
  map.atHalfFov = map.Polynomial(map.halfFov);
  const glm::mat3 single = glm::inverse(orientation * rotations[0]);
  for (size_t n = first; n < end; n++) {
    const glm::vec3 p = (perNode ? glm::inverse(orientation * rotations[n - first]) : single) * directions_[n];
    Node& node = nodes_[n];
    node.p = p;
    node.alpha = std::min(
        std::max(((90.0f - std::atan2(std::hypot(p.x, p.y), -p.z) * kDegrees) + blend_ / 2.0f) / blend_, 0.0f), 1.0f);
    node.t1 = map.Texture(lens1_ * p, lens0.centerX, lens0.centerY, lens0.radius);
    if (mirrorFirst_) node.t1.x = 0.5f - node.t1.x;
    node.t2 = map.Texture(lens2_ * p, lens1.centerX, lens1.centerY, lens1.radius);
  }
}

float TwoLensCpuStitcher::BandWeight(const glm::vec3& p) const {
  // the sphere programs' lower seam without narrowing runs around the
  // vertical axis; the flat panorama's by the angle from the first axis
  if (narrowing_ || sphereSeam_) return DoubleFisheyeLensWeight(p, blend_, narrowing_);
  return SeamWeight(std::atan2(std::hypot(p.x, p.y), -p.z) * kDegrees, blend_);
}

bool TwoLensCpuStitcher::Stitch(const AVFrame& in, AVFrame& out) const {
  const bool nv12 = in.format == AV_PIX_FMT_NV12;
  if ((!nv12 && in.format != AV_PIX_FMT_YUV420P) || out.format != AV_PIX_FMT_YUV420P || out.width != width_ ||
      out.height != height_ || in.width < 2 || in.height < 2) {
    return false;
  }
  const int pairs = (height_ + 1) / 2;
  InChunks(pairs, 8, [&](int first, int end) { StitchRows(in, out, first, end); });
  return true;
}

void TwoLensCpuStitcher::StitchRows(const AVFrame& in, AVFrame& out, int firstPair, int endPair) const {
  const bool nv12 = in.format == AV_PIX_FMT_NV12;
  const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
  const Plane luma{in.data[0], in.linesize[0], in.width, in.height, 1};
  const Plane cb{in.data[1], in.linesize[1], cw, ch, nv12 ? 2 : 1};
  const Plane cr{nv12 ? in.data[1] + 1 : in.data[2], nv12 ? in.linesize[1] : in.linesize[2], cw, ch, nv12 ? 2 : 1};
  const int columns = int(xs_.size());
  const int firstRow = 2 * firstPair, endRow = std::min(2 * endPair, height_);

  const std::vector<CellSpan> cells = two_lens::CellSpans(xs_);

  // Row by row, cell after cell along it: the lens pixels of a row's cells
  // lie along the lens rows in order, which the processor's prefetcher
  // follows, and the band's rows stay in its cache for the next rows
  // (cell by cell down the band, each cell's first row waited for lens
  // lines the prefetcher could not foresee).
  for (int y = firstRow, k = -1; y < endRow; y++) {
    const float py = float(y) + 0.5f;
    if (k < 0 || py >= ys_[size_t(k) + 1]) k = int(std::upper_bound(ys_.begin(), ys_.end(), py) - ys_.begin()) - 1;
    const float fy = (py - ys_[size_t(k)]) / (ys_[size_t(k) + 1] - ys_[size_t(k)]);
    auto lerp = [fy](const auto& a, const auto& b) { return a + (b - a) * fy; };
    // a chroma sample at its 2 x 2 block's centre, a pixel below the row's top
    const float fyc = std::min((float(y) + 1.0f - ys_[size_t(k)]) / (ys_[size_t(k) + 1] - ys_[size_t(k)]), 1.0f);
    auto lerpChroma = [fyc](const auto& a, const auto& b) { return a + (b - a) * fyc; };
    const bool chromaRow = (y & 1) == 0;
    uint8_t* outU = out.data[1] + size_t(y / 2) * size_t(out.linesize[1]);
    uint8_t* outV = out.data[2] + size_t(y / 2) * size_t(out.linesize[2]);

    for (int c = 0; c + 1 < columns; c++) {
      const CellSpan& cell = cells[size_t(c)];
      const int x0 = cell.x0, count = cell.count, cx0 = cell.cx0;
      const float f0 = cell.f0, df = cell.df, cf0 = cell.cf0;
      const int chromaCount = chromaRow ? cell.blocks : 0;
      const Node* top = &nodes_[size_t(k) * size_t(columns) + size_t(c)];
      const Node* bottom = top + columns;
      // 1 every corner in the first lens alone, 0 in the second alone, -1 across the seam band
      const bool first = top[0].alpha == 1.0f && top[1].alpha == 1.0f && bottom[0].alpha == 1.0f &&
                         bottom[1].alpha == 1.0f;
      const bool second = top[0].alpha == 0.0f && top[1].alpha == 0.0f && bottom[0].alpha == 0.0f &&
                          bottom[1].alpha == 0.0f;
      const int8_t lens = first ? 1 : second ? 0 : -1;
      uint8_t* outY = out.data[0] + size_t(y) * size_t(out.linesize[0]) + x0;

      if (lens >= 0) {
        // one lens for the whole cell
        const glm::vec2 l = lens ? lerp(top[0].t1, bottom[0].t1) : lerp(top[0].t2, bottom[0].t2);
        const glm::vec2 r = lens ? lerp(top[1].t1, bottom[1].t1) : lerp(top[1].t2, bottom[1].t2);
        two_lens::SampleRow(luma, MakeWalk(l, r, f0, df, count, luma.width, luma.height), count, outY);
        if (chromaCount > 0) {
          const glm::vec2 lc = lens ? lerpChroma(top[0].t1, bottom[0].t1) : lerpChroma(top[0].t2, bottom[0].t2);
          const glm::vec2 rc = lens ? lerpChroma(top[1].t1, bottom[1].t1) : lerpChroma(top[1].t2, bottom[1].t2);
          two_lens::SampleChromaRow(cb, cr, MakeWalk(lc, rc, cf0, 2.0f * df, chromaCount, cb.width, cb.height),
                                    chromaCount, outU + cx0 / 2, outV + cx0 / 2);
        }
        continue;
      }

      // across the seam band: the fragment stage's weight per pixel
      const glm::vec2 l1 = lerp(top[0].t1, bottom[0].t1), r1 = lerp(top[1].t1, bottom[1].t1);
      const glm::vec2 l2 = lerp(top[0].t2, bottom[0].t2), r2 = lerp(top[1].t2, bottom[1].t2);
      const float la = lerp(top[0].alpha, bottom[0].alpha), ra = lerp(top[1].alpha, bottom[1].alpha);
      const glm::vec3 lp = lerp(top[0].p, bottom[0].p), rp = lerp(top[1].p, bottom[1].p);
      auto weightAt = [&](float fx) {
        const float alpha = la + (ra - la) * fx;
        if (alpha >= 1.0f) return 1.0f;
        if (alpha <= 0.0f) return 0.0f;
        return BandWeight(lp + (rp - lp) * fx);
      };
      // The weight at every pixel of the row: exact every kWeightStride
      // pixels and at the cell's last, linear between (the curve is
      // smooth over the band's width of tens of pixels).
      constexpr int kWeightStride = 8;
      float weights[kMaxCell];
      float wi = weightAt(f0);
      for (int i = 0; i < count; i += kWeightStride) {
        const int j = std::min(i + kWeightStride, count - 1);
        weights[i] = wi;
        if (j <= i) break;
        const float wj = weightAt(f0 + df * float(j));
        weights[j] = wj;
        const int span = j - i;
        if (wi == wj) {
          std::fill(weights + i + 1, weights + j, wi);
        } else if ((span & (span - 1)) == 0) {
          // over a power of two the division is the multiplication, bit for bit
          const float inverse = 1.0f / float(span);
          for (int m = i + 1; m < j; m++) weights[m] = wi + (wj - wi) * float(m - i) * inverse;
        } else {
          for (int m = i + 1; m < j; m++) weights[m] = wi + (wj - wi) * float(m - i) / float(span);
        }
        wi = wj;
      }
      two_lens::BlendRow(luma, MakeWalk(l1, r1, f0, df, count, luma.width, luma.height),
                         MakeWalk(l2, r2, f0, df, count, luma.width, luma.height), weights, count, outY);
      if (chromaCount > 0) {
        // a chroma sample takes the mean weight of its block's top pixels
        float chromaWeights[kMaxCell / 2 + 1];
        for (int i = 0; i < chromaCount; i++) {
          const int j = std::min(cx0 - x0 + 2 * i, count - 1);
          chromaWeights[i] = 0.5f * (weights[j] + weights[std::min(j + 1, count - 1)]);
        }
        const glm::vec2 l1c = lerpChroma(top[0].t1, bottom[0].t1), r1c = lerpChroma(top[1].t1, bottom[1].t1);
        const glm::vec2 l2c = lerpChroma(top[0].t2, bottom[0].t2), r2c = lerpChroma(top[1].t2, bottom[1].t2);
        two_lens::BlendChromaRow(cb, cr, MakeWalk(l1c, r1c, cf0, 2.0f * df, chromaCount, cb.width, cb.height),
                                 MakeWalk(l2c, r2c, cf0, 2.0f * df, chromaCount, cb.width, cb.height), chromaWeights,
                                 chromaCount, outU + cx0 / 2, outV + cx0 / 2);
      }
    }
  }
}

}  // namespace zetrender
