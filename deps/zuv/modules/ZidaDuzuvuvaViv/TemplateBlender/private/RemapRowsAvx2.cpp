#include "ZidaDuzuvuvaViv/TemplateBlender/private/RemapRowsAvx2.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "platform/cpu_paths.h"

namespace kor {
namespace detail {

namespace {

std::atomic<bool> g_avx2Allowed{true};

// The clamp rule of one axis, eight lanes, as clampLanes takes it: min(v,
// size - 1), then max(v, 0), then a non-number to 0, in std::min and
// std::max's operand order.
__attribute__((target("avx2"), always_inline)) inline __m256 clampLanes8(__m256 v, __m256 last) {
  v = _mm256_min_ps(last, v);
  v = _mm256_max_ps(_mm256_setzero_ps(), v);
  return _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ), v);
}

// The x (Member 0) or the y (1) of eight positions, in order.
template <int Member>
__attribute__((target("avx2"), always_inline)) inline __m256 members8(const cv::Vec2f* pos) {
  const __m256 lo = _mm256_loadu_ps(&pos[0][0]), hi = _mm256_loadu_ps(&pos[4][0]);
  // Per 128-bit half: positions 0, 1, 4, 5 | 2, 3, 6, 7; the middle pairs
  // then swap halves.
  const __m256 m = _mm256_shuffle_ps(lo, hi, Member == 0 ? _MM_SHUFFLE(2, 0, 2, 0) : _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(m), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight lanes of the pixel at byte offset `at` and the one after it (the
// low two bytes of a 32-bit read), read in the lanes where `lanes` is set.
struct PixelPair {
  __m256 first, second;
};

__attribute__((target("avx2"), always_inline)) inline PixelPair pixelPair(const int* base, __m256i at, __m256i lanes) {
  const __m256i firstByte = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1,
                                             -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
  const __m256i secondByte = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1,
                                              -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
  const __m256i words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, lanes, 1);
  return {_mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, firstByte)),
          _mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, secondByte))};
}

// The bilinear mix of sampling::mix: (p01 w01 + p00 w00) + p10 w10, then
// + p11 w11, with the weights of sampling::weights(a, b).
__attribute__((target("avx2"), always_inline)) inline __m256 mix8(__m256 p00, __m256 p01, __m256 p10, __m256 p11,
                                                                  __m256 a, __m256 b) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 ab = _mm256_mul_ps(a, b);
  const __m256 w01 = _mm256_sub_ps(b, ab), w10 = _mm256_sub_ps(a, ab);
  const __m256 w11 = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(one, a), b), ab);
  return _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p01, w01), _mm256_mul_ps(p00, ab)), _mm256_mul_ps(p10, w10)),
      _mm256_mul_ps(p11, w11));
}

// Whether an image's byte offsets fit the gathers' 32-bit lanes.
bool gathers(const cv::Mat& src) {
  return !src.empty() && static_cast<size_t>(src.rows) * src.step[0] <= static_cast<size_t>(INT_MAX);
}

// sampleRowU8ClampPlain eight lanes at a time: the lanes it hands to the
// point sampler (a cell on the last column; here also one whose four-byte
// reads would pass the image's last byte) are handed to it here.
template <int Index>
__attribute__((target("avx2"))) void sampleRowU8Clamp8(const cv::Mat& src, const cv::Vec2f* pos,
                                                       const uint8_t* mask, uint8_t* out, int n) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), top = _mm256_set1_ps(255.0f);
  const __m256 sizeX = _mm256_set1_ps(static_cast<float>(src.cols));
  const __m256 sizeY = _mm256_set1_ps(static_cast<float>(src.rows));
  const __m256 lastX = _mm256_set1_ps(static_cast<float>(src.cols - 1));
  const __m256 lastY = _mm256_set1_ps(static_cast<float>(src.rows - 1));
  const __m256i lastCol = _mm256_set1_epi32(src.cols - 1), lastRow = _mm256_set1_epi32(src.rows - 1);
  const __m256i step = _mm256_set1_epi32(static_cast<int32_t>(src.step[0]));
  // Each lane reads four bytes from its cell's top-left pixel on, in both
  // of the cell's rows; the last offset such a read may start at.
  const size_t bytes = static_cast<size_t>(src.rows - 1) * src.step[0] + static_cast<size_t>(src.cols);
  const __m256i lastRead = _mm256_set1_epi32(static_cast<int32_t>(bytes) - 4);
  const int* base = reinterpret_cast<const int*>(src.data);
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 x = members8<0>(pos + j), y = members8<1>(pos + j);
    // The lanes to write: a position other than (0, 0), its mask byte set.
    __m256i keep =
        _mm256_castps_si256(_mm256_or_ps(_mm256_cmp_ps(x, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(y, zero, _CMP_NEQ_UQ)));
    if (mask) {
      const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + j)));
      keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(m, _mm256_setzero_si256()), keep);
    }
    const int kept = _mm256_movemask_ps(_mm256_castsi256_ps(keep));
    if (kept == 0) continue;
    if (Index == 4) {
      x = _mm256_mul_ps(x, sizeX);
      y = _mm256_mul_ps(y, sizeY);
    }
    x = clampLanes8(x, lastX);
    y = clampLanes8(y, lastY);
    const __m256i x0 = _mm256_cvttps_epi32(x), y0 = _mm256_cvttps_epi32(y);
    // The cell's rows y0 and y1 = min(y0 + 1, rows - 1) as byte offsets.
    const __m256i at0 = _mm256_add_epi32(_mm256_mullo_epi32(y0, step), x0);
    const __m256i at1 = _mm256_add_epi32(at0, _mm256_and_si256(_mm256_cmpgt_epi32(lastRow, y0), step));
    const __m256i edge = _mm256_or_si256(_mm256_cmpeq_epi32(x0, lastCol), _mm256_cmpgt_epi32(at1, lastRead));
    const __m256i lanes = _mm256_andnot_si256(edge, keep);
    const int vector = _mm256_movemask_ps(_mm256_castsi256_ps(lanes));
    if (vector != 0) {
      const PixelPair upper = pixelPair(base, at0, lanes), lower = pixelPair(base, at1, lanes);
      const __m256 a = _mm256_sub_ps(one, _mm256_sub_ps(x, _mm256_cvtepi32_ps(x0)));
      const __m256 b = _mm256_sub_ps(one, _mm256_sub_ps(y, _mm256_cvtepi32_ps(y0)));
      __m256 v = mix8(upper.first, upper.second, lower.first, lower.second, a, b);
      // storeElement: v > 0 ? v : 0, then below 255 or 255, truncated
      v = _mm256_min_ps(_mm256_max_ps(v, zero), top);
      const __m256i v32 = _mm256_cvttps_epi32(v);
      const __m128i v16 = _mm_packs_epi32(_mm256_castsi256_si128(v32), _mm256_extracti128_si256(v32, 1));
      const __m128i v8 = _mm_packus_epi16(v16, v16);
      if (vector == 0xff) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), v8);
      } else {
        const uint64_t all = static_cast<uint64_t>(_mm_cvtsi128_si64(v8));
        for (int k = 0; k < 8; ++k)
          if (vector & (1 << k)) out[j + k] = static_cast<uint8_t>(all >> (8 * k));
      }
    }
    for (int plain = kept & ~vector; plain != 0; plain &= plain - 1) {
      const int k = j + __builtin_ctz(static_cast<unsigned>(plain));
      sampling::sampleAt<PixU8, Index>(src, pos[k], *reinterpret_cast<PixU8*>(out + k), 1);
    }
  }
  if (j < n) sampleRowU8ClampPlain<Index>(src, pos + j, mask ? mask + j : nullptr, out + j, n - j);
}

// Four positions of map rows r0 and r1 through a window of four columns.
__attribute__((target("avx2"), always_inline)) inline __m256 windowPositions(const float* r0, const float* r1,
                                                                             const MapWindow& w, __m256 b) {
  const __m256i pick0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.pick0));
  const __m256i pick1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.pick1));
  const __m256 upper = _mm256_loadu_ps(r0 + 2 * w.first), lower = _mm256_loadu_ps(r1 + 2 * w.first);
  return mix8(_mm256_permutevar8x32_ps(upper, pick0), _mm256_permutevar8x32_ps(upper, pick1),
              _mm256_permutevar8x32_ps(lower, pick0), _mm256_permutevar8x32_ps(lower, pick1),
              _mm256_loadu_ps(w.weight), b);
}

}  // namespace

bool remapRowsAvx2() { return platform::CpuAvx2Path() && g_avx2Allowed.load(std::memory_order_relaxed); }

void allowRemapRowsAvx2(bool allowed) { g_avx2Allowed.store(allowed, std::memory_order_relaxed); }

__attribute__((target("avx2"))) void resampleMapRowAvx2(const cv::Mat& map, const MapTaps& taps, int i, int j0,
                                                        int n, cv::Vec2f* out) {
  const MapTap ty = taps.rows[static_cast<size_t>(i)];
  const float* r0 = map.ptr<float>(ty.i0);
  const float* r1 = map.ptr<float>(ty.i1);
  const __m256 b = _mm256_set1_ps(ty.w);
  // Up to the first whole group of four columns, then group by group.
  int k = std::min(n, (4 - j0 % 4) % 4);
  if (k > 0) resampleMapRowPlain(map, taps, i, j0, k, out);
  for (; k + 4 <= n; k += 4) {
    const MapWindow& w = taps.windows[static_cast<size_t>((j0 + k) / 4)];
    if (w.first < 0) {
      resampleMapRowPlain(map, taps, i, j0 + k, 4, out + k);
    } else {
      _mm256_storeu_ps(&out[k][0], windowPositions(r0, r1, w, b));
    }
  }
  if (k < n) resampleMapRowPlain(map, taps, i, j0 + k, n - k, out + k);
}

void sampleRowU8ClampAvx2(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, uint8_t* out, int n,
                          bool normalised) {
  if (!gathers(src)) {
    if (normalised) {
      sampleRowU8ClampPlain<4>(src, pos, mask, out, n);
    } else {
      sampleRowU8ClampPlain<0>(src, pos, mask, out, n);
    }
  } else if (normalised) {
    sampleRowU8Clamp8<4>(src, pos, mask, out, n);
  } else {
    sampleRowU8Clamp8<0>(src, pos, mask, out, n);
  }
}

}  // namespace detail
}  // namespace kor
