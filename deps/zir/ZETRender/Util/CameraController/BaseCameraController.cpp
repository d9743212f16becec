/*
 * Holds a camera's orientation in two forms, a yaw and pitch pair and a view quaternion, and turns
 * them into a world matrix. Angle setters write the pair and rebuild the quaternion through
 * UpdateViewFromAngles; orientation setters write view_ and read the pair back through
 * UpdateAnglesFromView. The base orientation is the left factor between the two, so the pair is
 * measured in the base's frame. Roll and distance stay out of view_ and enter when the matrix is
 * built.
 */
#include "Util/CameraController/BaseCameraController.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

#include "Engine/Base/Camera.h"
#include "Source/SpherePicking.h"

namespace zetrender {
namespace {
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMinAngleChange = 0.00017453292f;  // 0.01 degree

glm::quat RotZ(float a) { return glm::quat(std::cos(a / 2.0f), 0.0f, 0.0f, std::sin(a / 2.0f)); }
glm::quat RotX(float a) { return glm::quat(std::cos(a / 2.0f), std::sin(a / 2.0f), 0.0f, 0.0f); }
glm::quat RotY(float a) { return glm::quat(std::cos(a / 2.0f), 0.0f, std::sin(a / 2.0f), 0.0f); }

// The quaternion's heading and bank without its roll.
glm::quat WithoutRoll(const glm::quat& q) {
  // What is dropped is the attitude of a split into Y, Z and X turns. A view built with roll 0 has
  // attitude 0 in that split, so its yaw and pitch come through intact, even a pitch past 90
  // degrees, since both are read with atan2.
  const glm::vec3 e = QuatToHeadingAttitudeBank(q);
  return QuatFromYawPitchRoll(e.y, e.x, 0.0f);
}

glm::quat Inverse(const glm::quat& q) {
  // Dividing by the squared length also inverts quaternions that are not of unit length; a zero
  // quaternion gives NaN.
  const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  return glm::quat(q.w / n, -q.x / n, -q.y / n, -q.z / n);
}
}  // namespace

// Written-out product RotY(yaw) * RotX(pitch) * RotZ(roll): roll is applied first, yaw last.
glm::quat QuatFromYawPitchRoll(float yaw, float pitch, float roll) {
  const float cy = std::cos(yaw / 2.0f), sy = std::sin(yaw / 2.0f);
  const float cp = std::cos(pitch / 2.0f), sp = std::sin(pitch / 2.0f);
  const float cr = std::cos(roll / 2.0f), sr = std::sin(roll / 2.0f);
  return glm::quat(cy * cp * cr + sy * sp * sr,   // w
                   cy * sp * cr + sy * cp * sr,   // x
                   sy * cp * cr - cy * sp * sr,   // y
                   cy * cp * sr - sy * sp * cr);  // z
}

glm::vec3 QuatToHeadingAttitudeBank(const glm::quat& q) {
  // Half the sine of the attitude for a unit quaternion. The cut at 0.499, about 86.4 degrees,
  // also keeps the asin argument below within 0.998 of zero.
  const float test = q.x * q.y + q.z * q.w;
  if (test > 0.499f) {
    // Attitude at +90 degrees: heading and bank share one axis; all of it
    // goes to the heading.
    return glm::vec3(0.0f, 2.0f * std::atan2(q.x, q.w), kPi / 2.0f);
  }
  if (test < -0.499f) {
    return glm::vec3(0.0f, -2.0f * std::atan2(q.x, q.w), -kPi / 2.0f);
  }
  const float heading = std::atan2(2.0f * q.y * q.w - 2.0f * q.x * q.z, 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z);
  const float attitude = std::asin(2.0f * test);
  const float bank = std::atan2(2.0f * q.x * q.w - 2.0f * q.y * q.z, 1.0f - 2.0f * q.x * q.x - 2.0f * q.z * q.z);
  return glm::vec3(bank, heading, attitude);
}

glm::vec2 YawPitchFromQuat(const glm::quat& q) {
  const glm::vec3 f = q * glm::vec3(0.0f, 0.0f, -1.0f);
  float yaw = std::atan2(-f.x, -f.z);
  float pitch = std::asin(f.y / glm::length(f));
  const glm::vec3 u = q * glm::vec3(0.0f, 1.0f, 0.0f);
  // asin stops at 90 degrees, so an up vector pointing down marks a pitch past the pole. A pitch
  // of 100 degrees first reads as yaw 180, pitch 80; this turns it into pitch 100 and yaw 0 again.
  if (u.y <= 0.0f) {
    pitch = kPi - pitch;
    yaw = yaw + kPi;
    if (yaw >= kPi) yaw -= kTwoPi;
    if (pitch >= kPi) pitch -= kTwoPi;
  }
  return glm::vec2(yaw, pitch);
}

BaseCameraController::BaseCameraController(int rotationMode) : rotationMode_(rotationMode) {}

BaseCameraController::~BaseCameraController() = default;

void BaseCameraController::RunLocked(const std::function<void()>& fn) {
  // The mutex is not recursive: fn must not call Lock or RunLocked on this object. The guard
  // releases it even if fn throws.
  std::lock_guard<std::mutex> lock(mutex_);
  fn();
}

void BaseCameraController::SetViewAngle(float yaw, float pitch, float roll, float distance) {
  yaw_ = yaw;
  pitch_ = pitch;
  roll_ = roll;
  distance_ = distance;
  UpdateViewFromAngles();
}

void BaseCameraController::SetYaw(float yaw) {
  // A skipped call leaves yaw_ as it was, so a slow run of small absolute steps is not lost: the
  // gap grows until it passes the threshold.
  if (std::fabs(yaw - yaw_) < kMinAngleChange) return;
  yaw_ = yaw;
  UpdateViewFromAngles();
}

void BaseCameraController::SetPitch(float pitch) {
  if (std::fabs(pitch - pitch_) < kMinAngleChange) return;
  pitch_ = pitch;
  UpdateViewFromAngles();
}

void BaseCameraController::RotateYaw(float delta) {
  if (rotationMode_ == kAnglesMode) {
    yaw_ += delta;
    UpdateViewFromAngles();
  } else {
    // Yaw multiplies from the left and turns about the world's Y axis; RotatePitch multiplies from
    // the right and turns about the camera's own X axis.
    view_ = RotY(delta) * view_;
    accumulatedYaw_ += delta;
    UpdateAnglesFromView();
  }
}

void BaseCameraController::RotatePitch(float delta) {
  if (rotationMode_ == kAnglesMode) {
    pitch_ += delta;
    UpdateViewFromAngles();
  } else {
    view_ = view_ * RotX(delta);
    accumulatedPitch_ += delta;
    UpdateAnglesFromView();
  }
}

// In quaternion mode the target is compared with the unwrapped sum of turns, not with yaw_, which
// is folded into one circle. With a sum of 7 and a target of 6.5 the turn is -0.5.
void BaseCameraController::SetYawTo(float target) { RotateYaw(target - GetEffectiveYaw()); }

void BaseCameraController::SetPitchTo(float target) { RotatePitch(target - GetEffectivePitch()); }

float BaseCameraController::GetEffectiveYaw() const {
  return rotationMode_ == kAnglesMode ? yaw_ : accumulatedYaw_;
}

float BaseCameraController::GetEffectivePitch() const {
  return rotationMode_ == kAnglesMode ? pitch_ : accumulatedPitch_;
}

void BaseCameraController::SetViewQuaternion(const glm::quat& q) {
  view_ = q;
  UpdateAnglesFromView();
}

void BaseCameraController::SetBaseOrientation(const glm::quat& q) {
  if (q.x == base_.x && q.y == base_.y && q.z == base_.z && q.w == base_.w) return;
  // The angles stay and the view is carried over to the new base, so the camera turns along with
  // it.
  view_ = WithoutRoll(q * QuatFromYawPitchRoll(yaw_, pitch_, 0.0f));
  base_ = q;
}

glm::quat BaseCameraController::GetRolledViewQuaternion() const { return view_ * RotZ(roll_); }

void BaseCameraController::LookAtDirection(const glm::vec3& d) {
  // The direction is in world space and must not be zero, which would make the pitch NaN.
  view_ = QuatFromYawPitchRoll(std::atan2(-d.x, -d.z), std::asin(d.y / glm::length(d)), 0.0f);
  UpdateAnglesFromView();
}

void BaseCameraController::RotateByArc(const glm::vec3& from, const glm::vec3& to) {
  // glm's shortest arc turns opposite vectors half a turn about a
  // perpendicular axis.
  const glm::quat r = glm::rotation(glm::normalize(from), glm::normalize(to));
  // The camera turns against the arc, so what lay in direction from now shows where to was seen,
  // apart from the roll taken out. Neither vector may be zero.
  view_ = WithoutRoll(Inverse(r) * view_);
  UpdateAnglesFromView();
}

glm::mat4 BaseCameraController::GetViewMatrix() const {
  // The shift is applied before the rotation, so the camera orbits the centre and keeps facing it;
  // at distance 0 it sits in the centre.
  return glm::mat4_cast(GetRolledViewQuaternion()) * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, distance_));
}

void BaseCameraController::ApplyToCamera(Oryol::PerspectiveCamera& camera) const {
  camera.SetNear(perspective_.near);
  camera.SetFar(perspective_.far);
  camera.SetZoom(perspective_.zoom);
  camera.SetFov(perspective_.fov);
  camera.SetAspect(perspective_.aspect);
  camera.ResetTransform(GetViewMatrix());
}

bool BaseCameraController::PickSpherePoint(const glm::vec2& screen, glm::vec3& point) const {
  // The qualified name is needed because this method hides the free function of the same name.
  return ::zetrender::PickSpherePoint(screen, point, GetViewMatrix(), perspective_.fov, perspective_.aspect);
}

bool BaseCameraController::ProjectSpherePoint(const glm::vec3& point, glm::vec2& screen) const {
  return ::zetrender::ProjectPointToScreen(point, screen, GetViewMatrix(), perspective_.fov, perspective_.aspect);
}

void BaseCameraController::UpdateViewFromAngles() {
  // With the base on the left, yaw and pitch act inside its frame.
  glm::quat q = base_ * QuatFromYawPitchRoll(yaw_, pitch_, 0.0f);
  // A turned base brings in a roll; keep only heading and bank. (A NaN w
  // counts as turned.)
  if (!(base_.w == 1.0f)) q = WithoutRoll(q);
  view_ = q;
}

void BaseCameraController::UpdateAnglesFromView() {
  // Also with the identity base, so that the next turn starts from the view
  // that is shown.
  const glm::quat r = WithoutRoll(Inverse(base_) * view_);
  const glm::vec2 yp = YawPitchFromQuat(r);
  pitch_ = yp.y;
  // Looking straight up or down, yaw and roll turn about the same axis and the yaw read back is
  // arbitrary. With the lock on, the previous yaw is kept within 0.01 degree of the pole; the
  // pitch is still updated.
  const bool atPole = std::fabs(std::fabs(yp.y * 57.29578f) - 90.0f) <= 0.01f;
  if (!(poleLock_ && atPole)) yaw_ = yp.x;
}

}  // namespace zetrender
