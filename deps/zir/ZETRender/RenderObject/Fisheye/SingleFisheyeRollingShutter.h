#pragma once

// Per-vertex rolling-shutter bookkeeping of the single-lens objects, on
// the CPU, over the two-lens helpers of RollingShutter.h (culling, time
// order, quaternion assignment): the capture time of each vertex from its
// row in the lens image, and the rotation each gets.
//
//   Sphere:  kept = CullTriangles(triangles, positions, frustum, 0.0f);
//            records = SphereTimeSamples(kept, texcoords, positions.size(), start, sweep);
//   Plane:   records = PlaneTimeSamples(directions, ..., rotations);   // off-lens vertices get Mc
//   then     times = SortedTimes(records, &order); quats = stabilizer->...(times);
//            AssignQuaternions(records, order, quats); ApplyTurnedRotations(records, qs, left, right, rotations);

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "CameraModel/FisheyeModel.h"
#include "RenderObject/Fisheye/RollingShutter.h"

namespace zetrender {

// One record per vertex the kept triangles use, in first-use order, at
// start + v x sweep (v the vertex's row coordinate in the lens image).
std::vector<DoubleLensTimeSample> SphereTimeSamples(const std::vector<uint16_t>& keptIndices,
                                                    const std::vector<glm::vec2>& texcoords, size_t vertexCount,
                                                    double start, double sweep);

// For every panorama direction d (vertex order): f = lensRotation x
// (inverse(C) x inverse(O) x d). Within 5 degrees beyond the lens's half
// field of view: a record at tc - sweep / 2 + v x sweep (v its image row);
// otherwise the vertex's rotation becomes `frameRotation` at once.
std::vector<DoubleLensTimeSample> PlaneTimeSamples(const std::vector<glm::vec3>& directions, const glm::mat3& orientation,
                                                   const glm::mat3& frameRotation, const glm::mat3& lensRotation,
                                                   const FisheyeImageModel& lens, double tc, double sweep,
                                                   std::vector<glm::mat3>& rotations);

// rotations[vertex] = left x R(qs x q) x right for every record.
void ApplyTurnedRotations(const std::vector<DoubleLensTimeSample>& records, const glm::quat& qs, const glm::mat3& left,
                          const glm::mat3& right, std::vector<glm::mat3>& rotations);

}  // namespace zetrender
