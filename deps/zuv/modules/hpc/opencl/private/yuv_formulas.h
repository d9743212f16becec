#pragma once

// BT.601 conversions in single precision, written term for term like the
// OpenCL kernels so that the CPU results match them exactly. Samples are
// truncated toward zero, then saturated to [0, max].

namespace zuv {
namespace yuv {

inline int TruncSat(float value, int max) {
  if (!(value > 0.0f)) return 0;
  if (value >= float(max)) return max;
  return static_cast<int>(value);
}

// Limited (video) range, 8-bit.
inline int LimitedY(float r, float g, float b) {
  return TruncSat(0.256999969f * r + 0.50399971f * g + 0.09799957f * b + 16.5f, 255);
}
inline int LimitedU(float r, float g, float b) {
  return TruncSat(-0.1479988098f * r - 0.2909994125f * g + 0.438999176f * b + 128.5f, 255);
}
inline int LimitedV(float r, float g, float b) {
  return TruncSat(0.438999176f * r - 0.3679990768f * g - 0.0709991455f * b + 128.5f, 255);
}
// out: b, g, r.
inline void LimitedToBgr(int y, int u, int v, int* out) {
  const float luma = float(y > 16 ? y - 16 : 0) * 1.163999557f;
  const float cu = float(u - 128);
  const float cv = float(v - 128);
  out[2] = TruncSat(luma + 1.5959997177f * cv + 0.5f, 255);
  out[1] = TruncSat(luma - 0.812999725f * cv - 0.390999794f * cu + 0.5f, 255);
  out[0] = TruncSat(luma + 2.017999649f * cu + 0.5f, 255);
}

// Full (JPEG) range; center 128 and max 255 for 8-bit, 512 and 1023 for 10-bit.
inline int FullY(float r, float g, float b, int max) {
  return TruncSat(0.299f * r + 0.587f * g + 0.114f * b + 0.5f, max);
}
inline int FullU(float r, float g, float b, int center, int max) {
  return TruncSat(-0.16874f * r - 0.33126f * g + 0.5f * b + (float(center) + 0.5f), max);
}
inline int FullV(float r, float g, float b, int center, int max) {
  return TruncSat(0.5f * r - 0.41869f * g - 0.08131f * b + (float(center) + 0.5f), max);
}
inline void FullToBgr(int y, int u, int v, int center, int max, int* out) {
  const float luma = float(y);
  const float cu = float(u - center);
  const float cv = float(v - center);
  out[2] = TruncSat(luma + 1.402f * cv + 0.5f, max);
  out[1] = TruncSat(luma - 0.34414f * cu - 0.71414f * cv + 0.5f, max);
  out[0] = TruncSat(luma + 1.772f * cu + 0.5f, max);
}

}  // namespace yuv
}  // namespace zuv
