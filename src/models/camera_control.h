#pragma once

// Runs a function on a sphere model's camera controller with the
// controller locked; does nothing for a model without a controller.
//
//   atelier::WithCameraController(*sphere, [&](zetrender::BaseCameraController& c) { ... });
//   controller->ApplySphereViewMode(atelier::FlatViewMode(view, vertical_fov), false);

#include "RenderModel/SphereRenderModel.h"
#include "Util/CameraController/CameraController.h"
#include "models/capture_options.h"

namespace atelier {

template <typename Fn>
void WithCameraController(zetrender::SphereRenderModel& model, Fn fn) {
  const auto& controller = model.GetCameraController();
  if (!controller) return;
  controller->Lock();
  fn(*controller);
  controller->Unlock();
}

// The custom view of a flat (wide-angle or Zippa) sphere view: looking
// ahead at `vertical_fov` (radians) from the defaults' distance, pitch
// within +-90 degrees and the defaults' limits, without animation.
inline zetrender::SphereViewMode FlatViewMode(const ViewDefaults& view, float vertical_fov) {
  constexpr float kQuarterTurn = 1.5707963267948966f;
  return zetrender::SphereViewMode(0.0f, vertical_fov, static_cast<float>(view.distance), -kQuarterTurn,
                                   static_cast<float>(view.min_fov), static_cast<float>(view.min_distance),
                                   kQuarterTurn, static_cast<float>(view.max_fov),
                                   static_cast<float>(view.max_distance), false);
}

}  // namespace atelier
