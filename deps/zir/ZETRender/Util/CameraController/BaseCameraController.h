#pragma once

// The view of a perspective camera looking at the unit panorama sphere:
// yaw, pitch and roll, the distance from the centre, the perspective
// parameters and a base orientation (the sphere frame's horizon or facing
// correction), turned into the camera's world matrix.
//
// Nothing here locks by itself except Lock, Unlock and RunLocked: callers
// hold the lock around every other call.

#include <functional>
#include <mutex>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Oryol {
class PerspectiveCamera;
}

namespace zetrender {

struct PerspectiveParams {
  float fov = 1.6580628f;  // 95 degrees
  float aspect = 1.0f;
  float near = 0.01f;
  float far = 2000.0f;
  float zoom = 1.0f;
};

// Angle and quaternion conversions of the camera's conventions: the camera
// looks along -Z with +Y up; products rotate by the right factor first.
glm::quat QuatFromYawPitchRoll(float yaw, float pitch, float roll);
// (bank, heading, attitude): the angles about X, Y and Z.
glm::vec3 QuatToHeadingAttitudeBank(const glm::quat& q);
// (yaw, pitch) of the direction the quaternion looks at; an upside-down
// camera reports the pitch past the pole and the yaw turned by pi.
glm::vec2 YawPitchFromQuat(const glm::quat& q);

class BaseCameraController {
 public:
  enum RotationMode { kQuaternionMode = 0, kAnglesMode = 1 };

  explicit BaseCameraController(int rotationMode);
  virtual ~BaseCameraController();

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  void RunLocked(const std::function<void()>& fn);

  void SetViewAngle(float yaw, float pitch, float roll, float distance);
  glm::vec4 GetViewAngle() const { return glm::vec4(yaw_, pitch_, roll_, distance_); }

  float GetYaw() const { return yaw_; }
  float GetPitch() const { return pitch_; }
  float GetRoll() const { return roll_; }
  float GetDistance() const { return distance_; }
  float GetFov() const { return perspective_.fov; }
  float GetAspect() const { return perspective_.aspect; }

  void SetRoll(float roll) { roll_ = roll; }
  void SetDistance(float distance) { distance_ = distance; }
  void SetFov(float fov) { perspective_.fov = fov; }
  void SetAspect(float aspect) { perspective_.aspect = aspect; }

  // Changes below 0.01 degree are ignored.
  void SetYaw(float yaw);
  void SetPitch(float pitch);
  void RotateYaw(float delta);
  void RotatePitch(float delta);
  void SetYawTo(float target);
  void SetPitchTo(float target);
  float GetEffectiveYaw() const;
  float GetEffectivePitch() const;

  void SetViewQuaternion(const glm::quat& q);
  glm::quat GetViewQuaternion() const { return view_; }
  void SetBaseOrientation(const glm::quat& q);
  glm::quat GetBaseOrientation() const { return base_; }
  glm::quat GetRolledViewQuaternion() const;
  void LookAtDirection(const glm::vec3& direction);
  void RotateByArc(const glm::vec3& from, const glm::vec3& to);

  // The camera's world matrix: the rolled view orientation, the camera on
  // its own +Z axis at the distance.
  glm::mat4 GetViewMatrix() const;
  void ApplyToCamera(Oryol::PerspectiveCamera& camera) const;

  PerspectiveParams GetPerspective() const { return perspective_; }
  void SetPerspective(const PerspectiveParams& params) { perspective_ = params; }

  // Screen points are (u, v) in 0..1 from the top-left.
  bool PickSpherePoint(const glm::vec2& screen, glm::vec3& point) const;
  bool ProjectSpherePoint(const glm::vec3& point, glm::vec2& screen) const;

  void SetPoleLock(bool on) { poleLock_ = on; }
  bool GetPoleLock() const { return poleLock_; }

  void UpdateViewFromAngles();
  void UpdateAnglesFromView();

 protected:
  std::mutex& Mutex() { return mutex_; }

 private:
  int rotationMode_;
  float accumulatedYaw_ = 0.0f;
  float accumulatedPitch_ = 0.0f;
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  float roll_ = 0.0f;
  float distance_ = 0.0f;
  PerspectiveParams perspective_;
  glm::quat base_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::quat view_{1.0f, 0.0f, 0.0f, 0.0f};
  bool poleLock_ = false;
  std::mutex mutex_;
};

}  // namespace zetrender
