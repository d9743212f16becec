/*
 * Builds 256-entry tone tables from knee curves. normalisedStrength turns a shift in levels into a
 * quadratic's coefficient, and buildKneeCurve writes that quadratic and then the tail that
 * kneeTailParams fits with an exponent found by iteration. turn moves a curve's effect to the dark
 * end, and composeCurve chains tables by interpolation. highlightShadowTable composes from the
 * outermost curve inwards.
 */
#include "ImageProc/ToneCurve.h"

#include <cmath>

namespace zuv {
namespace imageProc {

namespace {

// For a = 64, b = -16 this is -16 / 48^2 = -0.00694, and the inverse quadratic then takes 64 to
// 48.
float normalisedStrength(float a, float b) { return b >= 0.f ? b / (a * a) : b / ((a + b) * (a + b)); }

void turn(ToneTable& t) {
  // The copy is needed because t[i] and t[255 - i] depend on each other.
  const ToneTable copy = t;
  for (int i = 0; i < 256; ++i) t[i] = 255.f - copy[255 - i];
}

}  // namespace

float solveKneeExponent(float a, float ya, float m, float& exponent) {
  float p = -1.f, step = 0.97f;
  bool up = false, down = false;
  for (int i = 0; i < 100; ++i) {
    // f is the tail's rise from a to 255 less the rise still needed. It grows with p, so p steps
    // down when f is positive, and the step halves only when the direction reverses.
    const float f = a * m * (std::pow(255.f / a, p) - 1.f) / p - (255.f - ya);
    if (f > 0.f) {
      if (up) step *= 0.5f;
      p -= step;
      up = false, down = true;
    } else if (f < 0.f) {
      if (down) step *= 0.5f;
      p += step;
      up = true, down = false;
    }
  }
  exponent = p;
  return p;
}

KneeTail kneeTailParams(float a, float ya, float m) {
  KneeTail tail{};
  solveKneeExponent(a, ya, m, tail.exponent);
  const float p = tail.exponent;
  // Matches the tail's slope at a to m; base then makes the tail 255 at x = 255, where x / 100 is
  // 2.55.
  tail.l = std::pow(100.f / a, p - 1.f) * (m / p) * 100.f;
  tail.base = 255.f - std::pow(2.55f, p) * tail.l;
  return tail;
}

void buildKneeCurve(ToneTable& t, float a, float k) {
  // Zero strength must take the first branch, since the other divides by k.
  const bool raise = k >= -1e-8f;
  for (int x = 0; x < 256; ++x) {
    const float fx = static_cast<float>(x);
    // Below zero strength the inverse of the quadratic of strength -k, so
    // the two directions mirror each other about the diagonal.
    const float y = raise ? fx + k * fx * fx : (std::sqrt(1.f - 4.f * k * fx) - 1.f) * -0.5f / k;
    if (y > -1.f && y < 256.f) t[x] = y;
  }
  float ya, m;
  if (raise) {
    ya = a + k * a * a;
    m = 2.f * k * a + 1.f;
  } else {
    const float e = std::sqrt(1.f - 4.f * k * a);
    ya = (e - 1.f) * -0.5f / k;
    m = 1.f / e;
  }
  const KneeTail tail = kneeTailParams(a, ya, m);
  // Overwrites everything above the knee: a = 127.5 starts at 128, a = 64 at 65.
  for (int x = static_cast<int>(a + 1.f); x < 256; ++x)
    t[x] = tail.base + std::pow(static_cast<float>(x) / 100.f, tail.exponent) * tail.l;
}

void kneeCurve(ToneTable& t, float a, float b) { buildKneeCurve(t, a, normalisedStrength(a, b)); }

void turnedKneeCurve(ToneTable& t, float a, float b) {
  kneeCurve(t, a, b);
  turn(t);
}

void highlightCurve(ToneTable& t, float a, float b) { kneeCurve(t, a, (255.f - a) / 127.5f * b); }

void shadowCurve(ToneTable& t, float a, float b) {
  // With a = 64, b = 20 the knee 191 rises by 10.04; turned, level 64 falls to 53.96.
  kneeCurve(t, 255.f - a, a / 127.5f * b);
  turn(t);
}

void composeCurve(const ToneTable& inner, const ToneTable& outer, ToneTable& out) {
  ToneTable result = out;
  for (int i = 0; i < 256; ++i) {
    const float v = inner[i];
    // Written negated so that NaN is skipped as well.
    if (!(v > -1.f && v < 256.f)) continue;
    const int j = static_cast<int>(v);
    const float fr = v - static_cast<float>(j);
    // Avoids reading outer[256]. Otherwise 10.25 gives 0.75 * outer[10] + 0.25 * outer[11].
    if (j == 255)
      result[i] = outer[255];
    else
      result[i] = (1.f - fr) * outer[j] + fr * outer[j + 1];
  }
  out = result;
}

void composeCurves(const ToneTable& a, const ToneTable& b, const ToneTable& c, const ToneTable& p, ToneTable& out) {
  ToneTable t = out;
  composeCurve(a, b, t);
  composeCurve(t, c, t);
  composeCurve(t, p, t);
  out = t;
}

void highlightShadowTable(float m1, float m2, float h, float s, ToneTable& out) {
  ToneTable shadow{}, mid1{}, mid2{}, high{};
  shadowCurve(shadow, 64.f, s);
  kneeCurve(mid1, 127.5f, m1);
  turnedKneeCurve(mid2, 127.5f, m2);
  highlightCurve(high, 192.f, h);
  out.fill(0.f);
  composeCurve(mid2, high, out);
  composeCurve(mid1, out, out);
  composeCurve(shadow, out, out);
}

void halfKneeCurve(ToneTable& t, float a, float b) {
  ToneTable raw{};
  buildKneeCurve(raw, a, normalisedStrength(a, b));
  for (int i = 0; i < 128; ++i) t[i] = static_cast<float>(i);
  // 128 reads raw[1] and 255 reads raw[255], which lands on 255 again.
  for (int i = 128; i < 256; ++i) t[i] = 0.5f * raw[static_cast<int>((i - 127.5f) * 2.f)] + 127.5f;
}

void turnedHalfKneeCurve(ToneTable& t, float a, float b) {
  halfKneeCurve(t, a, b);
  turn(t);
}

}  // namespace imageProc
}  // namespace zuv
