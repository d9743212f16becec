#pragma once

// Per-vertex rolling-shutter bookkeeping of the two-lens objects, on the
// CPU. The sphere: which triangles the view can see, the capture time of
// every vertex they use (the row it comes from in its lens; two times for
// a vertex in the seam band), and the rotation each vertex gets from the
// stabilizer's quaternions at those times. The flat panorama: every grid
// vertex's capture time in each lens that shows it, the later one winning.
//
//   auto kept = CullTriangles(triangles, positions, frustum, 0.05f);
//   auto records = MakeTimeSamples(kept, positions, uv0, uv1, start, sweep);
//   std::vector<double> times = SortedTimes(records, &order);
//   ... quats = stabilizer->GetMultipleStabilizerQuaternions(times);
//   AssignQuaternions(records, order, quats);  ApplyRotations(records, c, rotations);
//
//   StitchRotationCount n = UpdateStitchRotations(directions, frame, query, rotations);

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "CameraModel/FisheyeModel.h"
#include "Engine/Base/Frustum.h"

namespace Oryol {
class Camera;
}

namespace zetrender {

// The view a per-vertex update last culled for.
struct CullingView {
  glm::mat4 modelView{1.0f};
  float fov = 0.0f, aspect = 1.0f, farZ = 0.0f, nearZ = 0.0f, zoom = 1.0f;
  // True, and the view kept, when the model-view matrix differs in any
  // element or a perspective camera's field of view, aspect, far, near or
  // zoom by more than 1e-6.
  bool Changed(const glm::mat4& viewModel, Oryol::Camera* camera);
};

// The camera's projection for culling; for a perspective camera its field
// of view widened by `widening` radians.
glm::mat4 CullingProjection(Oryol::Camera* camera, float widening);

// Half width of the seam band in z of the unit sphere.
constexpr float kSeamBandHalfWidth = 0.05f;

struct DoubleLensTimeSample {
  uint16_t vertex = 0;
  double time = 0.0;
  uint8_t seam = 0;
  int32_t link = -1;  // index of the first-lens record of a seam vertex
  float z = 0.0f;
  glm::quat q{1.0f, 0.0f, 0.0f, 0.0f};  // identity until filled
};

// The indices, in draw order, of the triangles with a vertex inside the
// frustum or within `margin` outside each plane.
std::vector<uint16_t> CullTriangles(const std::vector<uint16_t>& triangles, const std::vector<glm::vec3>& positions,
                                    const Oryol::Frustum& frustum, float margin);

// One record per vertex the kept triangles use, in first-use order: at its
// own lens's row time (z > 0.05: second lens, z < -0.05: first), or two
// seam records (first lens's time, then the second's linked to it).
// Row time = start + row x sweep.
std::vector<DoubleLensTimeSample> MakeTimeSamples(const std::vector<uint16_t>& keptIndices,
                                                  const std::vector<glm::vec3>& positions,
                                                  const std::vector<glm::vec2>& texcoords0,
                                                  const std::vector<glm::vec2>& texcoords1, double start, double sweep);

// The records' times ascending; `order` receives the record of each time.
template <class Record>
std::vector<double> SortedTimes(const std::vector<Record>& records, std::vector<size_t>* order) {
  order->resize(records.size());
  std::iota(order->begin(), order->end(), size_t(0));
  std::stable_sort(order->begin(), order->end(), [&](size_t a, size_t b) { return records[a].time < records[b].time; });
  std::vector<double> times;
  times.reserve(records.size());
  for (size_t i : *order) times.push_back(records[i].time);
  return times;
}

// Gives the k-th record in time order the k-th quaternion; false (nothing
// changed) when fewer quaternions than records are given.
bool AssignQuaternions(std::vector<DoubleLensTimeSample>& records, const std::vector<size_t>& order,
                       const std::vector<glm::quat>& quats);

// Shorter-arc slerp, component-wise linear when the angle is tiny.
glm::quat SlerpShorter(const glm::quat& a, const glm::quat& b, float s);

// Writes c x q as a 3x3 matrix into each record's vertex: q its own
// quaternion, or for a linked seam record the slerp from the first lens's
// quaternion to its own by s = (z + 0.05) x 10.
void ApplyRotations(const std::vector<DoubleLensTimeSample>& records, const glm::quat& c, std::vector<glm::mat3>& rotations);

// One capture time of a panorama grid vertex: where its direction falls
// in one lens (lens 1 the first, 0 the second).
struct LensTimeSample {
  uint16_t vertex = 0;
  double time = 0.0;
  uint8_t lens = 0;
};

// What one per-vertex update of the panorama needs of the frame.
struct StitchFrameTiming {
  glm::mat3 toFrame{1.0f};  // panorama direction -> frame-centre stabilized space
  glm::mat3 lens1{1.0f};    // the lens rotations of the vertex stage
  glm::mat3 lens2{1.0f};
  float blendAngle = 10.0f;  // degrees
  const FisheyeModel* model = nullptr;
  double gyroTime = 0.0;  // the frame's centre, ms
  double sweep = 0.0;     // readout of one frame, ms
  glm::quat correction{1.0f, 0.0f, 0.0f, 0.0f};
};

// The linear seam weight of the first lens for direction e (1 inside it,
// 0 inside the second, a ramp across the blend band).
float LinearLensWeight(const glm::vec3& e, float blendAngle);

// In vertex order: a sample in the first lens when its weight is not 0,
// one in the second when it is not 1, each at the frame's gyro time
// - sweep / 2 + row x sweep, the row the lens image's normalized y.
std::vector<LensTimeSample> MakeStitchTimeSamples(const std::vector<glm::vec3>& directions, const StitchFrameTiming& frame);

// The k-th sample in time order gives its vertex c x quats[k] (a vertex
// seen twice keeps its later sample's); false, nothing changed, unless
// there is exactly one quaternion per sample.
bool ApplyStitchRotations(const std::vector<LensTimeSample>& samples, const std::vector<size_t>& order,
                          const std::vector<glm::quat>& quats, const glm::quat& c, std::vector<glm::mat3>& rotations);

// The stabilizer's quaternions at ascending gyro times, in one call.
using QuaternionQuery = std::function<std::vector<glm::quat>(const std::vector<double>&)>;

struct StitchRotationCount {
  size_t asked = 0;     // sample times
  size_t answered = 0;  // quaternions returned
  bool Applied() const { return asked == answered; }
};

// One whole per-vertex update: samples, sort, one query, rotations.
StitchRotationCount UpdateStitchRotations(const std::vector<glm::vec3>& directions, const StitchFrameTiming& frame,
                                          const QuaternionQuery& query, std::vector<glm::mat3>& rotations);

}  // namespace zetrender
