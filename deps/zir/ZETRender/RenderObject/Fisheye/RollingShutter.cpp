/*
 * Turns image rows into capture times, and the quaternions for those times into one matrix per
 * vertex. On the sphere route the caller runs the chain itself: cull, make records, sort the
 * times, query, assign, apply. On the panorama route UpdateStitchRotations runs a similar chain in
 * one call, with the query passed in. Sorting yields an index list and leaves the records in
 * place, so a record list must not be reordered between sorting and applying. Rotations are
 * written only at vertices that have a sample, into a vector the caller has already sized.
 */
#include "RenderObject/Fisheye/RollingShutter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Engine/Base/Camera.h"

namespace zetrender {

// Without a perspective camera the lens values are copied from the stored view, so they compare
// equal and only the matrix can report a change.
bool CullingView::Changed(const glm::mat4& viewModel, Oryol::Camera* camera) {
  auto* perspective = dynamic_cast<Oryol::PerspectiveCamera*>(camera);
  CullingView now;
  now.modelView = viewModel;
  now.fov = perspective ? perspective->GetFov() : fov;
  now.aspect = perspective ? perspective->GetAspect() : aspect;
  now.farZ = perspective ? perspective->GetFar() : farZ;
  now.nearZ = perspective ? perspective->GetNear() : nearZ;
  now.zoom = perspective ? perspective->GetZoom() : zoom;
  // The comparison is with the last view that was stored, not the last one passed in, so steps too
  // small to count alone add up until they pass the threshold.
  const bool changed = viewModel != modelView || std::fabs(now.fov - fov) > 1e-6f || std::fabs(now.farZ - farZ) > 1e-6f ||
                       std::fabs(now.nearZ - nearZ) > 1e-6f || std::fabs(now.aspect - aspect) > 1e-6f ||
                       std::fabs(now.zoom - zoom) > 1e-6f;
  if (changed) *this = now;
  return changed;
}

// Other camera types get their projection back unwidened. The widened one comes from a temporary
// camera, so the caller's camera keeps its own field of view.
glm::mat4 CullingProjection(Oryol::Camera* camera, float widening) {
  auto* perspective = dynamic_cast<Oryol::PerspectiveCamera*>(camera);
  if (nullptr == perspective) return camera->ProjectionMatrix();
  Oryol::PerspectiveCamera view(perspective->GetFov() + widening, perspective->GetAspect(), "PerspectiveCamera",
                                glm::vec3(0.0f, 1.0f, 0.0f));
  view.SetFar(perspective->GetFar());
  view.SetNear(perspective->GetNear());
  view.SetZoom(perspective->GetZoom());
  return view.ProjectionMatrix();
}

// The test is per vertex: one corner that passes all planes keeps the whole triangle, and edges
// and faces are not tested.
std::vector<uint16_t> CullTriangles(const std::vector<uint16_t>& triangles, const std::vector<glm::vec3>& positions,
                                    const Oryol::Frustum& frustum, float margin) {
  std::vector<uint16_t> kept;
  kept.reserve(triangles.size());
  auto visible = [&](uint16_t v) {
    for (const auto& plane : frustum.planes) {
      // Negative distances lie outside the plane. With a margin of 0.05, a vertex at -0.03 passes
      // and one at -0.06 fails.
      if (plane.SignedDistance(positions[v]) < -margin) return false;
    }
    return true;
  };
  // Adding to t instead of subtracting from the unsigned size keeps an empty list from wrapping
  // around; one or two leftover indices are ignored.
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    if (visible(triangles[t]) || visible(triangles[t + 1]) || visible(triangles[t + 2])) {
      kept.insert(kept.end(), triangles.begin() + long(t), triangles.begin() + long(t + 3));
    }
  }
  return kept;
}

std::vector<DoubleLensTimeSample> MakeTimeSamples(const std::vector<uint16_t>& keptIndices,
                                                  const std::vector<glm::vec3>& positions,
                                                  const std::vector<glm::vec2>& texcoords0,
                                                  const std::vector<glm::vec2>& texcoords1, double start, double sweep) {
  std::vector<DoubleLensTimeSample> records;
  records.reserve(keptIndices.size());
  std::vector<bool> visited(positions.size(), false);
  for (uint16_t v : keptIndices) {
    // Neighbouring triangles share vertices, so a repeated index is skipped to keep one vertex
    // from being timed twice.
    if (visited[v]) continue;
    visited[v] = true;
    DoubleLensTimeSample r;
    r.vertex = v;
    r.z = positions[v].z;
    // The texture y is the row as a fraction of the image: start 100, sweep 20 and y 0.25 give
    // 105.
    const double first = start + double(texcoords0[v].y) * sweep;
    const double second = start + double(texcoords1[v].y) * sweep;
    if (r.z > kSeamBandHalfWidth) {
      r.time = second;
      records.push_back(r);
    } else if (r.z < -kSeamBandHalfWidth) {
      r.time = first;
      records.push_back(r);
    } else {
      // Both times are kept for a seam vertex, z of exactly 0.05 or -0.05 included. With four
      // records present, the first lens's goes to index 4 with link -1 and the second's to index 5
      // with link 4.
      r.seam = 1;
      r.time = first;
      records.push_back(r);
      r.time = second;
      r.link = int32_t(records.size() - 1);
      records.push_back(r);
    }
  }
  return records;
}

bool AssignQuaternions(std::vector<DoubleLensTimeSample>& records, const std::vector<size_t>& order,
                       const std::vector<glm::quat>& quats) {
  if (quats.size() < order.size()) return false;
  // An order of {2, 0, 1} sends quats[0] to records[2]. Surplus quaternions are ignored.
  for (size_t k = 0; k < order.size(); k++) records[order[k]].q = quats[k];
  return true;
}

glm::quat SlerpShorter(const glm::quat& a, const glm::quat& b, float s) {
  glm::quat to = b;
  float cosine = glm::dot(a, b);
  // q and -q are the same rotation, so flipping the sign picks the shorter way round without
  // changing the end point.
  if (cosine < 0.0f) {
    to = -b;
    cosine = -cosine;
  }
  // Near-equal inputs would make the division by sin(angle) below break down. A cosine rounded
  // above 1 also ends here, so acos does not see it.
  if (cosine > 0.9999999f) {
    return glm::quat(a.w + (to.w - a.w) * s, a.x + (to.x - a.x) * s, a.y + (to.y - a.y) * s, a.z + (to.z - a.z) * s);
  }
  const float angle = std::acos(cosine);
  const float k0 = std::sin((1.0f - s) * angle) / std::sin(angle), k1 = std::sin(s * angle) / std::sin(angle);
  return glm::quat(a.w * k0 + to.w * k1, a.x * k0 + to.x * k1, a.y * k0 + to.y * k1, a.z * k0 + to.z * k1);
}

void ApplyRotations(const std::vector<DoubleLensTimeSample>& records, const glm::quat& c, std::vector<glm::mat3>& rotations) {
  for (const DoubleLensTimeSample& r : records) {
    glm::quat q = r.q;
    if (r.seam) {
      // The first lens's half of a seam pair has no link and writes nothing; the second half reads
      // its quaternion and writes the vertex.
      if (r.link < 0) continue;
      // The factor runs from 0 at z = -0.05 through 0.5 at z = 0 to 1 at z = 0.05, so the blend
      // meets the single-lens rotations at both edges.
      q = SlerpShorter(records[size_t(r.link)].q, r.q, (r.z + kSeamBandHalfWidth) * 10.0f);
    }
    rotations[r.vertex] = glm::mat3_cast(c * q);
  }
}

float LinearLensWeight(const glm::vec3& e, float blendAngle) {
  // Angle in degrees between e and the -z axis, from 0 to 180; e need not be normalized.
  const float fromFirst = std::atan2(std::hypot(e.x, e.y), -e.z) * 57.29577951f;
  // With a blend of 10 degrees, 85 gives 1, 90 gives 0.5 and 95 gives 0. The blend angle is a
  // divisor and has to be positive.
  return std::min(std::max((90.0f - fromFirst + blendAngle / 2.0f) / blendAngle, 0.0f), 1.0f);
}

// The model pointer is null by default and must be set before any direction is passed. Vertex
// numbers are stored in 16 bits, which limits the list to 65536 directions.
std::vector<LensTimeSample> MakeStitchTimeSamples(const std::vector<glm::vec3>& directions, const StitchFrameTiming& frame) {
  std::vector<LensTimeSample> samples;
  samples.reserve(directions.size() * 2);
  const double start = frame.gyroTime - 0.5 * frame.sweep;
  for (size_t n = 0; n < directions.size(); n++) {
    const glm::vec3 e = frame.toFrame * directions[n];
    const float weight = LinearLensWeight(e, frame.blendAngle);
    float row = 0.0f;
    // The weight is clamped to exactly 0 or 1 outside the blend band, so these exact comparisons
    // work. Inside the band both branches run and the vertex gets two samples.
    if (weight != 0.0f) {
      const glm::vec3 q = frame.lens1 * e;
      frame.model->ProjectToFirstImage(q.x, q.y, q.z, nullptr, &row);
      samples.push_back({uint16_t(n), start + double(row) * frame.sweep, 1});
    }
    if (weight != 1.0f) {
      const glm::vec3 q = frame.lens2 * e;
      frame.model->ProjectToSecondImage(q.x, q.y, q.z, nullptr, &row);
      samples.push_back({uint16_t(n), start + double(row) * frame.sweep, 0});
    }
  }
  return samples;
}

bool ApplyStitchRotations(const std::vector<LensTimeSample>& samples, const std::vector<size_t>& order,
                          const std::vector<glm::quat>& quats, const glm::quat& c, std::vector<glm::mat3>& rotations) {
  if (quats.size() != order.size()) return false;
  // Ascending order lets the later sample overwrite the earlier. On equal times the stable sort
  // leaves the second lens's sample last, so it wins.
  for (size_t k = 0; k < order.size(); k++) rotations[samples[order[k]].vertex] = glm::mat3_cast(c * quats[k]);
  return true;
}

// If the query returns a different number of quaternions, the rotations stay as they were and the
// returned counts tell the caller so.
StitchRotationCount UpdateStitchRotations(const std::vector<glm::vec3>& directions, const StitchFrameTiming& frame,
                                          const QuaternionQuery& query, std::vector<glm::mat3>& rotations) {
  const std::vector<LensTimeSample> samples = MakeStitchTimeSamples(directions, frame);
  std::vector<size_t> order;
  const std::vector<double> times = SortedTimes(samples, &order);
  const std::vector<glm::quat> quats = query(times);
  StitchRotationCount count{times.size(), quats.size()};
  if (count.Applied()) ApplyStitchRotations(samples, order, quats, frame.correction, rotations);
  return count;
}

}  // namespace zetrender
