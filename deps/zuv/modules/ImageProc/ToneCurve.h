#pragma once

// Tone tables of the highlights/shadows adjustment: 256 floats, index = input
// level, value = output level (not rounded).
//
//   zuv::imageProc::ToneTable t;
//   zuv::imageProc::highlightShadowTable(0, 0, highlight * 0.64f, -shadow * 0.64f, t);
//
// A knee curve leaves 0 and 255 in place and moves its knee level a by b
// levels: a quadratic below the knee, a power tail above it that meets the
// quadratic with the same value and slope and ends at 255. The shadow curve
// is a knee curve turned by 180 degrees, acting on the dark end.

#include <array>

namespace zuv {
namespace imageProc {

using ToneTable = std::array<float, 256>;

// The composed table: every level goes through the shadow curve (knee 64,
// strength s), the two midtone curves (knee 127.5, m1, then turned m2) and
// the highlight curve (knee 192, strength h).
void highlightShadowTable(float m1, float m2, float h, float s, ToneTable& out);

// The knee curve whose knee a moves by b levels; entries the curve leaves
// undefined (outside -1..256) keep their content.
void kneeCurve(ToneTable& t, float a, float b);
// The knee curve turned: t'[i] = 255 - t[255 - i].
void turnedKneeCurve(ToneTable& t, float a, float b);
// Knee a, strength (255 - a) / 127.5 x b.
void highlightCurve(ToneTable& t, float a, float b);
// Knee 255 - a, strength a / 127.5 x b, turned.
void shadowCurve(ToneTable& t, float a, float b);
// out[i] = outer evaluated at inner[i] (linear between entries); an inner
// value at or below -1 or at or above 256 keeps out[i]. out may be inner or
// outer.
void composeCurve(const ToneTable& inner, const ToneTable& outer, ToneTable& out);
// out maps each level through a, then b, then c, then p.
void composeCurves(const ToneTable& a, const ToneTable& b, const ToneTable& c, const ToneTable& p, ToneTable& out);

// The raw curve of knee a and normalised strength k (k = b / a^2 for b >= 0,
// b / (a + b)^2 below, so the knee lands on a + b).
void buildKneeCurve(ToneTable& t, float a, float k);
// The tail exponent p for which the tail from (a, ya) with slope m ends at
// 255; `exponent` is overwritten.
float solveKneeExponent(float a, float ya, float m, float& exponent);

struct KneeTail {
  float exponent;
  float l;     // tail scale
  float base;  // tail offset: tail(x) = base + (x / 100)^exponent x l
};
KneeTail kneeTailParams(float a, float ya, float m);

// Identity below 128; above it, half of the raw curve of knee a and
// strength b squeezed into 128..255 (the turned form acts on the dark half).
void halfKneeCurve(ToneTable& t, float a, float b);
void turnedHalfKneeCurve(ToneTable& t, float a, float b);

}  // namespace imageProc
}  // namespace zuv
