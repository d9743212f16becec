#pragma once

// The easing curves of transitions, in the (t, b, c, d) form: elapsed time,
// start value, change and duration.
//
//   auto ease = atelier::MakeEasingFunction(transition.GetEasing());
//   double fov = ease(elapsed, start.fov, end.fov - start.fov, duration);

#include <functional>

namespace atelier {

using EasingFunction = std::function<double(double t, double b, double c, double d)>;

// The stored easing ids. The ids are what project files hold: 1 is the
// out-in curve and 3 the out curve.
enum EasingId : int {
  kEaseLinear = 0,
  kEaseCubicOutIn = 1,
  kEaseCubicIn = 2,
  kEaseCubicOut = 3,
  kEaseCubicInOut = 4,
  kEaseHold = 5,
};

// The curve of `id`; every other id, negative ones too, eases linearly.
EasingFunction MakeEasingFunction(int id);

}  // namespace atelier
