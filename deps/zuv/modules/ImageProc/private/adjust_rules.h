#pragma once

// The per-pixel rules of the adjustments, shared by the CPU loops, the CUDA
// kernels and the tests' host evaluation of the GPU kernels. Pixels are
// blue, green, red. Each rule gives the unconverted value; the caller
// converts it with `Round` (CPU, CUDA: nearest, halves to even) or `Trunc`
// (OpenCL: toward zero), both saturating to 0..maxValue.

#include <cstdint>

#ifdef __CUDACC__
#define ZUV_IP_FN __host__ __device__ inline
#else
#include <cmath>
#define ZUV_IP_FN inline
#endif

namespace zuv {
namespace imageProc {
namespace rules {

struct Round {
  ZUV_IP_FN static float apply(float v) { return rintf(v); }
};
struct Trunc {
  ZUV_IP_FN static float apply(float v) { return truncf(v); }
};

template <class Cvt>
ZUV_IP_FN int toLevel(float v, int maxValue) {
  const float r = Cvt::apply(v);
  if (!(r > 0.f)) return 0;  // also NaN
  return r >= static_cast<float>(maxValue) ? maxValue : static_cast<int>(r);
}

ZUV_IP_FN float brightnessContrast(float v, float factor, float brightness, float pivot) {
  return (v - pivot) * factor + pivot + brightness;
}

// Tint t (-5..5) shifts Q; temperature w (-0.5..0.5) blends toward the
// soft-light warm filter. out = the three results x 255 + 0.5.
ZUV_IP_FN void tintTemperature(const float bgr[3], float t, float w, float out[3]) {
  const float R = bgr[2] / 255.f, G = bgr[1] / 255.f, B = bgr[0] / 255.f;
  const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
  const float I = 0.596f * R - 0.274f * G - 0.322f * B;
  float Q = 0.212f * R - 0.523f * G + 0.311f * B;
  Q = fminf(0.5226f, fmaxf(-0.5226f, Q + t * 0.05226f));
  const float c[3] = {Y - 1.105f * I + 1.702f * Q, Y - 0.272f * I - 0.647f * Q, Y + 0.956f * I + 0.621f * Q};
  const float filter[3] = {0.f, 0.54f, 0.93f};
  for (int k = 0; k < 3; ++k) {
    const float soft = c[k] < 0.5f ? 2.f * c[k] * filter[k] : 1.f - 2.f * (1.f - c[k]) * (1.f - filter[k]);
    out[k] = (c[k] * (1.f - w) + soft * w) * 255.f + 0.5f;
  }
}

// s in -1..1. False when the pixel is grey (to be copied unchanged).
ZUV_IP_FN bool saturation(const float bgr[3], float s, float out[3]) {
  const float mx = fmaxf(bgr[0], fmaxf(bgr[1], bgr[2])), mn = fminf(bgr[0], fminf(bgr[1], bgr[2]));
  const float delta = (mx - mn) / 255.f;
  if (delta == 0.f) return false;
  const float l2 = (mx + mn) / 255.f;
  const float mid = l2 / 2.f * 255.f;
  if (s >= 0.f) {
    const float S = l2 / 2.f < 0.5f ? delta / l2 : delta / (2.f - l2);
    float alpha = S + s >= 1.f ? S : 1.f - s;
    alpha = 1.f / alpha - 1.f;
    for (int k = 0; k < 3; ++k) out[k] = bgr[k] + (bgr[k] - mid) * alpha;
  } else {
    for (int k = 0; k < 3; ++k) out[k] = mid + (bgr[k] - mid) * (1.f + s);
  }
  return true;
}

// A column or row index mirrored into 0..n-1 without repeating the edge.
ZUV_IP_FN int mirror(int i, int n) {
  if (i < 0) i = -i;
  if (i >= n) i = 2 * n - 2 - i;
  return i;
}

// Clarity's bounded blend: truncated, at most the local maximum, at least a
// third of the local minimum less the threshold.
ZUV_IP_FN int clarity(int v, int blurred, int maximum, int minimum, float amount, int threshold, int maxValue) {
  int t = static_cast<int>(amount * static_cast<float>(v) + (1.f - amount) * static_cast<float>(blurred));
  t = t < maximum ? t : maximum;
  const int floor = minimum / 3 - threshold;
  t = t > floor ? t : floor;
  return t < 0 ? 0 : t > maxValue ? maxValue : t;
}

// Unsharp mask of one channel where the greys differ by more than the
// threshold (the caller tests that): the sharpened value, weighted less on
// bright pixels.
template <class Cvt>
ZUV_IP_FN float unsharp(float v, float blurred, float grey, float amount) {
  const float sharp = static_cast<float>(toLevel<Cvt>((1.f + amount) * v - amount * blurred, 255));
  const float w = grey / 255.f;
  return sharp * (1.f - w) + v * w;
}

}  // namespace rules
}  // namespace imageProc
}  // namespace zuv
