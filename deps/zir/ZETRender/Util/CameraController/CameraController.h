#pragma once

// The interactive camera of the sphere view: drag, fling and the keypad
// turn it, the wheel, Up/Down and pinching zoom, Enter or a double tap step
// through the view presets. Input and frame updates come from the
// interaction dispatcher on the render thread and take the controller's
// lock themselves; every other caller brackets its calls with Lock/Unlock.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "Engine/Control/Animator.h"
#include "Engine/Control/FlingScroller.h"
#include "Engine/Control/InteractionArea.h"
#include "Util/CameraController/BaseCameraController.h"

namespace zetrender {

class SphereViewLimits {
 public:
  struct Range {
    float min;
    float max;
    float Clamp(float v) const { return std::min(std::max(v, min), max); }
  };

  SphereViewLimits();
  SphereViewLimits(float pitchMin, float pitchMax, float fovMin, float fovMax, float distanceMin, float distanceMax,
                   float fourthMin, float fourthMax);

  float ClampPitch(float v) const { return pitch.Clamp(v); }
  float ClampFov(float v) const { return fov.Clamp(v); }
  float ClampDistance(float v) const { return distance.Clamp(v); }
  float ClampFourth(float v) const { return fourth.Clamp(v); }

  Range pitch;
  Range fov;
  Range distance;
  Range fourth;  // carried along, used by no gesture
};

class SphereViewMode {
 public:
  static constexpr int kCustomType = 100;

  SphereViewMode();
  SphereViewMode(float pitch, float fov, float distance, float pitchMin, float fovMin, float distanceMin,
                 float pitchMax, float fovMax, float distanceMax, bool animate);

  static SphereViewMode MakeDefaultMode(bool animate);
  static SphereViewMode MakeCentreMode(bool animate);
  static SphereViewMode MakeTopDownMode(bool animate);
  static SphereViewMode MakeOutsideMode(bool animate);
  // The preset of type 0 to 3; any other type is a failed check.
  static SphereViewMode OfType(int type, bool animate);

  float GetFov() const { return fov_; }
  void SetFov(float fov) { fov_ = fov; }
  // (yaw, pitch, roll, distance)
  glm::vec4 GetViewAngle() const { return viewAngle_; }
  void SetViewAngle(float yaw, float pitch, float roll, float distance) {
    viewAngle_ = glm::vec4(yaw, pitch, roll, distance);
  }
  const SphereViewLimits& GetLimits() const { return limits_; }
  void SetLimits(const SphereViewLimits& limits) { limits_ = limits; }
  bool GetAnimate() const { return animate_; }
  void SetAnimate(bool animate) { animate_ = animate; }
  int GetType() const { return type_; }
  void SetType(int type) { type_ = type; }

 private:
  float fov_;
  glm::vec4 viewAngle_;
  SphereViewLimits limits_;
  bool animate_;
  int type_;
};

class CameraController : public BaseCameraController, public Oryol::InteractionArea {
 public:
  // (yaw, pitch, distance, fov)
  using ViewValue = std::tuple<float, float, float, float>;
  using ViewAnimation = Oryol::Animator<ViewValue>;
  // (fov, distance)
  using ZoomAnimation = Oryol::Animator<std::tuple<float, float>>;
  using ViewChangedCallback = std::function<void(CameraController*)>;
  using EventFilter = std::function<bool(const Oryol::InputEvent&)>;

  explicit CameraController(const SphereViewMode& mode);
  ~CameraController() override;

  void ApplySphereViewMode(const SphereViewMode& mode, bool applyYaw);
  void StopAnimations();
  void JumpToView(const ViewValue& view);
  ViewValue GetAnimatedView() const;
  void ReplaceViewAnimation(const ViewAnimation& animation);

  void SetLimits(const SphereViewLimits& limits) { limits_ = limits; }
  const SphereViewLimits& GetLimits() const { return limits_; }
  int GetModeType() const { return modeType_; }

  // These take the lock themselves.
  void SetViewChangedCallback(ViewChangedCallback callback);
  void ClearViewChangedCallback();
  void SetEventFilter(EventFilter filter);
  void ClearEventFilter();
  unsigned AddFrameTask(std::function<void()> task);
  void RemoveFrameTask(unsigned id);

  // Oryol::InteractionArea
  void OnInputEvent(const Oryol::InputEvent& event) override;
  void Activate() override { active_ = true; }
  void DeActivate() override { active_ = false; }
  bool IsActive() override { return active_; }
  void OnFrame() override;

  // Radians of turn per dragged pixel at the current fov and distance.
  float CameraDragSensitivity() const;

  bool IsFlinging() const { return fling_.IsFlinging(); }
  const Oryol::FlingScroller& GetFlingScroller() const { return fling_; }
  bool IsSpringingBack() const { return zoomAnimation_.IsActive(); }
  bool IsAnimatingView() const { return viewAnimation_.IsActive(); }
  bool IsPinching() const { return pinching_; }

  // Replaces the engine clock of the fling and the animations (tests drive
  // time by hand); null restores it.
  void SetClock(std::function<int64_t()> clock);

 private:
  using Guard = std::unique_lock<std::mutex>;

  bool HandleInputEvent(const Oryol::InputEvent& event);
  void NextViewMode();
  void HandlePinch(const Oryol::InputEvent& event);
  void HandlePinchEnd();
  void HandleWheel(float scroll);
  void ClampPitchIntoRange();
  void NotifyViewChanged(Guard& lock);

  bool active_ = true;
  SphereViewLimits limits_;
  bool flingDragValid_ = false;
  glm::vec2 lastFlingPosition_{0.0f};
  Oryol::FlingScroller fling_;
  bool pinching_ = false;
  float pinchStartFov_ = 0.0f;
  float pinchStartDistance_ = 0.0f;
  ZoomAnimation zoomAnimation_;
  float pinchUpperFactor_ = 1.05f;
  float pinchLowerFactor_ = 0.4f;
  ViewAnimation viewAnimation_;
  ViewChangedCallback viewChanged_;
  EventFilter eventFilter_;
  std::vector<std::pair<unsigned, std::function<void()>>> frameTasks_;
  unsigned nextTaskId_ = 0;
  int modeType_;
  std::shared_ptr<SphereViewMode> customMode_;
  std::function<int64_t()> clock_;
};

}  // namespace zetrender
