/*
 * Turns rotations between the gyro and render frames, derives the angles of a view direction, and
 * prints the gyro library's enum names. The angles rest on the virtual time mapping and filtered
 * orientation that a derived stabilizer supplies.
 */
#include "Stabilization/Stabilizer.h"

#include <cmath>

#include <glm/gtx/euler_angles.hpp>

#include "Base/RenderModelType.h"

namespace zetrender {
namespace {

glm::quat Inverse(const glm::quat& q) { return glm::conjugate(q) / glm::dot(q, q); }

glm::quat GyroFrameRotation() {
  const float quarter = static_cast<float>(-M_PI / 2);
  return glm::quat_cast(glm::eulerAngleYXZ(quarter, 0.0f, quarter));
}

}  // namespace

// Both constants are computed at program start, so static initialisers in other source files can't
// rely on them.
const glm::quat kGyroFrameRotation = GyroFrameRotation();
const glm::quat kGyroFrameRotationInverse = Inverse(GyroFrameRotation());

// Keeps the angle and moves the axis: a turn about x becomes the same turn about -z.
// ConvertRenderToGyroFrame undoes it.
glm::quat Stabilizer::ConvertGyroToRenderFrame(const glm::quat& q) {
  return kGyroFrameRotationInverse * q * kGyroFrameRotation;
}

glm::quat Stabilizer::ConvertRenderToGyroFrame(const glm::quat& q) {
  return kGyroFrameRotation * q * kGyroFrameRotationInverse;
}

std::array<float, 3> Stabilizer::GetFacingViewAngles(double videoTimeMs, int facing) {
  const glm::quat q = GetFilteredQuaternion(VideoTimeToGyroTime(videoTimeMs));
  const glm::quat r = RenderModelType(RenderModelType::PLANE_STITCHING).GetFacingQuaternion(1) * q;
  glm::vec3 v(0.0f);
  switch (facing) {
    case 0: v = {0, 0, -1}; break;
    case 1: v = {0, 1, 0}; break;
    case 2: v = {0, 0, 1}; break;
    case 3: v = {0, -1, 0}; break;
    default: break;
  }
  const glm::vec3 u(r.x, r.y, r.z);
  const glm::vec3 uv = glm::cross(u, v);
  // Rotates v by r without building a matrix, which holds for a unit r.
  const glm::vec3 d = v + 2.0f * (r.w * uv + glm::cross(u, uv));
  const float length = glm::length(d);
  // A single direction carries no roll. Looking along -x gives a yaw of pi/2.
  return {std::asin(d.y / length), std::atan2(-d.x, -d.z), 0.0f};
}

std::ostream& PrintStabType(std::ostream& out, StabType type) {
  return out << kor::Stabilizer::stabTypeName(type);
}

std::ostream& PrintFilterType(std::ostream& out, kor::Stabilizer::FILTERTYPE kind) {
  return out << kor::Stabilizer::filterTypeName(kind);
}

std::ostream& PrintGyroType(std::ostream& out, kor::Stabilizer::GYROTYPE type) {
  return out << kor::Stabilizer::gyroTypeName(type);
}

}  // namespace zetrender
