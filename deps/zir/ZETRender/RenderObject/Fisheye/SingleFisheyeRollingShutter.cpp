/*
 * Turns lens rows into capture times, and the quaternions later looked up for those times into
 * vertex matrices. Both samplers leave a record's quaternion unset, so the caller must sort, query
 * and assign before ApplyTurnedRotations reads it. A vertex without a record keeps whatever matrix
 * it already has.
 */
#include "RenderObject/Fisheye/SingleFisheyeRollingShutter.h"

namespace zetrender {

namespace {
const float kLensMarginDegrees = 5.0f;
}  // namespace

std::vector<DoubleLensTimeSample> SphereTimeSamples(const std::vector<uint16_t>& keptIndices,
                                                    const std::vector<glm::vec2>& texcoords, size_t vertexCount,
                                                    double start, double sweep) {
  std::vector<DoubleLensTimeSample> records;
  records.reserve(keptIndices.size() / 2);
  std::vector<bool> visited(vertexCount, false);
  for (uint16_t v : keptIndices) {
    // Neighbouring triangles share vertices; without this test a vertex would be queried and
    // turned several times.
    if (visited[v]) continue;
    visited[v] = true;
    DoubleLensTimeSample r;
    r.vertex = v;
    r.time = start + double(texcoords[v].y) * sweep;
    records.push_back(r);
  }
  return records;
}

std::vector<DoubleLensTimeSample> PlaneTimeSamples(const std::vector<glm::vec3>& directions, const glm::mat3& orientation,
                                                   const glm::mat3& frameRotation, const glm::mat3& lensRotation,
                                                   const FisheyeImageModel& lens, double tc, double sweep,
                                                   std::vector<glm::mat3>& rotations) {
  const glm::mat3 toLens = lensRotation * glm::inverse(orientation * frameRotation);
  // tc is the middle of the sweep: with tc 100 and sweep 20, row 0 is read at 90 and row 1 at 110.
  const double start = tc - 0.5 * sweep;
  std::vector<DoubleLensTimeSample> records;
  records.reserve(directions.size());
  for (size_t n = 0; n < directions.size(); n++) {
    const glm::vec3 f = toLens * directions[n];
    float v = 0.0f;
    if (lens.ProjectDirectionInRange(f.x, f.y, f.z, kLensMarginDegrees, nullptr, &v)) {
      DoubleLensTimeSample r;
      r.vertex = uint16_t(n);
      r.time = start + double(v) * sweep;
      records.push_back(r);
    } else {
      // No row shows this direction, so it takes the frame's matrix now; ApplyTurnedRotations will
      // not reach it.
      rotations[n] = frameRotation;
    }
  }
  return records;
}

void ApplyTurnedRotations(const std::vector<DoubleLensTimeSample>& records, const glm::quat& qs, const glm::mat3& left,
                          const glm::mat3& right, std::vector<glm::mat3>& rotations) {
  for (const DoubleLensTimeSample& r : records) rotations[r.vertex] = left * glm::mat3_cast(qs * r.q) * right;
}

}  // namespace zetrender
