#pragma once

// Runs a function on a sphere model's camera controller with the
// controller locked; does nothing for a model without a controller.
//
//   atelier::WithCameraController(*sphere, [&](zetrender::BaseCameraController& c) { ... });

#include "RenderModel/SphereRenderModel.h"
#include "Util/CameraController/CameraController.h"

namespace atelier {

template <typename Fn>
void WithCameraController(zetrender::SphereRenderModel& model, Fn fn) {
  const auto& controller = model.GetCameraController();
  if (!controller) return;
  controller->Lock();
  fn(*controller);
  controller->Unlock();
}

}  // namespace atelier
