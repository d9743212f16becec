#pragma once

// The per-sample white balance, shared by the host bands and the CUDA
// kernels. Single precision; on the device the division is the fast
// approximate one and the inverse's product a fused multiply-add.

#include <cstdint>

#ifdef __CUDACC__
#define ZUV_WB_FN __host__ __device__ __forceinline__
#else
#include <cmath>
#define ZUV_WB_FN inline
#endif

namespace zuv {
namespace isp {
namespace wb_math {

// The neutral index of site (row, col): 0 red, 1 green, 2 blue (a second
// green code counts as green).
ZUV_WB_FN int NeutralIndex(int row, int col, uint32_t filter) {
  const int c = static_cast<int>((filter >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3);
  return c == 3 ? 1 : c;
}

// Truncation into a sample; t is already limited from above by the caller's
// level, the clamp only keeps odd levels (negative, above 16 bits) defined.
ZUV_WB_FN uint16_t ToSample(float t) {
  t = fmaxf(0.f, fminf(65535.f, t));
  return static_cast<uint16_t>(t);
}

ZUV_WB_FN uint16_t Balance(uint16_t v, float black, float white, float neutral) {
#ifdef __CUDA_ARCH__
  const float t = __fdividef(static_cast<float>(v) - black, neutral) + 0.5f;
#else
  const float t = (static_cast<float>(v) - black) / neutral + 0.5f;
#endif
  if (t < 0.f) return 0;
  return ToSample(fminf(white - black, t));
}

ZUV_WB_FN uint16_t Unbalance(uint16_t v, float black, float white, float neutral) {
  const float t = fmaf(static_cast<float>(v), neutral, 0.5f) + black;
  if (t < black) return ToSample(black);
  return ToSample(fminf(white, t));
}

}  // namespace wb_math
}  // namespace isp
}  // namespace zuv
