/*
 * Turns a model rotation from pan events. The pan start stores the model's rotation and the
 * normalised pointer, each later pan rebuilds the rotation from that stored pair, and the pan end
 * drops the pair and reports the model's rotation.
 */
#include "Util/CameraController/SphereRotateController.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/euler_angles.hpp>

namespace zetrender {

SphereRotateController::SphereRotateController(SphereRotationTarget* model) : model_(model) {}

SphereRotateController::~SphereRotateController() = default;

void SphereRotateController::SetArea(float x, float y, float width, float height) {
  area_ = glm::vec4(x, y, width, height);
}

void SphereRotateController::OnInputEvent(const Oryol::InputEvent& event) {
  using Oryol::InputEvent;
  if (!active_) return;
  // Before the first area is set no position can be normalised.
  if (!(area_.z > 0.0f) || !(area_.w > 0.0f)) return;
  const glm::vec2 p = event.TouchPosition[0];
  const glm::vec2 uv((p.x - area_.x) / area_.z, (p.y - area_.y) / area_.w);
  switch (event.Type) {
    case InputEvent::PanningStarted:
      drag_.reset(new DragState{model_->GetModelRotation(), uv});
      break;
    case InputEvent::Panning: {
      // A pan with no stored start has nothing to measure from.
      if (!drag_) return;
      const glm::vec2 d = uv - drag_->start;
      const float yaw = -6.2831855f * d.x;
      const float pitch = -3.1415927f * d.y;
      // The drag's turn multiplies from the left, so it applies after the start rotation. On an
      // 800 wide area, 200 pixels right give d.x 0.25 and a yaw of -pi/2.
      model_->SetModelRotation(glm::eulerAngleYX(yaw, pitch) * drag_->startRotation);
      break;
    }
    case InputEvent::PanningEnded:
      drag_.reset();
      if (callback_) callback_(InputEvent::PanningEnded, model_->GetModelRotation());
      break;
    default:
      break;
  }
}

}  // namespace zetrender
