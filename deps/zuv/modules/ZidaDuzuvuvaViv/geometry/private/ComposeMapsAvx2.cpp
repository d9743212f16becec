#include "ZidaDuzuvuvaViv/geometry/private/ComposeMapsAvx2.h"

#include <immintrin.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "platform/cpu_paths.h"

namespace kor {
namespace detail {

namespace {

std::atomic<bool> g_avx2Allowed{true};

// The x (Member 0) or the y (1) of eight points, in order.
template <int Member>
__attribute__((target("avx2"), always_inline)) inline __m256 members8(const float* points) {
  const __m256 lo = _mm256_loadu_ps(points), hi = _mm256_loadu_ps(points + 8);
  // Per 128-bit half: points 0, 1, 4, 5 | 2, 3, 6, 7; the middle pairs then
  // swap halves.
  const __m256 m = _mm256_shuffle_ps(lo, hi, Member == 0 ? _MM_SHUFFLE(2, 0, 2, 0) : _MM_SHUFFLE(3, 1, 3, 1));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(m), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The (x, y) pairs of map2 at four point indices.
__attribute__((target("avx2"), always_inline)) inline __m256 pairs4(const double* map2, __m128i index) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
  return _mm256_castpd_ps(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), map2, index, all, 8));
}

// blend() of four points: ((w10 p10 + w00 p00) + w01 p01) + w11 p11, both
// members of each pair, the points' weights picked by `spread`.
__attribute__((target("avx2"), always_inline)) inline __m256 blend4(const double* pairs, __m256i spread, __m256 w00,
                                                                    __m256 w10, __m256 w01, __m256 w11, __m128i i00,
                                                                    __m128i i10, __m128i i01, __m128i i11) {
  return _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_permutevar8x32_ps(w10, spread), pairs4(pairs, i10)),
                                  _mm256_mul_ps(_mm256_permutevar8x32_ps(w00, spread), pairs4(pairs, i00))),
                    _mm256_mul_ps(_mm256_permutevar8x32_ps(w01, spread), pairs4(pairs, i01))),
      _mm256_mul_ps(_mm256_permutevar8x32_ps(w11, spread), pairs4(pairs, i11)));
}

}  // namespace

bool composeMapsAvx2() { return platform::CpuAvx2Path() && g_avx2Allowed.load(std::memory_order_relaxed); }

void allowComposeMapsAvx2(bool allowed) { g_avx2Allowed.store(allowed, std::memory_order_relaxed); }

__attribute__((target("avx2"))) size_t composeMapsAvx2(const float* map1, const float* map2, float* out, size_t n,
                                                       int map2Width, int map2Height) {
  // The gathers' point indices are 32-bit.
  if (static_cast<int64_t>(map2Width) * map2Height > INT_MAX) return 0;
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 w = _mm256_set1_ps(static_cast<float>(map2Width)), h = _mm256_set1_ps(static_cast<float>(map2Height));
  const __m256i lastX = _mm256_set1_epi32(map2Width - 1), lastY = _mm256_set1_epi32(map2Height - 1);
  const __m256i width = _mm256_set1_epi32(map2Width), step1 = _mm256_set1_epi32(1);
  // Each point's weights beside both members of its pair: points 0..3, 4..7.
  const __m256i spreadLow = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i spreadHigh = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  const double* pairs = reinterpret_cast<const double*>(map2);
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const float* p = map1 + 2 * k;
    const __m256 x = members8<0>(p), y = members8<1>(p);
    // Eight points inside map2 (where wrap() is the identity) take the
    // vector road; others the point sampler's, one at a time.
    const __m256 inside =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(x, w, _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, h, _CMP_LT_OQ)));
    if (_mm256_movemask_ps(inside) != 0xff) {
      for (size_t q = k; q < k + 8; ++q)
        sampleBilinearWrap(map2, map1[2 * q], map1[2 * q + 1], out + 2 * q, map2Width, map2Height, 2);
      continue;
    }
    const __m256i xi = _mm256_cvttps_epi32(x), yi = _mm256_cvttps_epi32(y);
    const __m256 r = _mm256_add_ps(_mm256_sub_ps(one, x), _mm256_cvtepi32_ps(xi));
    const __m256 t = _mm256_add_ps(_mm256_sub_ps(one, y), _mm256_cvtepi32_ps(yi));
    const __m256 w00 = _mm256_mul_ps(r, t);
    const __m256 w10 = _mm256_sub_ps(t, w00), w01 = _mm256_sub_ps(r, w00);
    const __m256 w11 = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(one, r), t), w00);
    // x1 = xi + 1, or 0 past the last column; the same for y1.
    const __m256i x1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(xi, lastX), _mm256_add_epi32(xi, step1));
    const __m256i y1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(yi, lastY), _mm256_add_epi32(yi, step1));
    const __m256i top = _mm256_mullo_epi32(yi, width), bottom = _mm256_mullo_epi32(y1, width);
    const __m256i i00 = _mm256_add_epi32(top, xi), i10 = _mm256_add_epi32(top, x1);
    const __m256i i01 = _mm256_add_epi32(bottom, xi), i11 = _mm256_add_epi32(bottom, x1);
    // Four points (two floats each) a vector, their weights side by side.
    _mm256_storeu_ps(out + 2 * k, blend4(pairs, spreadLow, w00, w10, w01, w11, _mm256_castsi256_si128(i00),
                                         _mm256_castsi256_si128(i10), _mm256_castsi256_si128(i01),
                                         _mm256_castsi256_si128(i11)));
    _mm256_storeu_ps(out + 2 * k + 8, blend4(pairs, spreadHigh, w00, w10, w01, w11, _mm256_extracti128_si256(i00, 1),
                                             _mm256_extracti128_si256(i10, 1), _mm256_extracti128_si256(i01, 1),
                                             _mm256_extracti128_si256(i11, 1)));
  }
  return k;
}

}  // namespace detail
}  // namespace kor
