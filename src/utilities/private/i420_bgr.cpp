#include "utilities/private/i420_bgr.h"

#include <immintrin.h>

#include <cstddef>

#include "platform/cpu_paths.h"

namespace atelier {
namespace util {
namespace {

// BT.601 limited range with 6 fractional bits. The vector form scales
// each term with a rounding high multiply (mulhrs: (a c + 2^14) >> 15):
// luma as ((Y - 16) << 7, 1.164383 * 2^14), chroma as ((C - 128) << 8,
// k * 2^13); sums saturate only past 0 or 255.
constexpr int kY = 19077, kUB = 16525, kUG = 3209, kVG = 6660, kVR = 13075;

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int Luma(int y) { return ((y - 16) * kY + 128) >> 8; }
inline int Chroma(int c, int k) { return (c * k + 64) >> 7; }

void RowTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int from, int width) {
  for (int x = from; x < width; ++x) {
    const int yy = Luma(y[x]) + 32;
    const int uu = u[x >> 1] - 128, vv = v[x >> 1] - 128;
    out[3 * x] = Clamp((yy + Chroma(uu, kUB)) >> 6);
    out[3 * x + 1] = Clamp((yy - Chroma(uu, kUG) - Chroma(vv, kVG)) >> 6);
    out[3 * x + 2] = Clamp((yy + Chroma(vv, kVR)) >> 6);
  }
}

// Byte i of the three 16-byte pieces of 16 interleaved pixels comes from
// pixel (16 k + i) / 3 of channel (16 k + i) % 3.
// (-128 clears the byte.) The same in both 128-bit lanes.
struct Masks {
  alignas(32) int8_t bytes[3][3][32];  // [piece][channel]
  Masks() {
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) {
          const int j = 16 * k + i;
          bytes[k][c][i] = bytes[k][c][i + 16] = j % 3 == c ? static_cast<int8_t>(j / 3) : int8_t(-128);
        }
      }
    }
  }
};

// The chroma terms of 16 pixels: blue, green (subtracted) and red.
struct ChromaTerms {
  __m256i b, g, r;
};

__attribute__((target("avx2"), always_inline)) inline ChromaTerms Terms16(__m128i u8, __m128i v8) {
  const __m256i uu = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), _mm256_set1_epi16(128)), 8);
  const __m256i vv = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), _mm256_set1_epi16(128)), 8);
  return {_mm256_mulhrs_epi16(uu, _mm256_set1_epi16(kUB)),
          _mm256_add_epi16(_mm256_mulhrs_epi16(uu, _mm256_set1_epi16(kUG)),
                           _mm256_mulhrs_epi16(vv, _mm256_set1_epi16(kVG))),
          _mm256_mulhrs_epi16(vv, _mm256_set1_epi16(kVR))};
}

__attribute__((target("avx2"), always_inline)) inline __m256i Luma16(__m128i y8) {
  const __m256i y = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(y8), _mm256_set1_epi16(16)), 7);
  return _mm256_add_epi16(_mm256_mulhrs_epi16(y, _mm256_set1_epi16(kY)), _mm256_set1_epi16(32));
}

// Bytes of pixels 0..15 (a) and 16..31 (b) in order: the pack leaves
// 0..7, 16..23, 8..15, 24..31 and the permute sorts the quarters.
__attribute__((target("avx2"), always_inline)) inline __m256i Pack32(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srai_epi16(a, 6), _mm256_srai_epi16(b, 6)), 0xD8);
}

// 32 pixels of one row from their luma and the chroma terms of both halves,
// stored as 96 bytes of B, G, R.
__attribute__((target("avx2"), always_inline)) inline void Store32(const uint8_t* y, const ChromaTerms& lo,
                                                                   const ChromaTerms& hi, const __m256i (&mask)[3][3],
                                                                   uint8_t* o) {
  const __m256i y0 = Luma16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
  const __m256i y1 = Luma16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16)));
  // Saturating sums: whatever saturates lies past 0 or 255 anyway.
  const __m256i b = Pack32(_mm256_adds_epi16(y0, lo.b), _mm256_adds_epi16(y1, hi.b));
  const __m256i g = Pack32(_mm256_subs_epi16(y0, lo.g), _mm256_subs_epi16(y1, hi.g));
  const __m256i r = Pack32(_mm256_adds_epi16(y0, lo.r), _mm256_adds_epi16(y1, hi.r));
  for (int k = 0; k < 3; ++k) {
    const __m256i piece = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(b, mask[k][0]), _mm256_shuffle_epi8(g, mask[k][1])),
        _mm256_shuffle_epi8(r, mask[k][2]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), _mm256_castsi256_si128(piece));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48 + 16 * k), _mm256_extracti128_si256(piece, 1));
  }
}

// One or two rows over the same chroma row.
__attribute__((target("avx2"))) void RowsAvx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                              const uint8_t* v, uint8_t* out0, uint8_t* out1, int width,
                                              const Masks& masks) {
  __m256i mask[3][3];
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) mask[k][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.bytes[k][c]));
  }
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
    const ChromaTerms lo = Terms16(_mm_unpacklo_epi8(u8, u8), _mm_unpacklo_epi8(v8, v8));
    const ChromaTerms hi = Terms16(_mm_unpackhi_epi8(u8, u8), _mm_unpackhi_epi8(v8, v8));
    Store32(y0 + x, lo, hi, mask, out0 + 3 * x);
    if (y1) Store32(y1 + x, lo, hi, mask, out1 + 3 * x);
  }
  RowTail(y0, u, v, out0, x, width);
  if (y1) RowTail(y1, u, v, out1, x, width);
}

}  // namespace

void I420ToBgrPlain(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
                    uint8_t* bgr, int bgr_stride, int width, int height) {
  for (int j = 0; j < height; ++j) {
    RowTail(y + j * static_cast<std::ptrdiff_t>(y_stride), u + (j >> 1) * static_cast<std::ptrdiff_t>(u_stride),
            v + (j >> 1) * static_cast<std::ptrdiff_t>(v_stride), bgr + j * static_cast<std::ptrdiff_t>(bgr_stride), 0,
            width);
  }
}

void I420ToBgr(const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
               uint8_t* bgr, int bgr_stride, int width, int height) {
  if (!kor::platform::CpuAvx2Path()) {
    I420ToBgrPlain(y, y_stride, u, u_stride, v, v_stride, bgr, bgr_stride, width, height);
    return;
  }
  static const Masks masks;
  for (int j = 0; j < height; j += 2) {
    const bool pair = j + 1 < height;
    const std::ptrdiff_t c = (j >> 1) * static_cast<std::ptrdiff_t>(u_stride);
    const std::ptrdiff_t cv = (j >> 1) * static_cast<std::ptrdiff_t>(v_stride);
    RowsAvx2(y + j * static_cast<std::ptrdiff_t>(y_stride), pair ? y + (j + 1) * static_cast<std::ptrdiff_t>(y_stride) : nullptr,
             u + c, v + cv, bgr + j * static_cast<std::ptrdiff_t>(bgr_stride),
             pair ? bgr + (j + 1) * static_cast<std::ptrdiff_t>(bgr_stride) : nullptr, width, masks);
  }
}

}  // namespace util
}  // namespace atelier
