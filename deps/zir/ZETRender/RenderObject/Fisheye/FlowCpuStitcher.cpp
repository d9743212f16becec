#include "RenderObject/Fisheye/FlowCpuStitcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include <emmintrin.h>

#include <glm/gtc/type_ptr.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Base/MediaTextureGroup.h"
#include "RenderObject/Fisheye/DynamicStatichDoubleFisheyeRenderObject.h"
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchObject.h"
#include "RenderObject/Fisheye/private/TwoLensRows.h"
#include "Stabilization/DynamicStitcher.h"
#include "llog/llog.h"

namespace zetrender {

namespace {

using two_lens::CellSpan;
using two_lens::InChunks;
using two_lens::MakeWalk;
using two_lens::Plane;

constexpr float kPi = 3.1415927f;
constexpr int kMaxCell = 256;
// The widest a cell's texels may spread across the map and still be told
// one lens's alone.
constexpr int kSpanColumns = 16;
// Pixels between the weights read from the alpha map along a row.
constexpr int kWeightStride = 4;
constexpr int kUsageUv = 2, kUsageAlpha = 3, kUsageLeftFusion = 8, kUsageRightFusion = 9;

// A float map: `channels` floats a texel, rows of `width` texels.
struct MapRef {
  const float* data = nullptr;
  int width = 0, height = 0, channels = 1;
};

MapRef RefOf(const ImageCPUData& image, int channels) {
  return {reinterpret_cast<const float*>(image.Data()), image.Width(), image.Height(), channels};
}

// Texel (i, j) of a map read as one of `w` x `h` texels: repeated across,
// clamped down, and for a texture of another size (the neutral 1 x 1
// fusion maps) the nearest texel of the fetch at that texel's centre.
glm::vec4 Texel(const MapRef& m, int i, int j, int w, int h) {
  glm::vec4 v(0.0f);
  if (m.width == 1 && m.height == 1) {
    // a map of one texel (the neutral fusion maps): every fetch's nearest
    for (int c = 0; c < m.channels; c++) v[c] = m.data[c];
    return v;
  }
  if (unsigned(i) >= unsigned(w)) {
    i %= w;
    if (i < 0) i += w;
  }
  j = std::min(std::max(j, 0), h - 1);
  if (m.width != w) i = std::min(int((float(i) + 0.5f) * float(m.width) / float(w)), m.width - 1);
  if (m.height != h) j = std::min(int((float(j) + 0.5f) * float(m.height) / float(h)), m.height - 1);
  const float* t = m.data + (size_t(j) * size_t(m.width) + size_t(i)) * size_t(m.channels);
  for (int c = 0; c < m.channels; c++) v[c] = t[c];
  return v;
}

// The programs' bilinear read at texel coordinates (x, y) (texel centres
// at whole numbers) of a map of w x h texels' spacing.
glm::vec4 Bilinear(const MapRef& m, float x, float y, int w, int h) {
  const float fx = std::floor(x), fy = std::floor(y);
  const float wx = x - fx, wy = y - fy;
  const int i = int(fx), j = int(fy);
  const glm::vec4 top = glm::mix(Texel(m, i, j, w, h), Texel(m, i + 1, j, w, h), wx);
  const glm::vec4 bottom = glm::mix(Texel(m, i, j + 1, w, h), Texel(m, i + 1, j + 1, w, h), wx);
  return glm::mix(top, bottom, wy);
}

// The four texels a bilinear read at texel coordinates (x, y) of a map of
// w x h texels takes, repeated across and clamped down, and its weights.
struct Quad {
  int i0, i1;
  size_t j0, j1;
  float wx, wy;
};
Quad QuadAt(float x, float y, int w, int h) {
  const float fx = std::floor(x), fy = std::floor(y);
  Quad q;
  q.wx = x - fx, q.wy = y - fy;
  q.i0 = int(fx);
  if (unsigned(q.i0) >= unsigned(w)) {
    q.i0 %= w;
    if (q.i0 < 0) q.i0 += w;
  }
  q.i1 = q.i0 + 1 == w ? 0 : q.i0 + 1;
  q.j0 = size_t(std::min(std::max(int(fy), 0), h - 1));
  q.j1 = size_t(std::min(std::max(int(fy) + 1, 0), h - 1));
  return q;
}

// The first lens's weight alone, from alpha map `data` of `width` texels a
// row at quad q.
float AlphaOf(const float* data, int width, const Quad& q) {
  const float* r0 = data + q.j0 * size_t(width);
  const float* r1 = data + q.j1 * size_t(width);
  const float top = r0[q.i0] + (r0[q.i1] - r0[q.i0]) * q.wx;
  const float bottom = r1[q.i0] + (r1[q.i1] - r1[q.i0]) * q.wx;
  return top + (bottom - top) * q.wy;
}

// The first lens's weight alone, at the texels of alpha map `m`.
float Alpha(const MapRef& m, float x, float y) {
  return AlphaOf(m.data, m.width, QuadAt(x, y, m.width, m.height));
}

// std::round's answer (halves away from zero, the sign of zero kept)
// without the library call.
inline float RoundHalfAway(float v) {
  if (!(std::fabs(v) < 8388608.0f)) return std::round(v);  // whole already, or not a number
  const float t = float(int32_t(v));                       // toward zero
  const float d = v - t;                                   // exact
  return std::copysign(d >= 0.5f ? t + 1.0f : d <= -0.5f ? t - 1.0f : t, v);
}

// `x` moved by whole turns of `period` to within half a turn of `near`.
float Unwrapped(float x, float near, float period) { return x - period * RoundHalfAway((x - near) / period); }

// A lens colour in RGB (0 .. 255) from video-range YUV less its black (Y -
// 16, U - 128, V - 128), BT.601 as the programs' colour matrix; with
// gains, turned as the programs turn it: clamp(gain rgb + 255 lift).
glm::vec3 LensRgb(float y, float u, float v) {
  return glm::vec3(1.164383f * y + 1.596027f * v, 1.164383f * y - 0.391762f * u - 0.812968f * v,
                   1.164383f * y + 2.017232f * u);
}
glm::vec3 Gained(const glm::vec3& rgb, const glm::vec3& gain, const glm::vec3& lift) {
  return glm::clamp(gain * rgb + 255.0f * lift, 0.0f, 255.0f);
}
// The read-back's YUV less its black of an RGB colour.
glm::vec3 YuvOf(const glm::vec3& rgb) {
  return glm::vec3((65.481f * rgb.r + 128.553f * rgb.g + 24.966f * rgb.b) / 255.0f,
                   (-37.797f * rgb.r - 74.203f * rgb.g + 112.0f * rgb.b) / 255.0f,
                   (112.0f * rgb.r - 93.786f * rgb.g - 18.214f * rgb.b) / 255.0f);
}

uint8_t ToByte(float v) { return uint8_t(std::min(std::max(v + 0.5f, 0.0f), 255.0f)); }

// The sphere's direction at polar angle theta and longitude phi, as
// BuildSphere places its vertices.
glm::vec3 SphereDirection(float theta, float phi) {
  return glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(theta), std::cos(phi) * std::sin(theta));
}

// The flat program's direction of picture position (x, y) (pixels from
// the top left): plane coordinate (s, t) = (x / w, 1 - y / h), phi = pi (1
// - t), theta = 2 pi s.
glm::vec3 PanoramaDirection(float x, float y, int w, int h) {
  const float phi = kPi * y / float(h), theta = 2.0f * kPi * x / float(w);
  return glm::vec3(-std::sin(phi) * std::sin(theta), std::cos(phi), std::sin(phi) * std::cos(theta));
}

// The map address (texels) of direction `d` turned by `sampling`, in maps
// of w x h texels: column k at longitude k / w, row j at polar fraction
// j / (h - 1).
glm::vec2 MapAddress(const glm::mat3& sampling, const glm::vec3& d, int w, int h) {
  const glm::vec3 p = glm::normalize(sampling * d);
  float theta = std::atan2(-p.x, p.z);
  if (theta <= 0.0f) theta += 2.0f * kPi;
  const float u = std::min(std::max(theta / (2.0f * kPi), 0.0f), 1.0f);
  const float v = std::min(std::max(std::acos(std::min(std::max(p.y, -1.0f), 1.0f)) / kPi, 0.0f), 1.0f);
  return glm::vec2(u * float(w), v * (float(h) - 1.0f));
}

// Where the ray o + t r (t > 0) meets triangle (a, b, c), as barycentric
// weights of a, b, c; false when it passes beside.
bool RayTriangle(const glm::vec3& o, const glm::vec3& r, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                 glm::vec3* weights) {
  const glm::vec3 e1 = b - a, e2 = c - a;
  const glm::vec3 p = glm::cross(r, e2);
  const float det = glm::dot(e1, p);
  if (std::fabs(det) < 1e-12f) return false;
  const glm::vec3 s = o - a;
  const float u = glm::dot(s, p) / det;
  const glm::vec3 q = glm::cross(s, e1);
  const float v = glm::dot(r, q) / det;
  const float t = glm::dot(e2, q) / det;
  const float slack = 1e-5f;
  if (t <= 0.0f || u < -slack || v < -slack || u + v > 1.0f + slack) return false;
  *weights = glm::vec3(1.0f - u - v, u, v);
  return true;
}

}  // namespace

struct FlowCpuStitcher::Maps {
  std::shared_ptr<ImageCPUData> uv, alpha, left, right, color;
  int width = 0, height = 0;
  MapRef uvRef, alphaRef, leftRef, rightRef, colorRef;
  // Counts of the alpha texels that are not 1 (below) and not 0 over the
  // rectangles from the map's top left, the first kSpanColumns columns
  // repeated after the last: (width + kSpanColumns + 1) x (height + 1).
  std::vector<int32_t> notOne, notZero;
  // Whether every alpha texel of columns i0 .. i1 (i1 - i0 below
  // kSpanColumns; repeated across) and rows j0 .. j1 weighs lens `lens`
  // alone (1 the first, 0 the second).
  bool Alone(int lens, int i0, int i1, int j0, int j1) const {
    const int stride = width + kSpanColumns + 1;
    int a = i0;
    if (unsigned(a) >= unsigned(width)) {
      a %= width;
      if (a < 0) a += width;
    }
    const int b = a + (i1 - i0) + 1;
    const std::vector<int32_t>& n = lens ? notOne : notZero;
    const auto at = [&](int j, int i) { return n[size_t(j) * size_t(stride) + size_t(i)]; };
    return at(j1 + 1, b) - at(j0, b) - at(j1 + 1, a) + at(j0, a) == 0;
  }
};

// A view's sphere: its vertices as BuildSphere makes them, and their map
// values for the current maps.
struct FlowCpuStitcher::Mesh {
  int slices = 0, stacks = 0;
  std::vector<glm::vec3> positions;  // (stacks + 1) x (slices + 1), row 0 the north pole
  std::vector<Node> values;
  const glm::vec3& At(int i, int j) const { return positions[size_t(i) * size_t(slices + 1) + size_t(j)]; }
  const Node& ValueAt(int i, int j) const { return values[size_t(i) * size_t(slices + 1) + size_t(j)]; }
};

int FlowCpuStitcher::DefaultCell(int width, int mapWidth) {
  // Between a map's columns the programs' bilinear reads bend the look-up;
  // a cell shorter than a column crosses one bend at most. Measured against
  // the programs' per-pixel look-up on the dynamic stitcher's maps of a
  // frame with parallax, turned as a stabilized frame (flow_cpu_stitch_bench
  // and the OpenGL comparison): 5/6 of a column keeps the picture above 50
  // dB of OpenGL's at 1920 and 3840 across, 1.25 columns fall to 47 dB and
  // 1.67 to 43 dB. A multiple of four pixels, so that the row kernels take
  // eight pixels and four chroma blocks at a time.
  const float column = float(width) / float(std::max(mapWidth, 1));
  return std::max(4, (int(0.85f * column) / 4) * 4);
}

int FlowCpuStitcher::DefaultViewCell(int width) { return width >= 1280 ? 16 : 8; }

FlowCpuStitcher::FlowCpuStitcher(int width, int height, int cell, int mapWidth) : width_(width), height_(height) {
  Setup(cell, DefaultCell(width, mapWidth));
  for (float y : ys_) {
    for (float x : xs_) directions_.push_back(PanoramaDirection(x, y, width, height));
  }
}

FlowCpuStitcher::FlowCpuStitcher(float radius, int slices, int stacks, int width, int height, int cell)
    : width_(width), height_(height), view_(true), radius_(radius), mesh_(std::make_unique<Mesh>()) {
  Setup(cell, DefaultViewCell(width));
  directions_.assign(xs_.size() * ys_.size(), glm::vec3(0.0f, 0.0f, -1.0f));
  mesh_->slices = std::max(slices, 1);
  mesh_->stacks = std::max(stacks, 1);
  for (int i = 0; i <= mesh_->stacks; i++) {
    for (int j = 0; j <= mesh_->slices; j++) {
      mesh_->positions.push_back(radius * SphereDirection(kPi * float(i) / float(mesh_->stacks),
                                                          2.0f * kPi * float(j) / float(mesh_->slices)));
    }
  }
}

FlowCpuStitcher::~FlowCpuStitcher() = default;

void FlowCpuStitcher::Setup(int cell, int defaultCell) {
  if (cell <= 0) cell = defaultCell;
  // even, so that no chroma block straddles two cells
  cell_ = std::min(std::max(cell + (cell & 1), 2), kMaxCell);
  xs_ = two_lens::NodePositions(width_, cell_);
  ys_ = two_lens::NodePositions(height_, cell_);
  // the first and last node rows on the first and last pixel rows' centres,
  // off the flat panorama's poles (where the map address has no longitude)
  ys_.front() = 0.5f;
  ys_.back() = float(height_) - 0.5f;
  nodes_.resize(xs_.size() * ys_.size());
  // room for the last node row's four-column reads
  for (auto& v : nodeLens_) v.assign(nodes_.size() + 4, 0.0f);
  cellLens_.assign((xs_.size() - 1) * (ys_.size() - 1), -1);
  cellStray_.assign(cellLens_.size(), glm::vec2(0.0f));
}

std::unique_ptr<FlowCpuStitcher> FlowCpuStitcher::ForObject(SphericalRenderObject& object, int width, int height) {
  if (width < 2 || height < 2) return nullptr;
  auto* flat = dynamic_cast<DynamicStitchDoubleFisheyeStitchObject*>(&object);
  if (!flat || flat->GetParams().imageLayout == ImageLayout::RESPECTIVE_2_IMAGES) return nullptr;
  if (const auto& stitcher = flat->GetStitcher()) stitcher->GetImpl().SetGpuDewarpEnabled(0);
  return std::make_unique<FlowCpuStitcher>(width, height, 0, flat->GetParams().mapWidth);
}

std::unique_ptr<FlowCpuStitcher> FlowCpuStitcher::ForView(SphericalRenderObject& object, int width, int height) {
  if (width < 2 || height < 2 || typeid(object) != typeid(DynamicStatichDoubleFisheyeRenderObject)) return nullptr;
  auto& sphere = static_cast<DynamicStatichDoubleFisheyeRenderObject&>(object);
  const FisheyeRenderParams& params = sphere.GetParams();
  // the object's sphere has one stack fewer than its record says
  if (params.imageLayout != ImageLayout::HORIZONTAL_MERGED || params.sliceCount < 1 || params.stackCount < 2) {
    return nullptr;
  }
  sphere.GetStitcher()->GetImpl().SetGpuDewarpEnabled(0);
  return std::make_unique<FlowCpuStitcher>(params.radius, params.sliceCount, int(params.stackCount) - 1, width, height);
}

bool FlowCpuStitcher::SetView(const glm::mat4& cameraToObject, const glm::mat4& projection) {
  if (!view_) return false;
  const glm::vec3 origin(cameraToObject[3]);
  if (!(radius_ * radius_ - glm::dot(origin, origin) > 1e-6f * radius_ * radius_)) return false;
  const glm::mat4 unproject = glm::inverse(projection);
  const glm::mat3 turn(cameraToObject);
  size_t n = 0;
  for (float y : ys_) {
    for (float x : xs_) {
      // the ray through the node's place on the near plane
      const glm::vec4 near =
          unproject * glm::vec4(2.0f * x / float(width_) - 1.0f, 1.0f - 2.0f * y / float(height_), -1.0f, 1.0f);
      directions_[n++] = glm::normalize(turn * (glm::vec3(near) / near.w));
    }
  }
  origin_ = origin;
  viewTurn_ = turn;
  unproject_ = unproject;
  turned_ = false;
  return true;
}

bool FlowCpuStitcher::UpdateMaps(SphericalRenderObject& object, const std::shared_ptr<FrameTextureData>& frame,
                                 double timeMs) {
  if (!frame) return false;
  if (auto* flat = dynamic_cast<DynamicStitchDoubleFisheyeStitchObject*>(&object)) {
    if (!flat->StitchWithoutDrawing(frame, timeMs)) return false;
  } else if (auto* sphere = dynamic_cast<DynamicStatichDoubleFisheyeRenderObject*>(&object)) {
    if (!sphere->StitchWithoutDrawing(frame, timeMs)) return false;
  } else {
    return false;
  }
  return TakeMaps(object, *frame);
}

void FlowCpuStitcher::PrepareAhead(SphericalRenderObject& object, int64_t frameWidth, int64_t frameHeight) {
  if (auto* flat = dynamic_cast<DynamicStitchDoubleFisheyeStitchObject*>(&object)) {
    flat->PrepareStitchAhead(frameWidth, frameHeight);
  } else if (auto* sphere = dynamic_cast<DynamicStatichDoubleFisheyeRenderObject*>(&object)) {
    sphere->PrepareStitchAhead(frameWidth, frameHeight);
  }
}

bool FlowCpuStitcher::TakeMaps(SphericalRenderObject& object, const FrameTextureData& frame) {
  std::shared_ptr<ImageCPUData> color;
  if (auto* flat = dynamic_cast<DynamicStitchDoubleFisheyeStitchObject*>(&object)) {
    const auto& params = flat->GetParams();
    if (flat->IsColorAdjustEnabled() && flat->GetStitcher()) {
      color = flat->GetStitcher()->GetColorAdjustMap(params.mapWidth, params.mapHeight);
      if (!color) return false;
    }
  } else if (auto* sphere = dynamic_cast<DynamicStatichDoubleFisheyeRenderObject*>(&object)) {
    const auto& params = sphere->GetParams();
    if (sphere->IsColorAdjustEnabled()) {
      color = sphere->GetStitcher()->GetColorAdjustMap(params.mapWidth, params.mapHeight);
      if (!color) return false;
    }
  } else {
    return false;
  }
  return SetMaps(frame, std::move(color));
}

bool FlowCpuStitcher::SetMaps(const FrameTextureData& frame, std::shared_ptr<ImageCPUData> colorAdjust) {
  auto maps = std::make_unique<Maps>();
  maps->uv = frame.GetImageDataByUsage(kUsageUv);
  maps->alpha = frame.GetImageDataByUsage(kUsageAlpha);
  maps->left = frame.GetImageDataByUsage(kUsageLeftFusion);
  maps->right = frame.GetImageDataByUsage(kUsageRightFusion);
  maps->color = std::move(colorAdjust);
  if (!maps->uv || !maps->alpha || !maps->left || !maps->right) {
    LOG(ERROR) << "uvLookupMap or alphaMap is empty.";
    return false;
  }
  const int w = maps->uv->Width(), h = maps->uv->Height();
  const auto fits = [](const ImageCPUData& image, int width, int height, int channels) {
    return width > 0 && height > 0 && image.Width() == width && image.Height() == height && image.Data() &&
           image.DataSize() == uint64_t(width) * uint64_t(height) * uint64_t(channels) * sizeof(float);
  };
  if (!fits(*maps->uv, w, h, 4) || !fits(*maps->alpha, w, h, 1) ||
      !fits(*maps->left, maps->left->Width(), maps->left->Height(), 4) ||
      !fits(*maps->right, maps->right->Width(), maps->right->Height(), 4) ||
      (maps->color && !fits(*maps->color, w, h, 1))) {
    LOG(ERROR) << "the flow maps do not fit the " << w << "x" << h << " look-up map";
    return false;
  }
  maps->width = w;
  maps->height = h;
  maps->uvRef = RefOf(*maps->uv, 4);
  maps->alphaRef = RefOf(*maps->alpha, 1);
  maps->leftRef = RefOf(*maps->left, 4);
  maps->rightRef = RefOf(*maps->right, 4);
  if (maps->color) maps->colorRef = RefOf(*maps->color, 1);
  const int stride = w + kSpanColumns + 1;
  maps->notOne.assign(size_t(stride) * size_t(h + 1), 0);
  maps->notZero.assign(maps->notOne.size(), 0);
  const float* alpha = maps->alphaRef.data;
  for (int j = 0; j < h; j++) {
    for (int i = 0; i < w + kSpanColumns; i++) {
      const float a = alpha[size_t(j) * size_t(w) + size_t(i % w)];
      const size_t at = size_t(j + 1) * size_t(stride) + size_t(i + 1), up = at - size_t(stride);
      maps->notOne[at] = (a != 1.0f) + maps->notOne[at - 1] + maps->notOne[up] - maps->notOne[up - 1];
      maps->notZero[at] = (a != 0.0f) + maps->notZero[at - 1] + maps->notZero[up] - maps->notZero[up - 1];
    }
  }
  // gains of one leave the lens colours as they are
  bool gains = maps->color != nullptr;
  for (const MapRef* fusion : {&maps->leftRef, &maps->rightRef}) {
    const size_t texels = size_t(fusion->width) * size_t(fusion->height);
    for (size_t t = 0; t < texels && !gains; t++) {
      const float* g = fusion->data + 4 * t;
      gains = g[0] != 1.0f || g[1] != 1.0f || g[2] != 1.0f;
    }
  }
  gains_ = gains;
  maps_ = std::move(maps);
  turned_ = false;
  return true;
}

glm::mat3 FlowCpuStitcher::TurnOf(SphericalRenderObject& object) {
  return glm::mat3(object.GetOrientationMatrix() * object.GetStabilizerMatrix());
}

bool FlowCpuStitcher::UpdateTurn(SphericalRenderObject& object) {
  SetTurn(TurnOf(object));
  return true;
}

void FlowCpuStitcher::SetTurn(const glm::mat3& turn) {
  turn_ = turn;
  back_ = glm::inverse(turn);
  sampling_ = glm::mat3(YRotationMatrix(kPi)) * back_;
  if (!maps_) return;
  if (view_) {
    // the vertex stage's values at every vertex of the sphere
    Mesh& mesh = *mesh_;
    mesh.values.resize(mesh.positions.size());
    const float w = float(maps_->width), h = float(maps_->height);
    for (int i = 0; i <= mesh.stacks; i++) {
      for (int j = 0; j <= mesh.slices; j++) {
        // texture coordinate (j / slices, i / stacks), half a turn on, at its
        // map address
        const glm::vec2 at((float(j) / float(mesh.slices) + 0.5f) * w, float(i) / float(mesh.stacks) * (h - 1.0f));
        Node& value = mesh.values[size_t(i) * size_t(mesh.slices + 1) + size_t(j)];
        value = ValuesAt(at, gains_);
        value.at = at;  // unwrapped, interpolated across the triangles
      }
    }
  }
  const int w = maps_->width, h = maps_->height;
  if (!view_ && (addresses_.size() != directions_.size() || addressSampling_ != sampling_ || addressWidth_ != w ||
                 addressHeight_ != h)) {
    addresses_.resize(directions_.size());
    const glm::mat3 sampling = sampling_;
    InChunks(int(ys_.size()), 8, [&](int first, int end) {
      for (size_t n = size_t(first) * xs_.size(); n < size_t(end) * xs_.size(); n++)
        addresses_[n] = MapAddress(sampling, directions_[n], w, h);
    });
    addressSampling_ = sampling_;
    addressWidth_ = w;
    addressHeight_ = h;
  }
  InChunks(int(ys_.size()), 8,
           [&](int first, int end) { EvaluateNodes(size_t(first) * xs_.size(), size_t(end) * xs_.size()); });
  ClassifyCells();
  turned_ = true;
}

FlowCpuStitcher::Node FlowCpuStitcher::ValuesAt(const glm::vec2& at, bool gains) const {
  const Maps& m = *maps_;
  const int w = m.width, h = m.height;
  Node node;
  if (!gains) {
    // the look-up and the weight, both maps of w x h texels, from the same
    // four texels: Bilinear's and Alpha's reads with the texels found once
    const Quad q = QuadAt(at.x, at.y, w, h);
    const auto texel = [&m, w](size_t row, int i) {
      return glm::make_vec4(m.uvRef.data + (row * size_t(w) + size_t(i)) * 4);
    };
    const glm::vec4 top = glm::mix(texel(q.j0, q.i0), texel(q.j0, q.i1), q.wx);
    const glm::vec4 bottom = glm::mix(texel(q.j1, q.i0), texel(q.j1, q.i1), q.wx);
    const glm::vec4 uv = glm::mix(top, bottom, q.wy);
    node.l1 = glm::vec2(uv.x, uv.y);
    node.l2 = glm::vec2(uv.z, uv.w);
    node.alpha = AlphaOf(m.alphaRef.data, w, q);
    node.at = glm::vec2(at.x - float(w) * std::floor(at.x / float(w)), at.y);
    node.gain1 = node.gain2 = glm::vec3(1.0f);
    node.lift1 = node.lift2 = glm::vec3(0.0f);
    return node;
  }
  const glm::vec4 uv = Bilinear(m.uvRef, at.x, at.y, w, h);
  node.l1 = glm::vec2(uv.x, uv.y);
  node.l2 = glm::vec2(uv.z, uv.w);
  node.alpha = Alpha(m.alphaRef, at.x, at.y);
  node.at = glm::vec2(at.x - float(w) * std::floor(at.x / float(w)), at.y);
  const glm::vec3 f1(Bilinear(m.leftRef, at.x, at.y, w, h)), f2(Bilinear(m.rightRef, at.x, at.y, w, h));
  float a1 = 1.0f, a2 = 1.0f;
  if (m.color) {
    // read at the lens coordinates, with the map's own texel centres
    a1 = Bilinear(m.colorRef, node.l1.x * float(w) - 0.5f, node.l1.y * float(h) - 0.5f, w, h).x;
    a2 = Bilinear(m.colorRef, node.l2.x * float(w) - 0.5f, node.l2.y * float(h) - 0.5f, w, h).x;
  }
  node.gain1 = a1 * f1;
  node.gain2 = a2 * f2;
  node.lift1 = f1 - 1.0f;
  node.lift2 = f2 - 1.0f;
  return node;
}

bool FlowCpuStitcher::ViewValues(const glm::vec3& origin, const glm::vec3& ray, Node* node) const {
  const Mesh& mesh = *mesh_;
  // where the ray leaves the sphere picks the cell of the mesh; its flat
  // triangles lie inside the sphere, so a neighbour's may be the one met
  const float along = glm::dot(origin, ray);
  const float inside = radius_ * radius_ - glm::dot(origin, origin);
  const glm::vec3 p = origin + (std::sqrt(along * along + inside) - along) * ray;
  const float theta = std::acos(std::min(std::max(p.y / radius_, -1.0f), 1.0f));
  float phi = std::atan2(-p.x, p.z);
  if (phi < 0.0f) phi += 2.0f * kPi;
  const int i0 = std::min(int(theta / kPi * float(mesh.stacks)), mesh.stacks - 1);
  const int j0 = std::min(int(phi / (2.0f * kPi) * float(mesh.slices)), mesh.slices - 1);
  for (int di : {0, -1, 1}) {
    const int i = i0 + di;
    if (i < 0 || i >= mesh.stacks) continue;
    for (int dj : {0, -1, 1}) {
      const int j = (j0 + dj + mesh.slices) % mesh.slices;
      // BuildSphere's two triangles of the cell: (a, a + 1, c) and (a + 1, c +
      // 1, c)
      const int corners[2][3][2] = {{{i, j}, {i, j + 1}, {i + 1, j}}, {{i, j + 1}, {i + 1, j + 1}, {i + 1, j}}};
      for (const auto& t : corners) {
        glm::vec3 b;
        if (!RayTriangle(origin, ray, mesh.At(t[0][0], t[0][1]), mesh.At(t[1][0], t[1][1]), mesh.At(t[2][0], t[2][1]),
                         &b)) {
          continue;
        }
        const Node& v0 = mesh.ValueAt(t[0][0], t[0][1]);
        const Node& v1 = mesh.ValueAt(t[1][0], t[1][1]);
        const Node& v2 = mesh.ValueAt(t[2][0], t[2][1]);
        const auto mix = [&b](const auto& x, const auto& y, const auto& z) { return x * b.x + y * b.y + z * b.z; };
        node->l1 = mix(v0.l1, v1.l1, v2.l1);
        node->l2 = mix(v0.l2, v1.l2, v2.l2);
        node->gain1 = mix(v0.gain1, v1.gain1, v2.gain1);
        node->gain2 = mix(v0.gain2, v1.gain2, v2.gain2);
        node->lift1 = mix(v0.lift1, v1.lift1, v2.lift1);
        node->lift2 = mix(v0.lift2, v1.lift2, v2.lift2);
        const glm::vec2 at = mix(v0.at, v1.at, v2.at);
        const float w = float(maps_->width);
        node->at = glm::vec2(at.x - w * std::floor(at.x / w), at.y);
        // the fragment stage's weight, at the interpolated map address
        node->alpha = Alpha(maps_->alphaRef, node->at.x, node->at.y);
        return true;
      }
    }
  }
  return false;
}

void FlowCpuStitcher::EvaluateNodes(size_t first, size_t end) {
  if (view_) {
    const glm::mat3& back = back_;
    const glm::vec3 origin = back * origin_;
    for (size_t n = first; n < end; n++) {
      // a ray the mesh does not meet (it cannot from inside) keeps its last
      // values
      ViewValues(origin, glm::normalize(back * directions_[n]), &nodes_[n]);
    }
  } else {
    for (size_t n = first; n < end; n++) nodes_[n] = ValuesAt(addresses_[n], gains_);
  }
  for (size_t n = first; n < end; n++) {
    nodeLens_[0][n] = nodes_[n].l1.x, nodeLens_[1][n] = nodes_[n].l1.y;
    nodeLens_[2][n] = nodes_[n].l2.x, nodeLens_[3][n] = nodes_[n].l2.y;
  }
}

void FlowCpuStitcher::ClassifyCells() {
  const Maps& m = *maps_;
  const size_t columns = xs_.size();
  const float w = float(m.width);
  InChunks(int(ys_.size()) - 1, 8, [&](int firstRow, int endRow) {
    for (size_t k = size_t(firstRow); k < size_t(endRow); k++) {
      for (size_t c = 0; c + 1 < columns; c++) {
        const Node* corner[4] = {&nodes_[k * columns + c], &nodes_[k * columns + c + 1], &nodes_[(k + 1) * columns + c],
                                 &nodes_[(k + 1) * columns + c + 1]};
        float x0 = corner[0]->at.x, x1 = x0, y0 = corner[0]->at.y, y1 = y0;
        for (const Node* n : corner) {
          const float x = Unwrapped(n->at.x, corner[0]->at.x, w);
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, n->at.y);
          y1 = std::max(y1, n->at.y);
        }
        // The texels every pixel of the cell may read, and one more each way
        // for the curve of the addresses across it: one lens alone where
        // all of them weigh that lens alone.
        const int i0 = int(std::floor(x0)) - 1, i1 = int(std::floor(x1)) + 2;
        const int j0 = std::max(int(std::floor(y0)) - 1, 0), j1 = std::min(int(std::floor(y1)) + 2, m.height - 1);
        int8_t lens = corner[0]->alpha == 1.0f ? 1 : corner[0]->alpha == 0.0f ? 0 : -1;
        if (lens >= 0 && (i1 - i0 >= kSpanColumns || !m.Alone(lens, i0, i1, j0, j1))) lens = -1;
        const size_t at = k * (columns - 1) + c;
        cellLens_[at] = lens;
        // How far the look-up between the corners strays from the programs'
        // at the cell's centre, where the grid may not follow them: by a
        // map's pole (where the address has no longitude) or across a fold
        // of the addresses. Elsewhere the cells are short enough.
        glm::vec2 stray(0.0f);
        if (y0 < 2.0f || y1 > float(m.height) - 3.0f || x1 - x0 > 4.0f || y1 - y0 > 4.0f) {
          const Node centre = Exact((xs_[c] + xs_[c + 1]) * 0.5f, (ys_[k] + ys_[k + 1]) * 0.5f);
          const glm::vec2 l1 = (corner[0]->l1 + corner[1]->l1 + corner[2]->l1 + corner[3]->l1) * 0.25f;
          const glm::vec2 l2 = (corner[0]->l2 + corner[1]->l2 + corner[2]->l2 + corner[3]->l2) * 0.25f;
          if (lens != 0) stray = glm::max(stray, glm::abs(centre.l1 - l1));
          if (lens != 1) stray = glm::max(stray, glm::abs(centre.l2 - l2));
        }
        cellStray_[at] = stray;
      }
    }
  });
}

FlowCpuStitcher::Node FlowCpuStitcher::Exact(float px, float py) const {
  Node node{};
  if (!maps_) return node;
  if (view_) {
    const glm::mat3& back = back_;
    const glm::vec4 near =
        unproject_ * glm::vec4(2.0f * px / float(width_) - 1.0f, 1.0f - 2.0f * py / float(height_), -1.0f, 1.0f);
    const glm::vec3 ray = glm::normalize(viewTurn_ * (glm::vec3(near) / near.w));
    ViewValues(back * origin_, glm::normalize(back * ray), &node);
    return node;
  }
  return ValuesAt(MapAddress(sampling_, PanoramaDirection(px, py, width_, height_), maps_->width, maps_->height),
                  gains_);
}

// What the rows of one Stitch share.
struct FlowCpuStitcher::Rows {
  Plane luma, cb, cr;
  AVFrame* out;
  std::vector<CellSpan> cells;
  two_lens::CellWalks lumaWalks, chromaWalks;  // the cells as lanes
  glm::vec2 half;   // half a lens texel
  glm::vec2 stray;  // the largest stray of a cell the grid may take
                    // (merged-frame units)
};

FlowCpuStitcher::Node FlowCpuStitcher::InCell(int c, int k, float px, float py) const {
  const size_t columns = xs_.size();
  const Node* top = &nodes_[size_t(k) * columns + size_t(c)];
  const Node* bottom = top + columns;
  const float fx = (px - xs_[size_t(c)]) / (xs_[size_t(c) + 1] - xs_[size_t(c)]);
  const float fy = std::min((py - ys_[size_t(k)]) / (ys_[size_t(k) + 1] - ys_[size_t(k)]), 1.0f);
  const auto mix = [fx, fy](const auto& a, const auto& b, const auto& d, const auto& e) {
    const auto upper = a + (b - a) * fx;
    return upper + ((d + (e - d) * fx) - upper) * fy;
  };
  Node n;
  n.l1 = mix(top[0].l1, top[1].l1, bottom[0].l1, bottom[1].l1);
  n.l2 = mix(top[0].l2, top[1].l2, bottom[0].l2, bottom[1].l2);
  n.gain1 = mix(top[0].gain1, top[1].gain1, bottom[0].gain1, bottom[1].gain1);
  n.gain2 = mix(top[0].gain2, top[1].gain2, bottom[0].gain2, bottom[1].gain2);
  n.lift1 = mix(top[0].lift1, top[1].lift1, bottom[0].lift1, bottom[1].lift1);
  n.lift2 = mix(top[0].lift2, top[1].lift2, bottom[0].lift2, bottom[1].lift2);
  const float w = float(maps_->width), ax = top[0].at.x;
  const auto near = [ax, w](const Node& m) { return glm::vec2(Unwrapped(m.at.x, ax, w), m.at.y); };
  n.at = mix(top[0].at, near(top[1]), near(bottom[0]), near(bottom[1]));
  n.alpha = Alpha(maps_->alphaRef, n.at.x, n.at.y);
  return n;
}

FlowCpuStitcher::Node FlowCpuStitcher::Interpolated(float x, float y) const {
  if (!maps_ || !turned_) return Node{};
  const int c = std::min(int(std::upper_bound(xs_.begin(), xs_.end(), x) - xs_.begin()) - 1, int(xs_.size()) - 2);
  const int k = std::min(int(std::upper_bound(ys_.begin(), ys_.end(), y) - ys_.begin()) - 1, int(ys_.size()) - 2);
  return InCell(std::max(c, 0), std::max(k, 0), x, y);
}

bool FlowCpuStitcher::Stitch(const AVFrame& in, AVFrame& out) const {
  const bool nv12 = in.format == AV_PIX_FMT_NV12;
  if ((!nv12 && in.format != AV_PIX_FMT_YUV420P) || out.format != AV_PIX_FMT_YUV420P || out.width != width_ ||
      out.height != height_ || in.width < 2 || in.height < 2 || !maps_ || !turned_) {
    return false;
  }
  const int cw = (in.width + 1) / 2, ch = (in.height + 1) / 2;
  Rows rows{{in.data[0], in.linesize[0], in.width, in.height, 1},
            {in.data[1], in.linesize[1], cw, ch, nv12 ? 2 : 1},
            {nv12 ? in.data[1] + 1 : in.data[2], nv12 ? in.linesize[1] : in.linesize[2], cw, ch, nv12 ? 2 : 1},
            &out,
            two_lens::CellSpans(xs_),
            {},
            {},
            // the look-up holds lens pixel index / size: the lenses are
            // read at that texel's centre, half a lens texel on
            glm::vec2(0.5f / float(in.width), 0.5f / float(in.height)),
            glm::vec2(strayLimit_ / float(in.width), strayLimit_ / float(in.height))};
  rows.lumaWalks = two_lens::LumaWalks(rows.cells);
  rows.chromaWalks = two_lens::ChromaWalks(rows.cells);
  const int pairs = (height_ + 1) / 2;
  InChunks(pairs, 8, [&](int first, int end) {
    for (int pair = first; pair < end; pair++) StitchRows(rows, 2 * pair, std::min(2 * pair + 2, height_));
  });
  return true;
}

namespace {

// One row's lens positions and weights, read in runs of like cells: per
// pixel (luma) and per chroma block, the one lens's positions (or the first
// lens's) and the second lens's where the two are blended, with the first
// lens's weight; per node column, the row's lens coordinates.
struct RowScratch {
  std::vector<int32_t> x1, y1, x2, y2, cx1, cy1, cx2, cy2;
  std::vector<float> w, cw;
  // node columns: the lens coordinates (luma, then chroma), x and y apart
  std::vector<float> ends[8];
  // per cell: how its pixels are made (the Cell values below)
  std::vector<int8_t> kind;

  void Fit(int width, int columns) {
    // room for the eight-position writes past a cell's end
    const size_t pixels = size_t(width) + 16, blocks = size_t(width) / 2 + 16;
    for (auto* v : {&x1, &y1, &x2, &y2}) v->resize(pixels);
    for (auto* v : {&cx1, &cy1, &cx2, &cy2}) v->resize(blocks);
    w.resize(pixels);
    cw.resize(blocks);
    for (auto& e : ends) e.resize(size_t(columns) + 8);
    kind.resize(size_t(columns));
  }
};

// How a row's cell is made: pixel by pixel (written at once), from the
// first lens alone, from both, from the second lens alone.
enum Cell : int8_t { kByPixel = 0, kFirstLens = 1, kBothLenses = 2, kSecondLens = 3 };

RowScratch& ScratchOfThread() {
  thread_local RowScratch scratch;
  return scratch;
}

}  // namespace

void FlowCpuStitcher::StitchRows(const Rows& rows, int firstRow, int endRow) const {
  const Plane &luma = rows.luma, &cb = rows.cb, &cr = rows.cr;
  AVFrame& out = *rows.out;
  const int columns = int(xs_.size());
  const glm::vec2 half = rows.half;
  const MapRef& alphaMap = maps_->alphaRef;
  const float mapWidth = float(maps_->width);
  RowScratch& s = ScratchOfThread();
  s.Fit(width_, columns);
  float *l1x = s.ends[0].data(), *l1y = s.ends[1].data(), *l2x = s.ends[2].data(), *l2y = s.ends[3].data();
  float *c1x = s.ends[4].data(), *c1y = s.ends[5].data(), *c2x = s.ends[6].data(), *c2y = s.ends[7].data();

  // Row by row: the row's lens coordinates at every node column, then each
  // cell's kind (and the weights across the seam), then the row's runs of
  // like cells, their positions walked between the node columns and read
  // in one go (the lens pixels of a row's cells lie along the lens rows in
  // order, which the prefetcher follows).
  for (int y = firstRow, k = -1; y < endRow; y++) {
    const float py = float(y) + 0.5f;
    if (k < 0 || py >= ys_[size_t(k) + 1]) k = int(std::upper_bound(ys_.begin(), ys_.end(), py) - ys_.begin()) - 1;
    k = std::min(k, int(ys_.size()) - 2);
    const float fy = (py - ys_[size_t(k)]) / (ys_[size_t(k) + 1] - ys_[size_t(k)]);
    auto lerp = [fy](const auto& a, const auto& b) { return a + (b - a) * fy; };
    // a chroma sample at its 2 x 2 block's centre, a pixel below the row's top
    const float fyc = std::min((float(y) + 1.0f - ys_[size_t(k)]) / (ys_[size_t(k) + 1] - ys_[size_t(k)]), 1.0f);
    const bool chromaRow = (y & 1) == 0;
    uint8_t* outY = out.data[0] + size_t(y) * size_t(out.linesize[0]);
    uint8_t* outU = out.data[1] + size_t(y / 2) * size_t(out.linesize[1]);
    uint8_t* outV = out.data[2] + size_t(y / 2) * size_t(out.linesize[2]);
    const Node* top = &nodes_[size_t(k) * size_t(columns)];
    const Node* bottom = top + columns;

    if (!gains_) {
      // the row's lens coordinates at every node column, half a lens texel
      // on, a coordinate at a time
      const size_t upper = size_t(k) * size_t(columns), lower = upper + size_t(columns);
      float* const rowEnds[4] = {l1x, l1y, l2x, l2y};
      float* const chromaEnds[4] = {c1x, c1y, c2x, c2y};
      // (a + (b - a) f) + half, four columns at a time (the arrays run past
      // the row's last column)
      const __m128 f = _mm_set1_ps(fy), fc = _mm_set1_ps(fyc);
      for (int q = 0; q < 4; q++) {
        const float* a = nodeLens_[q].data() + upper;
        const float* b = nodeLens_[q].data() + lower;
        const __m128 shift = _mm_set1_ps((q & 1) ? half.y : half.x);
        float* to = rowEnds[q];
        float* toChroma = chromaEnds[q];
        for (int c = 0; c < columns; c += 4) {
          const __m128 top = _mm_loadu_ps(a + c), span = _mm_sub_ps(_mm_loadu_ps(b + c), top);
          _mm_storeu_ps(to + c, _mm_add_ps(_mm_add_ps(top, _mm_mul_ps(span, f)), shift));
          if (chromaRow) _mm_storeu_ps(toChroma + c, _mm_add_ps(_mm_add_ps(top, _mm_mul_ps(span, fc)), shift));
        }
      }
    }

    for (int c = 0; c + 1 < columns; c++) {
      const size_t cellAt = size_t(k) * size_t(columns - 1) + size_t(c);
      const glm::vec2 stray = cellStray_[cellAt];
      const bool exact = stray.x > rows.stray.x || stray.y > rows.stray.y;
      if (gains_ || exact) {
        // both rows of the pair at once, from its first
        if (chromaRow) StitchPair(rows, c, k, y, exact);
        s.kind[size_t(c)] = kByPixel;
        continue;
      }
      const int8_t lens = cellLens_[cellAt];
      if (lens >= 0) {
        s.kind[size_t(c)] = lens ? kFirstLens : kSecondLens;
        continue;
      }

      // across the seam: the first lens's weight, read from the alpha map
      // at the pixel's map address every kWeightStride pixels and at the
      // cell's last, linear between (the weight bends only where the
      // address crosses a map texel, a column apart or more)
      s.kind[size_t(c)] = kBothLenses;
      const CellSpan& cell = rows.cells[size_t(c)];
      const int x0 = cell.x0, count = cell.count;
      const float f0 = cell.f0, df = cell.df;
      float* weights = &s.w[size_t(x0)];
      const Node* t = top + c;
      const Node* b = bottom + c;
      const float ax = t[0].at.x;
      const auto near = [ax, mapWidth](const Node& n) { return glm::vec2(Unwrapped(n.at.x, ax, mapWidth), n.at.y); };
      const glm::vec2 from = lerp(t[0].at, near(b[0])), to = lerp(near(t[1]), near(b[1]));
      const auto weightAt = [&](int i) {
        const glm::vec2 at = from + (to - from) * (f0 + df * float(i));
        return Alpha(alphaMap, at.x, at.y);
      };
      float wi = weightAt(0);
      for (int i = 0; i < count; i += kWeightStride) {
        const int j = std::min(i + kWeightStride, count - 1);
        weights[i] = wi;
        if (j <= i) break;
        const float wj = weightAt(j);
        weights[j] = wj;
        const float step = (wj - wi) / float(j - i);
        for (int m = i + 1; m < j; m++) weights[m] = wi + step * float(m - i);
        wi = wj;
      }
      if (chromaRow) {
        // a chroma sample takes the mean weight of its block's top pixels
        const int b0 = cell.cx0 / 2;
        for (int i = 0; i < cell.blocks; i++) {
          const int j = std::min(cell.cx0 - x0 + 2 * i, count - 1);
          s.cw[size_t(b0 + i)] = 0.5f * (weights[j] + weights[std::min(j + 1, count - 1)]);
        }
      }
    }

    // the runs of like cells, each walked and read in one go
    for (int c = 0; c + 1 < columns;) {
      const int8_t kind = s.kind[size_t(c)];
      int e = c;
      while (e + 1 < columns && s.kind[size_t(e)] == kind) e++;
      if (kind != kByPixel) {
        const CellSpan &first = rows.cells[size_t(c)], &last = rows.cells[size_t(e) - 1];
        const int x = first.x0, n = last.x0 + last.count - x;
        const int bx = first.cx0 / 2, bn = chromaRow ? last.cx0 / 2 + last.blocks - bx : 0;
        const two_lens::Spots a{&s.x1[size_t(x)], &s.y1[size_t(x)]}, b{&s.x2[size_t(x)], &s.y2[size_t(x)]};
        const two_lens::Spots ca{&s.cx1[size_t(bx)], &s.cy1[size_t(bx)]};
        const two_lens::Spots cb2{&s.cx2[size_t(bx)], &s.cy2[size_t(bx)]};
        const auto spots = [&](const float* ex, const float* ey, int32_t* px, int32_t* py) {
          return two_lens::CellSpots(ex, ey, rows.lumaWalks, c, e, luma.width, luma.height, px, py);
        };
        const auto chromaSpots = [&](const float* ex, const float* ey, int32_t* px, int32_t* py) {
          return two_lens::CellSpots(ex, ey, rows.chromaWalks, c, e, cb.width, cb.height, px, py);
        };
        if (kind == kBothLenses) {
          const bool inside1 = spots(l1x, l1y, s.x1.data(), s.y1.data());
          const bool inside2 = spots(l2x, l2y, s.x2.data(), s.y2.data());
          two_lens::BlendAt(luma, a, b, &s.w[size_t(x)], n, inside1 && inside2, outY + x);
          if (bn > 0) {
            const bool chroma1 = chromaSpots(c1x, c1y, s.cx1.data(), s.cy1.data());
            const bool chroma2 = chromaSpots(c2x, c2y, s.cx2.data(), s.cy2.data());
            two_lens::BlendChromaAt(cb, cr, ca, cb2, &s.cw[size_t(bx)], bn, chroma1 && chroma2, outU + bx,
                                    outV + bx);
          }
        } else {
          const bool firstLens = kind == kFirstLens;
          const bool inside = spots(firstLens ? l1x : l2x, firstLens ? l1y : l2y, s.x1.data(), s.y1.data());
          two_lens::SampleAt(luma, a, n, inside, outY + x);
          if (bn > 0) {
            const bool chroma = chromaSpots(firstLens ? c1x : c2x, firstLens ? c1y : c2y, s.cx1.data(), s.cy1.data());
            two_lens::SampleChromaAt(cb, cr, ca, bn, chroma, outU + bx, outV + bx);
          }
        }
      }
      c = e;
    }
  }
}

void FlowCpuStitcher::StitchPair(const Rows& rows, int c, int k, int y, bool exact) const {
  const Plane &luma = rows.luma, &cb = rows.cb, &cr = rows.cr;
  AVFrame& out = *rows.out;
  const CellSpan& cell = rows.cells[size_t(c)];
  const int x0 = cell.x0, count = cell.count, cx0 = cell.cx0, blocks = cell.blocks;
  const int columns = int(xs_.size());
  const int8_t lens = exact ? -1 : cellLens_[size_t(k) * size_t(columns - 1) + size_t(c)];
  const bool first = lens != 0, second = lens != 1;
  const int lines = std::min(2, height_ - y);
  const glm::vec2 half = rows.half;
  // The values at position (x, y) of the cell: interpolated between its
  // corners, or the programs' own.
  const auto valuesAt = [&](float px, float py) {
    if (exact) return Exact(px, py);
    Node n = InCell(c, k, px, py);
    if (lens >= 0) n.alpha = float(lens);
    return n;
  };
  const auto sample = [](const Plane& p, const glm::vec2& t) {
    uint8_t v;
    two_lens::SampleRow(p, MakeWalk(t, t, 0.0f, 0.0f, 1, p.width, p.height), 1, &v);
    return v;
  };
  const auto sampleChroma = [&](const glm::vec2& t, uint8_t* u, uint8_t* v) {
    two_lens::SampleChromaRow(cb, cr, MakeWalk(t, t, 0.0f, 0.0f, 1, cb.width, cb.height), 1, u, v);
  };

  // Each block's lens chroma, sampled at its centre.
  float u1[kMaxCell / 2 + 1], v1[kMaxCell / 2 + 1], u2[kMaxCell / 2 + 1], v2[kMaxCell / 2 + 1];
  for (int b = 0; b < blocks; b++) {
    const Node n = valuesAt(float(cx0 + 2 * b) + 1.0f, float(y) + 1.0f);
    uint8_t u = 128, v = 128;
    if (first) sampleChroma(n.l1 + half, &u, &v);
    u1[b] = float(u) - 128.0f;
    v1[b] = float(v) - 128.0f;
    if (second) sampleChroma(n.l2 + half, &u, &v);
    u2[b] = float(u) - 128.0f;
    v2[b] = float(v) - 128.0f;
  }
  // Per pixel: each lens's colour with its block's chroma, turned by its
  // gains, the two mixed by the weight; the blocks' chroma the mean of
  // their pixels'.
  float sumU[kMaxCell / 2 + 1] = {}, sumV[kMaxCell / 2 + 1] = {}, taken[kMaxCell / 2 + 1] = {};
  for (int line = 0; line < lines; line++) {
    const int row = y + line;
    uint8_t* outY = out.data[0] + size_t(row) * size_t(out.linesize[0]) + x0;
    for (int i = 0; i < count; i++) {
      const Node n = valuesAt(float(x0 + i) + 0.5f, float(row) + 0.5f);
      const int b = std::min(std::max((x0 + i - cx0) / 2, 0), std::max(blocks - 1, 0));
      glm::vec3 yuv(0.0f);
      if (gains_) {
        glm::vec3 rgb(0.0f);
        if (n.alpha > 0.0f) {
          rgb += n.alpha * Gained(LensRgb(float(sample(luma, n.l1 + half)) - 16.0f, u1[b], v1[b]), n.gain1, n.lift1);
        }
        if (n.alpha < 1.0f) {
          rgb += (1.0f - n.alpha) *
                 Gained(LensRgb(float(sample(luma, n.l2 + half)) - 16.0f, u2[b], v2[b]), n.gain2, n.lift2);
        }
        yuv = YuvOf(rgb);
      } else {
        const float s1 = n.alpha > 0.0f ? float(sample(luma, n.l1 + half)) - 16.0f : 0.0f;
        const float s2 = n.alpha < 1.0f ? float(sample(luma, n.l2 + half)) - 16.0f : 0.0f;
        yuv = glm::vec3(n.alpha * s1 + (1.0f - n.alpha) * s2, n.alpha * u1[b] + (1.0f - n.alpha) * u2[b],
                        n.alpha * v1[b] + (1.0f - n.alpha) * v2[b]);
      }
      outY[i] = ToByte(yuv.x + 16.0f);
      if (x0 + i >= cx0 && blocks > 0) {
        sumU[b] += yuv.y;
        sumV[b] += yuv.z;
        taken[b] += 1.0f;
      }
    }
  }
  uint8_t* outU = out.data[1] + size_t(y / 2) * size_t(out.linesize[1]);
  uint8_t* outV = out.data[2] + size_t(y / 2) * size_t(out.linesize[2]);
  for (int b = 0; b < blocks; b++) {
    outU[cx0 / 2 + b] = ToByte(sumU[b] / std::max(taken[b], 1.0f) + 128.0f);
    outV[cx0 / 2 + b] = ToByte(sumV[b] / std::max(taken[b], 1.0f) + 128.0f);
  }
}

}  // namespace zetrender
