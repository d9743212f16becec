#include "key_frame/easing.h"

namespace atelier {

namespace {

double Cube(double u) { return u * u * u; }

double Linear(double t, double b, double c, double d) { return t / d * c + b; }

// A cubic out from b to b + c/2 over the first half, then a cubic in to b + c.
double CubicOutIn(double t, double b, double c, double d) {
  const double u = t / (d / 2) - 1;
  return b + (c / 2) * (Cube(u) + 1);
}

double CubicIn(double t, double b, double c, double d) { return b + c * Cube(t / d); }

double CubicOut(double t, double b, double c, double d) { return b + c * (Cube(t / d - 1) + 1); }

double CubicInOut(double t, double b, double c, double d) {
  const double u = t / (d / 2);
  if (u < 1) return b + (c / 2) * Cube(u);
  return b + (c / 2) * (Cube(u - 2) + 2);
}

double Hold(double /*t*/, double b, double /*c*/, double /*d*/) { return b; }

}  // namespace

EasingFunction MakeEasingFunction(int id) {
  switch (id) {
    case kEaseCubicOutIn: return CubicOutIn;
    case kEaseCubicIn: return CubicIn;
    case kEaseCubicOut: return CubicOut;
    case kEaseCubicInOut: return CubicInOut;
    case kEaseHold: return Hold;
    default: return Linear;
  }
}

}  // namespace atelier
