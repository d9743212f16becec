#pragma once

// The row kernels of the remaps in BilinearSampler.h. A row is sampled from
// a row of positions (the map's own row, or the map resampled at the
// destination's columns); every kernel gives the bits the point samplers
// give, operation for operation, so the vector loops below are no other
// arithmetic than the plain ones, only four or two lanes at a time (SSE2,
// which every x86-64 processor has). The map's resampling and the 8-bit
// clamped rows also have AVX2 forms of eight lanes (RemapRowsAvx2.h), taken
// where the processor has AVX2, to the same bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/private/RemapRowsAvx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kor {
namespace detail {

// One axis of the map's own resampling at a destination column or row.
struct MapTap {
  int i0, i1;
  float w;  // weight of i0's side, 1 - the fraction past it
};

// Destination columns 4g .. 4g + 3 whose map columns (both of each) lie
// among four neighbouring ones, first .. first + 3: a vector loop reads
// those four positions of a map row at once and picks each column's two.
struct MapWindow {
  int32_t first;               // -1 when the columns lie farther apart (or wrap)
  int32_t pick0[8], pick1[8];  // per float of the four columns' positions, its float in the window: col0's, col1's
  float weight[8];             // each column's col0 weight, twice
};

// The map's own resampling when it is not of the destination's size: the
// point sampler with x wrapped and y clamped, at (j * sx, i * sy) for
// destination column j and row i; its per-axis parts are the same for a
// whole column and row, so they are found once.
struct MapTaps {
  std::vector<MapTap> cols, rows;
  std::vector<MapWindow> windows;  // of the destination's whole groups of four columns
};

inline MapTaps mapTapsFor(const cv::Mat& map, int rows, int cols) {
  MapTaps t;
  const float sx = static_cast<float>(map.cols) / static_cast<float>(cols);
  const float sy = static_cast<float>(map.rows) / static_cast<float>(rows);
  t.cols.resize(static_cast<size_t>(cols));
  t.rows.resize(static_cast<size_t>(rows));
  for (int j = 0; j < cols; ++j) {
    const sampling::Axis a = sampling::axis<true>(static_cast<float>(j) * sx, map.cols);
    t.cols[static_cast<size_t>(j)] = {a.i0, a.i1, sampling::firstWeight(a)};
  }
  t.windows.resize(static_cast<size_t>(cols / 4));
  for (size_t g = 0; g < t.windows.size(); ++g) {
    const MapTap* c = &t.cols[4 * g];
    int lo = c[0].i0, hi = c[0].i0;
    for (int q = 0; q < 4; ++q) {
      lo = std::min({lo, c[q].i0, c[q].i1});
      hi = std::max({hi, c[q].i0, c[q].i1});
    }
    // The window ends inside the map's row.
    const int first = std::min(lo, map.cols - 4);
    MapWindow& w = t.windows[g];
    w.first = first >= 0 && hi - first <= 3 ? first : -1;
    for (int q = 0; q < 4; ++q) {
      for (int m = 0; m < 2; ++m) {
        w.pick0[2 * q + m] = 2 * (c[q].i0 - first) + m;
        w.pick1[2 * q + m] = 2 * (c[q].i1 - first) + m;
        w.weight[2 * q + m] = c[q].w;
      }
    }
  }
  for (int i = 0; i < rows; ++i) {
    const sampling::Axis a = sampling::axis<false>(static_cast<float>(i) * sy, map.rows);
    t.rows[static_cast<size_t>(i)] = {a.i0, a.i1, sampling::firstWeight(a)};
  }
  return t;
}

// Positions of destination row i, columns j0 .. j0 + n - 1, from the map
// resampled through `taps`: the SSE2 form.
inline void resampleMapRowPlain(const cv::Mat& map, const MapTaps& taps, int i, int j0, int n, cv::Vec2f* out) {
  const MapTap ty = taps.rows[static_cast<size_t>(i)];
  const cv::Vec2f* r0 = map.ptr<cv::Vec2f>(ty.i0);
  const cv::Vec2f* r1 = map.ptr<cv::Vec2f>(ty.i1);
  const MapTap* tx = taps.cols.data() + j0;
  int k = 0;
#if defined(__SSE2__)
  // Two positions (four floats) at a time.
  const __m128 b = _mm_set1_ps(ty.w), one = _mm_set1_ps(1.0f);
  for (; k + 2 <= n; k += 2) {
    const MapTap& t0 = tx[k];
    const MapTap& t1 = tx[k + 1];
    const auto pair = [](const cv::Vec2f* row, int c0, int c1) {
      const __m128 lo = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(row + c0)));
      return _mm_castpd_ps(_mm_loadh_pd(_mm_castps_pd(lo), reinterpret_cast<const double*>(row + c1)));
    };
    const __m128 p00 = pair(r0, t0.i0, t1.i0), p01 = pair(r0, t0.i1, t1.i1);
    const __m128 p10 = pair(r1, t0.i0, t1.i0), p11 = pair(r1, t0.i1, t1.i1);
    const __m128 a = _mm_set_ps(t1.w, t1.w, t0.w, t0.w);
    const __m128 ab = _mm_mul_ps(a, b);
    const __m128 w01 = _mm_sub_ps(b, ab), w10 = _mm_sub_ps(a, ab);
    const __m128 w11 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(one, a), b), ab);
    const __m128 v = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(p01, w01), _mm_mul_ps(p00, ab)), _mm_mul_ps(p10, w10)),
        _mm_mul_ps(p11, w11));
    _mm_storeu_ps(&out[k][0], v);
  }
#endif
  for (; k < n; ++k) {
    const MapTap& t = tx[k];
    const sampling::Weights w = sampling::weights(t.w, ty.w);
    for (int ch = 0; ch < 2; ++ch)
      out[k][ch] = sampling::mix(r0[t.i0][ch], r0[t.i1][ch], r1[t.i0][ch], r1[t.i1][ch], w);
  }
}

// The same in the form the processor serves best.
inline void resampleMapRow(const cv::Mat& map, const MapTaps& taps, int i, int j0, int n, cv::Vec2f* out) {
  if (remapRowsAvx2()) {
    resampleMapRowAvx2(map, taps, i, j0, n, out);
  } else {
    resampleMapRowPlain(map, taps, i, j0, n, out);
  }
}

// Samples n positions into out, skipping (0, 0) and, with a mask, the
// pixels it clears: the point sampler of table index `Index` per pixel.
template <typename Px, int Index>
inline void sampleRow(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, Px* out, int n, int channels) {
  for (int j = 0; j < n; ++j) {
    if (mask && mask[j] == 0) continue;
    const cv::Vec2f& p = pos[j];
    if (p[0] != 0.0f || p[1] != 0.0f) sampling::sampleAt<Px, Index>(src, p, out[j], channels);
  }
}

#if defined(__SSE2__)

// The clamp rule of one axis, four lanes: min(v, size - 1), then max(v, 0),
// then a non-number to 0, in std::min and std::max's operand order.
inline __m128 clampLanes(__m128 v, __m128 last) {
  v = _mm_min_ps(last, v);
  v = _mm_max_ps(_mm_setzero_ps(), v);
  return _mm_and_ps(_mm_cmpge_ps(v, _mm_setzero_ps()), v);
}

inline __m128i minLanes(__m128i a, __m128i b) {
  const __m128i over = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_andnot_si128(over, a), _mm_and_si128(over, b));
}

// Single-channel 8-bit pixels, both axes clamped (table indices 0 and 4):
// the SSE2 form.
template <int Index>
inline void sampleRowU8ClampPlain(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, uint8_t* out,
                                  int n) {
  static_assert(Index == 0 || Index == 4, "clamped axes only");
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), top = _mm_set1_ps(255.0f);
  const __m128 sizeX = _mm_set1_ps(static_cast<float>(src.cols)), sizeY = _mm_set1_ps(static_cast<float>(src.rows));
  const __m128 lastX = _mm_set1_ps(static_cast<float>(src.cols - 1));
  const __m128 lastY = _mm_set1_ps(static_cast<float>(src.rows - 1));
  const __m128i lastCol = _mm_set1_epi32(src.cols - 1), lastRow = _mm_set1_epi32(src.rows - 1);
  const __m128i step1 = _mm_set1_epi32(1);
  const uint8_t* base = src.data;
  const size_t step = src.step[0];
  // Pixels j .. j + 3 one at a time, those set in `keep`.
  const auto plain = [&](int j0, int keep) {
    for (int k = 0; k < 4; ++k)
      if (keep & (1 << k)) sampling::sampleAt<PixU8, Index>(src, pos[j0 + k], *reinterpret_cast<PixU8*>(out + j0 + k), 1);
  };
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128 lo = _mm_loadu_ps(&pos[j][0]), hi = _mm_loadu_ps(&pos[j + 2][0]);
    __m128 x = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 y = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    int keep = _mm_movemask_ps(_mm_or_ps(_mm_cmpneq_ps(x, zero), _mm_cmpneq_ps(y, zero)));
    if (mask) {
      for (int k = 0; k < 4; ++k)
        if (mask[j + k] == 0) keep &= ~(1 << k);
    }
    if (keep == 0) continue;
    if (Index == 4) {
      x = _mm_mul_ps(x, sizeX);
      y = _mm_mul_ps(y, sizeY);
    }
    x = clampLanes(x, lastX);
    y = clampLanes(y, lastY);
    const __m128i x0 = _mm_cvttps_epi32(x), y0 = _mm_cvttps_epi32(y);
    const __m128i y1 = minLanes(_mm_add_epi32(y0, step1), lastRow);
    // A cell on the last column has x1 = x0: those four go the plain way.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(x0, lastCol)) != 0) {
      plain(j, keep);
      continue;
    }
    const __m128 a = _mm_sub_ps(one, _mm_sub_ps(x, _mm_cvtepi32_ps(x0)));
    const __m128 b = _mm_sub_ps(one, _mm_sub_ps(y, _mm_cvtepi32_ps(y0)));
    // The two pixels (x0, x1) of each lane's top and bottom row, read as
    // one 16-bit word each.
    alignas(16) int32_t c0[4], r0[4], r1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c0), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(r0), y0);
    _mm_store_si128(reinterpret_cast<__m128i*>(r1), y1);
    const auto pairAt = [&](int32_t row, int32_t col) {
      uint16_t v;
      std::memcpy(&v, base + static_cast<size_t>(row) * step + static_cast<size_t>(col), 2);
      return v;
    };
    __m128i pairs = _mm_cvtsi32_si128(pairAt(r0[0], c0[0]));
    pairs = _mm_insert_epi16(pairs, pairAt(r0[1], c0[1]), 1);
    pairs = _mm_insert_epi16(pairs, pairAt(r0[2], c0[2]), 2);
    pairs = _mm_insert_epi16(pairs, pairAt(r0[3], c0[3]), 3);
    pairs = _mm_insert_epi16(pairs, pairAt(r1[0], c0[0]), 4);
    pairs = _mm_insert_epi16(pairs, pairAt(r1[1], c0[1]), 5);
    pairs = _mm_insert_epi16(pairs, pairAt(r1[2], c0[2]), 6);
    pairs = _mm_insert_epi16(pairs, pairAt(r1[3], c0[3]), 7);
    const __m128i zeroI = _mm_setzero_si128();
    const __m128i topWords = _mm_unpacklo_epi8(pairs, zeroI), bottomWords = _mm_unpackhi_epi8(pairs, zeroI);
    const __m128 topLo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(topWords, zeroI));
    const __m128 topHi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(topWords, zeroI));
    const __m128 bottomLo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bottomWords, zeroI));
    const __m128 bottomHi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(bottomWords, zeroI));
    const __m128 f00 = _mm_shuffle_ps(topLo, topHi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 f01 = _mm_shuffle_ps(topLo, topHi, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 f10 = _mm_shuffle_ps(bottomLo, bottomHi, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 f11 = _mm_shuffle_ps(bottomLo, bottomHi, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 ab = _mm_mul_ps(a, b);
    const __m128 w01 = _mm_sub_ps(b, ab), w10 = _mm_sub_ps(a, ab);
    const __m128 w11 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(one, a), b), ab);
    __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(f01, w01), _mm_mul_ps(f00, ab)), _mm_mul_ps(f10, w10)),
                          _mm_mul_ps(f11, w11));
    // storeElement: v > 0 ? v : 0, then below 255 or 255, truncated
    v = _mm_min_ps(_mm_max_ps(v, zero), top);
    const __m128i v32 = _mm_cvttps_epi32(v);
    const __m128i v16 = _mm_packs_epi32(v32, v32);
    const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v16, v16)));
    if (keep == 15) {
      std::memcpy(out + j, &bytes, 4);
    } else {
      for (int k = 0; k < 4; ++k)
        if (keep & (1 << k)) out[j + k] = static_cast<uint8_t>(bytes >> (8 * k));
    }
  }
  for (; j < n; ++j) {
    if (mask && mask[j] == 0) continue;
    const cv::Vec2f& p = pos[j];
    if (p[0] != 0.0f || p[1] != 0.0f) {
      sampling::sampleAt<PixU8, Index>(src, p, *reinterpret_cast<PixU8*>(out + j), 1);
    }
  }
}

// The same in the form the processor serves best.
template <int Index>
inline void sampleRowU8Clamp(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, uint8_t* out, int n) {
  if (remapRowsAvx2()) {
    sampleRowU8ClampAvx2(src, pos, mask, out, n, Index == 4);
  } else {
    sampleRowU8ClampPlain<Index>(src, pos, mask, out, n);
  }
}

template <>
inline void sampleRow<PixU8, 0>(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, PixU8* out, int n,
                                int channels) {
  (void)channels;
  sampleRowU8Clamp<0>(src, pos, mask, reinterpret_cast<uint8_t*>(out), n);
}

template <>
inline void sampleRow<PixU8, 4>(const cv::Mat& src, const cv::Vec2f* pos, const uint8_t* mask, PixU8* out, int n,
                                int channels) {
  (void)channels;
  sampleRowU8Clamp<4>(src, pos, mask, reinterpret_cast<uint8_t*>(out), n);
}

#endif  // __SSE2__

// Rows begin .. end - 1 of dst through map (resampled through taps when
// given), with the point sampler of table index `Index`.
template <typename Px, int Index>
void remapRows(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat* mask, const MapTaps* taps,
               int begin, int end) {
  const int channels = src.channels();
  constexpr int kChunk = 256;
  cv::Vec2f positions[kChunk];
  for (int i = begin; i < end; ++i) {
    Px* out = dst.ptr<Px>(i);
    const uint8_t* m = mask ? mask->ptr<uint8_t>(i) : nullptr;
    if (!taps) {
      sampleRow<Px, Index>(src, map.ptr<cv::Vec2f>(i), m, out, dst.cols, channels);
      continue;
    }
    for (int j0 = 0; j0 < dst.cols; j0 += kChunk) {
      const int n = std::min(kChunk, dst.cols - j0);
      resampleMapRow(map, *taps, i, j0, n, positions);
      sampleRow<Px, Index>(src, positions, m ? m + j0 : nullptr, out + j0, n, channels);
    }
  }
}

// Calls fn with the table index as a constant.
template <class Fn>
inline void withTableIndex(int index, Fn&& fn) {
  switch (index & 7) {
    case 0: fn(std::integral_constant<int, 0>()); break;
    case 1: fn(std::integral_constant<int, 1>()); break;
    case 2: fn(std::integral_constant<int, 2>()); break;
    case 3: fn(std::integral_constant<int, 3>()); break;
    case 4: fn(std::integral_constant<int, 4>()); break;
    case 5: fn(std::integral_constant<int, 5>()); break;
    case 6: fn(std::integral_constant<int, 6>()); break;
    default: fn(std::integral_constant<int, 7>()); break;
  }
}

}  // namespace detail
}  // namespace kor
