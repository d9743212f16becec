#pragma once

// Drag to turn the sphere of a flat panorama view: a horizontal drag across
// the whole area turns it a full circle, a vertical one half a circle. Each
// pan event is measured from the pan start, so the turn follows the pointer
// without accumulating error. Render thread only; no lock.

#include <functional>
#include <memory>

#include <glm/glm.hpp>

#include "Engine/Control/InteractionArea.h"

namespace zetrender {

// What the controller turns: the flat view's sphere rotation.
class SphereRotationTarget {
 public:
  virtual ~SphereRotationTarget() = default;
  virtual glm::mat4 GetModelRotation() const = 0;
  virtual void SetModelRotation(const glm::mat4& rotation) = 0;
};

class SphereRotateController : public Oryol::InteractionArea {
 public:
  using RotateCallback = std::function<void(int eventType, const glm::mat4& rotation)>;

  // The model is not owned and outlives the controller.
  explicit SphereRotateController(SphereRotationTarget* model);
  ~SphereRotateController() override;

  // The screen rectangle, in event pixels, that maps pointer positions to 0..1.
  void SetArea(float x, float y, float width, float height);
  void SetRotateCallback(RotateCallback callback) { callback_ = std::move(callback); }
  void ClearRotateCallback() { callback_ = nullptr; }

  void OnInputEvent(const Oryol::InputEvent& event) override;
  void Activate() override { active_ = true; }
  void DeActivate() override { active_ = false; }
  bool IsActive() override { return active_; }
  void OnFrame() override {}

  bool IsDragging() const { return drag_ != nullptr; }

 private:
  struct DragState {
    glm::mat4 startRotation;
    glm::vec2 start;
  };

  SphereRotationTarget* model_;
  bool active_ = true;
  RotateCallback callback_;
  glm::vec4 area_{0.0f};
  std::unique_ptr<DragState> drag_;
};

}  // namespace zetrender
