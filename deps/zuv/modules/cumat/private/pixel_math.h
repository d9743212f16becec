#pragma once

// Per-pixel arithmetic of the CUDA kernels. Everything here compiles for the
// device and for the host, so the kernels' sums can be checked on the CPU.

#include <math.h>
#include <stdint.h>

#if defined(__CUDACC__)
#define ZUV_HD __host__ __device__ __forceinline__
#else
#define ZUV_HD inline
#endif

namespace zuv {
namespace px {

ZUV_HD int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
ZUV_HD uint8_t SatU8(int v) { return static_cast<uint8_t>(ClampInt(v, 0, 255)); }
ZUV_HD uint16_t SatU16(int v) { return static_cast<uint16_t>(ClampInt(v, 0, 65535)); }
// 10-bit samples in 16-bit words.
ZUV_HD uint16_t SatU10(int v) { return static_cast<uint16_t>(ClampInt(v, 0, 1023)); }

ZUV_HD const uint8_t* RowAt(const void* base, long long pitch, int y) {
  return static_cast<const uint8_t*>(base) + static_cast<long long>(y) * pitch;
}
ZUV_HD uint8_t* RowAt(void* base, long long pitch, int y) {
  return static_cast<uint8_t*>(base) + static_cast<long long>(y) * pitch;
}

// ---- BGR <-> YUV, fixed point with 20 fractional bits ------------------------

ZUV_HD int YLimited(int r, int g, int b) { return (269484 * r + 528482 * g + 102760 * b + 17301504) >> 20; }
ZUV_HD int ULimited(int r, int g, int b) { return (-155188 * r - 305135 * g + 460324 * b + 134742016) >> 20; }
ZUV_HD int VLimited(int r, int g, int b) { return (460324 * r - 385875 * g - 74448 * b + 134742016) >> 20; }

// `chromaOffset` is (C + 0.5) · 2^20: 134742016 for 8-bit, 537395200 for 10-bit.
ZUV_HD int YFull(int r, int g, int b) { return (313524 * r + 615514 * g + 119538 * b + 524288) >> 20; }
ZUV_HD int UFull(int r, int g, int b, int chromaOffset) {
  return (-176937 * r - 347351 * g + 524288 * b + chromaOffset) >> 20;
}
ZUV_HD int VFull(int r, int g, int b, int chromaOffset) {
  return (524288 * r - 439028 * g - 85260 * b + chromaOffset) >> 20;
}

struct Bgr {
  int b, g, r;
};

ZUV_HD Bgr DecodeLimited(int y, int u, int v) {
  const int yy = (y - 16 > 0 ? y - 16 : 0) * 1220542;
  Bgr out;
  out.r = (yy + 1673527 * (v - 128) + 524288) >> 20;
  out.g = (yy - 852492 * (v - 128) - 409993 * (u - 128) + 524288) >> 20;
  out.b = (yy + 2116026 * (u - 128) + 524288) >> 20;
  return out;
}

// `center` is 128 for 8-bit, 512 for 10-bit samples.
ZUV_HD Bgr DecodeFull(int y, int u, int v, int center) {
  const int base = y * 1048576 + 524288;
  Bgr out;
  out.r = (base + 1470104 * (v - center)) >> 20;
  out.g = (base - 360857 * (u - center) - 748830 * (v - center)) >> 20;
  out.b = (base + 1858076 * (u - center)) >> 20;
  return out;
}

// Saturation to the sample range: 8-bit bytes, or 10-bit samples in 16-bit
// words (the only wide samples the conversions carry).
template <typename T>
ZUV_HD T SatSample(int v) {
  return sizeof(T) == 1 ? static_cast<T>(SatU8(v)) : static_cast<T>(SatU10(v));
}

// The 2 × 2 block whose bottom-right pixel is (x, y) (both odd): four luma
// samples, and the chroma pair of the block's top-left pixel. `bgr` rows
// are `bgrStep` bytes apart with three samples of type T per pixel; plane
// line sizes count samples. `chromaOffset` as for UFull (full range only).
template <bool kFull, typename T>
ZUV_HD void EncodeBlock(const void* bgr, long long bgrStep, T* yPlane, long long yLine, int x, int y, int chromaOffset,
                        T* u, T* v) {
  for (int j = y - 1; j <= y; ++j) {
    const T* row = reinterpret_cast<const T*>(RowAt(bgr, bgrStep, j));
    for (int i = x - 1; i <= x; ++i) {
      const int b = row[3 * i], g = row[3 * i + 1], r = row[3 * i + 2];
      yPlane[j * yLine + i] = SatSample<T>(kFull ? YFull(r, g, b) : YLimited(r, g, b));
    }
  }
  const T* p = reinterpret_cast<const T*>(RowAt(bgr, bgrStep, y - 1)) + 3 * (x - 1);
  const int b = p[0], g = p[1], r = p[2];
  *u = SatSample<T>(kFull ? UFull(r, g, b, chromaOffset) : ULimited(r, g, b));
  *v = SatSample<T>(kFull ? VFull(r, g, b, chromaOffset) : VLimited(r, g, b));
}

// NV12 block: the chroma pair goes to ((y − 1) / 2) · L + (x − 1) of the UV plane.
template <bool kFull, typename T>
ZUV_HD void EncodeBlockNV12(const void* bgr, long long bgrStep, T* yPlane, T* uv, int lineSize, int x, int y,
                            int chromaOffset) {
  T* pair = uv + static_cast<long long>((y - 1) / 2) * lineSize + (x - 1);
  EncodeBlock<kFull, T>(bgr, bgrStep, yPlane, lineSize, x, y, chromaOffset, pair, pair + 1);
}

// Planar block: U and V at ((y − 1) / 2, (x − 1) / 2) of their planes; the
// plane steps count bytes.
template <bool kFull, typename T>
ZUV_HD void EncodeBlockPlanar(const void* bgr, long long bgrStep, void* yPlane, long long yStep, void* uPlane,
                              long long uStep, void* vPlane, long long vStep, int x, int y, int chromaOffset) {
  T* yRow0 = static_cast<T*>(yPlane);
  T* u = reinterpret_cast<T*>(RowAt(uPlane, uStep, (y - 1) / 2)) + (x - 1) / 2;
  T* v = reinterpret_cast<T*>(RowAt(vPlane, vStep, (y - 1) / 2)) + (x - 1) / 2;
  EncodeBlock<kFull, T>(bgr, bgrStep, yRow0, yStep / static_cast<long long>(sizeof(T)), x, y, chromaOffset, u, v);
}

// Decoding of pixel (x, y): its own luma and its 2 × 2 block's chroma, no
// interpolation. NV12: the pair at (y / 2) · L + 2 · (x / 2) of the UV
// plane, line size L in samples. `center` as for DecodeFull (full range).
template <bool kFull, typename T>
ZUV_HD Bgr DecodeNV12(const T* yPlane, const T* uv, long long lineSize, int x, int y, int center) {
  const T* pair = uv + (y / 2) * lineSize + 2 * (x / 2);
  const int luma = yPlane[y * lineSize + x];
  return kFull ? DecodeFull(luma, pair[0], pair[1], center) : DecodeLimited(luma, pair[0], pair[1]);
}

// Planar: U and V at (y / 2, x / 2) of their planes; the steps count bytes.
template <bool kFull, typename T>
ZUV_HD Bgr DecodePlanar(const void* yPlane, long long yStep, const void* uPlane, long long uStep, const void* vPlane,
                        long long vStep, int x, int y, int center) {
  const int luma = reinterpret_cast<const T*>(RowAt(yPlane, yStep, y))[x];
  const int u = reinterpret_cast<const T*>(RowAt(uPlane, uStep, y / 2))[x / 2];
  const int v = reinterpret_cast<const T*>(RowAt(vPlane, vStep, y / 2))[x / 2];
  return kFull ? DecodeFull(luma, u, v, center) : DecodeLimited(luma, u, v);
}

// ---- Channel copy and grey -------------------------------------------------------

// Pixel x of one row: the source channel s into the destination channel d;
// no other element of the destination changes.
template <typename T>
ZUV_HD void CopyChannelAt(const T* srcRow, int srcChannels, int s, T* dstRow, int dstChannels, int d, int x) {
  dstRow[x * dstChannels + d] = srcRow[x * srcChannels + s];
}

// Grey of a three-channel pixel: the weights of channels 0, 1, 2.
template <typename T>
ZUV_HD float GrayOf(const T* pixel, const float weights[3]) {
  return weights[0] * static_cast<float>(pixel[0]) + weights[1] * static_cast<float>(pixel[1]) +
         weights[2] * static_cast<float>(pixel[2]);
}

// ---- Depth conversion ---------------------------------------------------------

// Rounding modes of the float-to-integer conversions.
enum RoundMode : int { kRoundNearestEven = 0, kRoundHalfAwayFromZero = 1, kRoundTowardZero = 2 };

ZUV_HD float RoundFloat(float v, int mode) {
  if (mode == kRoundHalfAwayFromZero) return roundf(v);
  if (mode == kRoundTowardZero) return truncf(v);
  return rintf(v);
}

// Float to an integer range [lo, hi]; NaN gives 0.
ZUV_HD int FloatToRange(float v, int mode, int lo, int hi) {
  if (!(v == v)) return 0;
  const float r = RoundFloat(v, mode);
  if (r <= static_cast<float>(lo)) return lo;
  if (r >= static_cast<float>(hi)) return hi;
  return static_cast<int>(r);
}

// ---- Arithmetic -----------------------------------------------------------------

enum ArithOp : int { kAdd = 0, kSub = 1, kMul = 2 };

// NPP operand order: subtraction gives b − a.
ZUV_HD long long ArithInt(int op, long long a, long long b) {
  return op == kAdd ? a + b : (op == kSub ? b - a : a * b);
}
ZUV_HD float ArithFloat(int op, float a, float b) { return op == kAdd ? a + b : (op == kSub ? b - a : a * b); }

// Integer result scaled by 2^-scale, rounded half to even, saturated to [0, hi].
ZUV_HD int ScaleInt(long long v, int scale, int hi) {
  if (scale > 0) {
    const long long div = 1LL << (scale > 40 ? 40 : scale);
    long long q = v / div;
    long long rem = v - q * div;
    if (rem < 0) {
      rem += div;
      q -= 1;
    }
    if (rem * 2 > div || (rem * 2 == div && (q & 1))) q += 1;
    v = q;
  } else if (scale < 0) {
    const int shift = -scale > 40 ? 40 : -scale;
    v = v * (1LL << shift);
  }
  if (v < 0) return 0;
  if (v > hi) return hi;
  return static_cast<int>(v);
}

// ---- Separable Gaussian taps -----------------------------------------------------

// Stores a blurred sum: floats unchanged; unsigned types truncated toward
// zero (negatives give 0) and cut to their low bits.
template <typename T>
ZUV_HD T StoreTruncated(float sum) {
  uint32_t u;
  if (!(sum > 0.0f)) {
    u = 0;
  } else if (sum >= 4294967040.0f) {
    u = 0xFFFFFFFFu;
  } else {
    u = static_cast<uint32_t>(sum);
  }
  return static_cast<T>(u);
}
template <>
ZUV_HD float StoreTruncated<float>(float sum) {
  return sum;
}

// Sum along x for channel c of pixel x of one row of `cn` interleaved channels.
template <typename T>
ZUV_HD float GaussTapX(const T* row, int x, int cols, int cn, int c, const float* w, int n) {
  const int r = n / 2;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const int xx = ClampInt(x + i - r, 0, cols - 1);
    sum = fmaf(w[i], static_cast<float>(row[xx * cn + c]), sum);
  }
  return sum;
}

// Sum along y; `pitch` is the row distance in bytes.
template <typename T>
ZUV_HD float GaussTapY(const void* base, long long pitch, int x, int y, int rows, int cn, int c, const float* w, int n) {
  const int r = n / 2;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const int yy = ClampInt(y + i - r, 0, rows - 1);
    const T* row = reinterpret_cast<const T*>(RowAt(base, pitch, yy));
    sum = fmaf(w[i], static_cast<float>(row[x * cn + c]), sum);
  }
  return sum;
}

// ---- Fixed-mask Gaussian (square mask, replicated border) -----------------------

constexpr int kMaxMask = 15;
struct Mask {
  int n;
  float w[kMaxMask * kMaxMask];  // row-major n × n, sums to 1
};

// One channel of the output pixel (x, y) of a region that starts at
// (offX, offY) of a source of srcW × srcH pixels.
template <typename T>
ZUV_HD float MaskSum(const void* src, long long pitch, int srcW, int srcH, int offX, int offY, int x, int y, int cn,
                     int c, const Mask& mask) {
  const int r = mask.n / 2;
  float sum = 0.0f;
  for (int j = 0; j < mask.n; ++j) {
    const int yy = ClampInt(offY + y + j - r, 0, srcH - 1);
    const T* row = reinterpret_cast<const T*>(RowAt(src, pitch, yy));
    for (int i = 0; i < mask.n; ++i) {
      const int xx = ClampInt(offX + x + i - r, 0, srcW - 1);
      sum = fmaf(mask.w[j * mask.n + i], static_cast<float>(row[xx * cn + c]), sum);
    }
  }
  return sum;
}

// ---- Resampling ---------------------------------------------------------------------

enum Interpolation : int { kInterNN = 1, kInterLinear = 2, kInterSuper = 8, kInterLanczos = 16 };

struct Rect {
  int x, y, width, height;
};

template <typename T>
ZUV_HD float Fetch(const void* src, long long pitch, const Rect& roi, int x, int y, int cn, int c) {
  x = ClampInt(x, 0, roi.width - 1) + roi.x;
  y = ClampInt(y, 0, roi.height - 1) + roi.y;
  return static_cast<float>(reinterpret_cast<const T*>(RowAt(src, pitch, y))[x * cn + c]);
}

ZUV_HD float LanczosWeight(float t) {
  const float a = 3.0f;
  t = fabsf(t);
  if (t < 1e-6f) return 1.0f;
  if (t >= a) return 0.0f;
  const float pt = 3.14159265358979f * t;
  return a * sinf(pt) * sinf(pt / a) / (pt * pt);
}

// Channel c of destination pixel (dx, dy) of the destination region, with
// the source region `roi` (inside the source) scaled by sx = roi.width /
// dst width and sy likewise. Pixel centres map onto pixel centres.
template <typename T>
ZUV_HD float ResizeSample(const void* src, long long pitch, const Rect& roi, float sx, float sy, int dx, int dy, int cn,
                          int c, int mode) {
  const float fx = (dx + 0.5f) * sx - 0.5f;
  const float fy = (dy + 0.5f) * sy - 0.5f;
  if (mode == kInterNN) {
    const int x = static_cast<int>(floorf((dx + 0.5f) * sx));
    const int y = static_cast<int>(floorf((dy + 0.5f) * sy));
    return Fetch<T>(src, pitch, roi, x, y, cn, c);
  }
  if (mode == kInterLinear) {
    const int x0 = static_cast<int>(floorf(fx));
    const int y0 = static_cast<int>(floorf(fy));
    const float ax = fx - x0;
    const float ay = fy - y0;
    const float top = Fetch<T>(src, pitch, roi, x0, y0, cn, c) * (1.0f - ax) + Fetch<T>(src, pitch, roi, x0 + 1, y0, cn, c) * ax;
    const float bottom =
        Fetch<T>(src, pitch, roi, x0, y0 + 1, cn, c) * (1.0f - ax) + Fetch<T>(src, pitch, roi, x0 + 1, y0 + 1, cn, c) * ax;
    return top * (1.0f - ay) + bottom * ay;
  }
  if (mode == kInterLanczos) {
    const int x0 = static_cast<int>(floorf(fx));
    const int y0 = static_cast<int>(floorf(fy));
    float sum = 0.0f;
    float wsum = 0.0f;
    for (int j = -2; j <= 3; ++j) {
      const float wy = LanczosWeight(fy - (y0 + j));
      for (int i = -2; i <= 3; ++i) {
        const float w = wy * LanczosWeight(fx - (x0 + i));
        sum += w * Fetch<T>(src, pitch, roi, x0 + i, y0 + j, cn, c);
        wsum += w;
      }
    }
    return wsum != 0.0f ? sum / wsum : 0.0f;
  }
  // Super-sampling: the mean over the destination pixel's footprint, each
  // source pixel weighted by its covered area.
  const float x0 = dx * sx, x1 = (dx + 1) * sx;
  const float y0 = dy * sy, y1 = (dy + 1) * sy;
  float sum = 0.0f;
  float area = 0.0f;
  for (int y = static_cast<int>(floorf(y0)); y < static_cast<int>(ceilf(y1)); ++y) {
    const float hy = fminf(y1, y + 1.0f) - fmaxf(y0, static_cast<float>(y));
    if (hy <= 0.0f) continue;
    for (int x = static_cast<int>(floorf(x0)); x < static_cast<int>(ceilf(x1)); ++x) {
      const float hx = fminf(x1, x + 1.0f) - fmaxf(x0, static_cast<float>(x));
      if (hx <= 0.0f) continue;
      sum += hx * hy * Fetch<T>(src, pitch, roi, x, y, cn, c);
      area += hx * hy;
    }
  }
  return area > 0.0f ? sum / area : 0.0f;
}

}  // namespace px
}  // namespace zuv
