#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/private/GatherTable.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "platform/cpu_paths.h"

// Fixed-point sampling, the same in the scalar and the vector loops (fx and
// fy are a tap's fractions in 1/256):
//   top = p00 (256 - fx) + p01 fx, bot likewise (16 fraction bits after the
//   vertical step), v = ((top >> 1) (256 - fy) + (bot >> 1) fy) >> 15,
// truncated like the float sampler. Blend pixels mix two such samples:
//   (s0 w + s1 (16384 - w) + 8192) >> 14.

namespace kor {
namespace detail {

namespace {

constexpr int kWeightOne = 16384;

// The top-left source pixel of a bilinear sample and its 8-bit fractions.
struct Tap {
  int x0, y0;
  int fx, fy;
};

// Source cell of a normalised position, as the clamping normalised sampler
// finds it, with the second neighbour always inside the image: a position on
// the last column or row takes the cell before it with a fraction of 255/256.
Tap tapOf(float u, float v, int cols, int rows) {
  const sampling::Cell c = sampling::locate<false, false, sampling::kBySize>(u, v, cols, rows);
  Tap t;
  t.x0 = c.x0;
  t.y0 = c.y0;
  t.fx = std::min(static_cast<int>((c.x - static_cast<float>(c.x0)) * 256.0f + 0.5f), 255);
  t.fy = std::min(static_cast<int>((c.y - static_cast<float>(c.y0)) * 256.0f + 0.5f), 255);
  if (t.x0 >= cols - 1) {
    t.x0 = cols - 2;
    t.fx = 255;
  }
  if (t.y0 >= rows - 1) {
    t.y0 = rows - 2;
    t.fy = 255;
  }
  return t;
}

int32_t offsetOf(int x, int y, size_t step, int channels) {
  return static_cast<int32_t>(static_cast<size_t>(y) * step + static_cast<size_t>(x) * channels);
}

// A run's anchor: the first tap of the run, the origin of its other taps.
struct Anchor {
  int x = 0, y = 0;
  bool reaches(const Tap& t) const {
    const int dx = t.x0 - x, dy = t.y0 - y;
    return dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127;
  }
  GatherTap pack(const Tap& t) const {
    const uint32_t px = static_cast<uint16_t>(((t.x0 - x) * 256) | t.fx);
    const uint32_t py = static_cast<uint16_t>(((t.y0 - y) * 256) | t.fy);
    return px | (py << 16);
  }
};

// A tap decoded against its run's anchor offset.
struct Unpacked {
  int32_t offset;
  int fx, fy;
};

inline Unpacked unpack(GatherTap tap, int32_t anchor, size_t step, int channels) {
  const int x = static_cast<int16_t>(tap & 0xffff), y = static_cast<int16_t>(tap >> 16);
  return {anchor + (x >> 8) * channels + (y >> 8) * static_cast<int32_t>(step), x & 0xff, y & 0xff};
}

struct BandTable {
  std::vector<int32_t> rowRuns;
  std::vector<GatherRun> runs;
  std::vector<GatherTap> taps;
  std::vector<GatherTap> blendTaps[2];
  std::vector<uint16_t> blendWeights;
};

template <int CN>
inline void sampleTap(const uint8_t* p, size_t step, int fx, int fy, int* out) {
  for (int ch = 0; ch < CN; ++ch) {
    const int top = p[ch] * (256 - fx) + p[CN + ch] * fx;
    const int bot = p[step + ch] * (256 - fx) + p[step + CN + ch] * fx;
    out[ch] = ((top >> 1) * (256 - fy) + (bot >> 1) * fy) >> 15;
  }
}

template <int CN>
inline void sampleAt(const uint8_t* base, size_t step, int32_t anchor, GatherTap tap, int* out) {
  const Unpacked u = unpack(tap, anchor, step, CN);
  sampleTap<CN>(base + u.offset, step, u.fx, u.fy, out);
}

template <int CN>
void singleScalar(const uint8_t* base, size_t step, int32_t anchor, const GatherTap* taps, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    int v[CN];
    sampleAt<CN>(base, step, anchor, taps[i], v);
    for (int ch = 0; ch < CN; ++ch) out[i * CN + ch] = static_cast<uint8_t>(v[ch]);
  }
}

template <int CN>
void blendScalar(const uint8_t* const base[2], const size_t step[2], const int32_t anchor[2],
                 const GatherTap* const taps[2], const uint16_t* weights, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    int s0[CN], s1[CN];
    sampleAt<CN>(base[0], step[0], anchor[0], taps[0][i], s0);
    sampleAt<CN>(base[1], step[1], anchor[1], taps[1][i], s1);
    const int w = weights[i];
    for (int ch = 0; ch < CN; ++ch) {
      out[i * CN + ch] = static_cast<uint8_t>((s0[ch] * w + s1[ch] * (kWeightOne - w) + kWeightOne / 2) >> 14);
    }
  }
}

// ---- AVX2 ----------------------------------------------------------------

// (256 - f) in the low and f in the high 16 bits of every lane.
__attribute__((target("avx2"))) inline __m256i pairWeights(__m256i f) {
  return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), f), _mm256_slli_epi32(f, 16));
}

// The two neighbours of a one-channel tap in rows y0 and y0 + 1, as the
// four bytes p00 p01 p10 p11.
inline uint32_t quadAt(const uint8_t* p, size_t step) {
  uint16_t top, bot;
  std::memcpy(&top, p, 2);
  std::memcpy(&bot, p + step, 2);
  return static_cast<uint32_t>(top) | (static_cast<uint32_t>(bot) << 16);
}

// The bilinear samples of eight one-channel taps `t` from their neighbours
// `q`, the four bytes p00 p01 p10 p11 of each tap.
__attribute__((target("avx2"), always_inline)) inline __m256i bilinear8(__m256i q, __m256i t) {
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256i wx = pairWeights(_mm256_and_si256(t, byte));
  const __m256i wy = pairWeights(_mm256_and_si256(_mm256_srli_epi32(t, 16), byte));
  const char z = static_cast<char>(0x80);
  const __m256i pickTop = _mm256_setr_epi8(0, z, 1, z, 4, z, 5, z, 8, z, 9, z, 12, z, 13, z, 0, z, 1, z, 4, z, 5, z, 8,
                                           z, 9, z, 12, z, 13, z);
  const __m256i pickBot = _mm256_setr_epi8(2, z, 3, z, 6, z, 7, z, 10, z, 11, z, 14, z, 15, z, 2, z, 3, z, 6, z, 7, z,
                                           10, z, 11, z, 14, z, 15, z);
  const __m256i top = _mm256_madd_epi16(_mm256_shuffle_epi8(q, pickTop), wx);
  const __m256i bot = _mm256_madd_epi16(_mm256_shuffle_epi8(q, pickBot), wx);
  const __m256i tb = _mm256_or_si256(_mm256_srli_epi32(top, 1), _mm256_slli_epi32(_mm256_srli_epi32(bot, 1), 16));
  return _mm256_srli_epi32(_mm256_madd_epi16(tb, wy), 15);
}

// Eight samples of channel `ch` (of CN) at eight taps. One channel: the four
// neighbours of each tap by plain loads (on the processors we run on eight
// pairs of 16-bit loads beat two gathers); more: two 32-bit gathers per
// pixel (rows y0 and y0 + 1) hold both neighbours of each row.
template <int CN>
__attribute__((target("avx2"))) inline void sample8(const uint8_t* base, size_t step, int32_t anchor,
                                                    const GatherTap* taps, __m256i* out) {
  const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps));
  // Whole pixels: the high byte of each signed 16-bit half.
  const __m256i dx = _mm256_srai_epi32(_mm256_slli_epi32(t, 16), 24);
  const __m256i dy = _mm256_srai_epi32(t, 24);
  const __m256i dxBytes = CN == 1 ? dx : _mm256_mullo_epi32(dx, _mm256_set1_epi32(CN));
  const __m256i off = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_set1_epi32(anchor), dxBytes),
      _mm256_mullo_epi32(dy, _mm256_set1_epi32(static_cast<int32_t>(step))));
  if (CN == 1) {
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
    const __m256i q = _mm256_setr_epi32(
        static_cast<int>(quadAt(base + o[0], step)), static_cast<int>(quadAt(base + o[1], step)),
        static_cast<int>(quadAt(base + o[2], step)), static_cast<int>(quadAt(base + o[3], step)),
        static_cast<int>(quadAt(base + o[4], step)), static_cast<int>(quadAt(base + o[5], step)),
        static_cast<int>(quadAt(base + o[6], step)), static_cast<int>(quadAt(base + o[7], step)));
    out[0] = bilinear8(q, t);
    return;
  }
  const __m256i byte = _mm256_set1_epi32(0xff);
  const __m256i wx = pairWeights(_mm256_and_si256(t, byte));
  const __m256i wy = pairWeights(_mm256_and_si256(_mm256_srli_epi32(t, 16), byte));
  const char z = static_cast<char>(0x80);
  const __m256i a = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), off, 1);
  const __m256i b = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + step), off, 1);
  for (int ch = 0; ch < CN; ++ch) {
    // Bytes ch and CN + ch of each lane as two 16-bit values.
    const char c0 = static_cast<char>(ch), c1 = static_cast<char>(CN + ch);
    const __m256i pick = _mm256_setr_epi8(c0, z, c1, z, c0 + 4, z, c1 + 4, z, c0 + 8, z, c1 + 8, z, c0 + 12, z,
                                          c1 + 12, z, c0, z, c1, z, c0 + 4, z, c1 + 4, z, c0 + 8, z, c1 + 8, z,
                                          c0 + 12, z, c1 + 12, z);
    const __m256i top = _mm256_madd_epi16(_mm256_shuffle_epi8(a, pick), wx);
    const __m256i bot = _mm256_madd_epi16(_mm256_shuffle_epi8(b, pick), wx);
    const __m256i tb = _mm256_or_si256(_mm256_srli_epi32(top, 1), _mm256_slli_epi32(_mm256_srli_epi32(bot, 1), 16));
    out[ch] = _mm256_srli_epi32(_mm256_madd_epi16(tb, wy), 15);
  }
}

// Eight one-channel samples at taps whose whole pixels lie within 3 columns
// and 8 rows of each other, as they do where an output row runs down a lens
// image: the strip's nine rows are read once, four bytes each, and every
// tap takes its two rows from them (a fitting run is a kSingleStrip or
// kBlendStrip one, its strip inside the image). The taps are decoded once
// for all planes that share them (U and V).
struct StripTaps {
  __m256i taps;
  __m256i row;     // each tap's row in the strip, 0 to 7
  __m256i shift;   // its column in the strip, 0 to 2, in bits
  int32_t corner;  // byte offset of the strip's first pixel
};

__attribute__((target("avx2"), always_inline)) inline StripTaps stripTaps(size_t step, int32_t anchor,
                                                                         const GatherTap* taps) {
  StripTaps s;
  s.taps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps));
  // Whole pixels (x in the low, y in the high 16 bits) and their least x
  // and y over the eight taps, in every lane.
  const __m256i whole = _mm256_srai_epi16(s.taps, 8);
  __m256i least = _mm256_min_epi16(whole, _mm256_permute2x128_si256(whole, whole, 1));
  least = _mm256_min_epi16(least, _mm256_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
  least = _mm256_min_epi16(least, _mm256_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
  const uint32_t corner = static_cast<uint32_t>(_mm256_cvtsi256_si32(least));
  s.corner = anchor + static_cast<int16_t>(corner & 0xffff) + static_cast<int16_t>(corner >> 16) *
                                                                  static_cast<int32_t>(step);
  const __m256i rel = _mm256_sub_epi16(whole, least);
  s.row = _mm256_srli_epi32(rel, 16);
  s.shift = _mm256_slli_epi32(_mm256_and_si256(rel, _mm256_set1_epi32(0xffff)), 3);
  return s;
}

__attribute__((target("avx2"), always_inline)) inline __m256i stripSample(const uint8_t* base, size_t step,
                                                                         const StripTaps& s) {
  const uint8_t* p = base + s.corner;
  // Built lane by lane in registers (through memory, the wide read of the
  // narrow stores would wait for them).
  auto at = [p, step](int k) {
    int32_t v;
    std::memcpy(&v, p + static_cast<size_t>(k) * step, 4);
    return v;
  };
  __m128i lo = _mm_cvtsi32_si128(at(0)), hi = _mm_cvtsi32_si128(at(4));
  lo = _mm_insert_epi32(lo, at(1), 1);
  hi = _mm_insert_epi32(hi, at(5), 1);
  lo = _mm_insert_epi32(lo, at(2), 2);
  hi = _mm_insert_epi32(hi, at(6), 2);
  lo = _mm_insert_epi32(lo, at(3), 3);
  hi = _mm_insert_epi32(hi, at(7), 3);
  const __m256i rows = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i below = _mm256_blend_epi32(
      _mm256_permutevar8x32_epi32(rows, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)), _mm256_set1_epi32(at(8)), 0x80);
  const __m256i top = _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(rows, s.row), s.shift);
  const __m256i bot = _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(below, s.row), s.shift);
  return bilinear8(_mm256_blend_epi16(top, _mm256_slli_epi32(bot, 16), 0xAA), s.taps);
}

// Whether every block of eight taps from the first fits the strip reads: whole
// pixels within 3 columns and 8 rows, the strip's nine rows of four bytes
// inside the image of `limit` bytes.
bool stripsFit(const GatherTap* taps, int count, int32_t anchor, size_t step, size_t limit) {
  for (int i = 0; i + 8 <= count; i += 8) {
    int x0 = 1 << 20, x1 = -(1 << 20), y0 = 1 << 20, y1 = -(1 << 20);
    for (int k = 0; k < 8; ++k) {
      const GatherTap tap = taps[i + k];
      const int x = static_cast<int16_t>(tap & 0xffff) >> 8, y = static_cast<int16_t>(tap >> 16) >> 8;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    const int64_t corner = int64_t{anchor} + x0 + int64_t{y0} * static_cast<int64_t>(step);
    if (x1 - x0 > 2 || y1 - y0 > 7 || corner < 0 || static_cast<size_t>(corner) + 8 * step + 4 > limit) return false;
  }
  return true;
}

// Eight 32-bit values (each below 2^16) to eight 16-bit values in order.
__attribute__((target("avx2"))) inline __m128i pack8x16(__m256i v) {
  const __m256i p = _mm256_packus_epi32(v, v);  // lanes: v0..3 v0..3 | v4..7 v4..7
  return _mm_unpacklo_epi64(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
}

template <int CN>
__attribute__((target("avx2"))) void store8(const __m256i* v, uint8_t* out) {
  if (CN == 1) {
    const __m128i w = pack8x16(v[0]);
    const __m128i b = _mm_packus_epi16(w, w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), b);
  } else {
    const __m128i w = pack8x16(_mm256_or_si256(v[0], _mm256_slli_epi32(v[1], 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w);
  }
}

template <int CN>
__attribute__((target("avx2"))) void singleAvx2(const uint8_t* base, size_t step, int32_t anchor,
                                                const GatherTap* taps, int count, uint8_t* out) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    // The table stream runs ahead of the hardware prefetcher across runs.
    _mm_prefetch(reinterpret_cast<const char*>(taps + i + 256), _MM_HINT_T0);
    __m256i v[CN];
    sample8<CN>(base, step, anchor, taps + i, v);
    store8<CN>(v, out + i * CN);
  }
  singleScalar<CN>(base, step, anchor, taps + i, count - i, out + i * CN);
}

// (s0 w + s1 (one - w) + one / 2) >> 14 for eight pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i mix8(__m256i s0, __m256i s1, __m256i ww) {
  const __m256i pair = _mm256_or_si256(s0, _mm256_slli_epi32(s1, 16));
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(pair, ww), _mm256_set1_epi32(kWeightOne / 2)), 14);
}

// Lens 0's weights of eight blend pixels as (w, one - w) pairs.
__attribute__((target("avx2"), always_inline)) inline __m256i weightPairs(const uint16_t* weights) {
  const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
  return _mm256_or_si256(w, _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(kWeightOne), w), 16));
}

template <int CN>
__attribute__((target("avx2"))) void blendAvx2(const uint8_t* const base[2], const size_t step[2],
                                               const int32_t anchor[2], const GatherTap* const taps[2],
                                               const uint16_t* weights, int count, uint8_t* out) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i s0[CN], s1[CN];
    sample8<CN>(base[0], step[0], anchor[0], taps[0] + i, s0);
    sample8<CN>(base[1], step[1], anchor[1], taps[1] + i, s1);
    const __m256i ww = weightPairs(weights + i);
    __m256i v[CN];
    for (int ch = 0; ch < CN; ++ch) v[ch] = mix8(s0[ch], s1[ch], ww);
    store8<CN>(v, out + i * CN);
  }
  const GatherTap* rest[2] = {taps[0] + i, taps[1] + i};
  blendScalar<CN>(base, step, anchor, rest, weights + i, count - i, out + i * CN);
}

// One plane's lens images and output row, for the loops that serve every
// plane of a table at once.
struct PlaneRow {
  const uint8_t* base[2];
  uint8_t* out;  // the row's first pixel
  uint8_t fill;
};

// A kSingleStrip run in P one-channel planes.
template <int P>
__attribute__((target("avx2"))) void singleStrips(const PlaneRow* planes, int lens, size_t step, int32_t anchor,
                                                  const GatherTap* taps, int count, int col) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(taps + i + 256), _MM_HINT_T0);
    const StripTaps s = stripTaps(step, anchor, taps + i);
    for (int p = 0; p < P; ++p) {
      const __m256i v = stripSample(planes[p].base[lens], step, s);
      store8<1>(&v, planes[p].out + col + i);
    }
  }
  for (int p = 0; p < P; ++p) {
    singleScalar<1>(planes[p].base[lens], step, anchor, taps + i, count - i, planes[p].out + col + i);
  }
}

// A kBlendStrip run in P one-channel planes.
template <int P>
__attribute__((target("avx2"))) void blendStrips(const PlaneRow* planes, const size_t step[2],
                                                 const int32_t anchor[2], const GatherTap* const taps[2],
                                                 const uint16_t* weights, int count, int col) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const StripTaps s0 = stripTaps(step[0], anchor[0], taps[0] + i);
    const StripTaps s1 = stripTaps(step[1], anchor[1], taps[1] + i);
    const __m256i ww = weightPairs(weights + i);
    for (int p = 0; p < P; ++p) {
      const __m256i v = mix8(stripSample(planes[p].base[0], step[0], s0), stripSample(planes[p].base[1], step[1], s1), ww);
      store8<1>(&v, planes[p].out + col + i);
    }
  }
  const GatherTap* rest[2] = {taps[0] + i, taps[1] + i};
  for (int p = 0; p < P; ++p) {
    blendScalar<1>(planes[p].base, step, anchor, rest, weights + i, count - i, planes[p].out + col + i);
  }
}

std::atomic<bool> g_scalarOnly{false};

bool haveAvx2() {
  return kor::platform::CpuAvx2Path() && !g_scalarOnly.load(std::memory_order_relaxed);
}

// Row r of `count` planes (U and V: all of one table, so of the same lens
// geometry and steps).
template <int CN>
void runRow(const GatherTable& t, int r, const PlaneRow* planes, int count, bool vector) {
  constexpr bool kVector = CN <= 2;
  const size_t* step = t.key.imageSteps.data();
  for (int32_t k = t.rowRuns[static_cast<size_t>(r)]; k < t.rowRuns[static_cast<size_t>(r) + 1]; ++k) {
    const GatherRun& run = t.runs[static_cast<size_t>(k)];
    const size_t d = static_cast<size_t>(run.data);
    const int l = run.lens;
    const GatherTap* blendTaps[2] = {nullptr, nullptr};
    if (run.kind == GatherTable::kBlend || run.kind == GatherTable::kBlendStrip) {
      blendTaps[0] = &t.blendTaps[0][d];
      blendTaps[1] = &t.blendTaps[1][d];
    }
    if (CN == 1 && vector && run.kind == GatherTable::kSingleStrip) {
      for (int p = 0; p < count; p += 2) {
        if (p + 1 < count) {
          singleStrips<2>(planes + p, l, step[l], run.anchor[0], &t.taps[d], run.count, run.col);
        } else {
          singleStrips<1>(planes + p, l, step[l], run.anchor[0], &t.taps[d], run.count, run.col);
        }
      }
      continue;
    }
    if (CN == 1 && vector && run.kind == GatherTable::kBlendStrip) {
      for (int p = 0; p < count; p += 2) {
        if (p + 1 < count) {
          blendStrips<2>(planes + p, step, run.anchor, blendTaps, &t.blendWeights[d], run.count, run.col);
        } else {
          blendStrips<1>(planes + p, step, run.anchor, blendTaps, &t.blendWeights[d], run.count, run.col);
        }
      }
      continue;
    }
    for (int p = 0; p < count; ++p) {
      const uint8_t* const* base = planes[p].base;
      uint8_t* o = planes[p].out + static_cast<size_t>(run.col) * CN;
      switch (run.kind) {
        case GatherTable::kFill:
          std::memset(o, planes[p].fill, static_cast<size_t>(run.count) * CN);
          break;
        case GatherTable::kSingle:
        case GatherTable::kSingleStrip:
          if constexpr (kVector) {
            if (vector) {
              singleAvx2<CN>(base[l], step[l], run.anchor[0], &t.taps[d], run.count, o);
              break;
            }
          }
          singleScalar<CN>(base[l], step[l], run.anchor[0], &t.taps[d], run.count, o);
          break;
        case GatherTable::kSingleEdge:
          singleScalar<CN>(base[l], step[l], run.anchor[0], &t.taps[d], run.count, o);
          break;
        case GatherTable::kBlend:
        case GatherTable::kBlendStrip:
          if constexpr (kVector) {
            if (vector && (run.lens == 0 || run.kind == GatherTable::kBlendStrip)) {
              blendAvx2<CN>(base, step, run.anchor, blendTaps, &t.blendWeights[d], run.count, o);
              break;
            }
          }
          blendScalar<CN>(base, step, run.anchor, blendTaps, &t.blendWeights[d], run.count, o);
          break;
      }
    }
  }
}

}  // namespace

std::shared_ptr<GatherTable> buildGatherTable(const GatherKey& key, const GatherSource& source, ThreadPool& pool) {
  const int R = key.rows, C = key.cols, CN = key.channels;
  constexpr int kBands = 8;
  std::vector<BandTable> bands(kBands);
  const int h = (R + kBands - 1) / kBands;
  // One past the last byte of each lens image.
  size_t limit[2];
  for (int l = 0; l < 2; ++l) {
    limit[l] = static_cast<size_t>(key.imageRows[l] - 1) * key.imageSteps[l] +
               static_cast<size_t>(key.imageCols[l]) * CN;
  }
  // A 4-byte read at the top-left tap and one row below stays inside.
  auto inside = [&](const Tap& t, int l) {
    return static_cast<size_t>(offsetOf(t.x0, t.y0, key.imageSteps[l], CN)) + key.imageSteps[l] + 4 <= limit[l];
  };
  std::vector<std::future<void>> futures;
  for (int k = 0; k < kBands; ++k) {
    try {
      futures.push_back(pool.enqueue([&, k]() {
        BandTable& bt = bands[static_cast<size_t>(k)];
        const int begin = k * h, end = std::min(R, begin + h);
        Anchor anchors[2];
        for (int r = begin; r < end; ++r) {
          bt.rowRuns.push_back(static_cast<int32_t>(bt.runs.size()));
          for (int c = 0; c < C; ++c) {
            GatherSource::Pixel p;
            source.locate(c, r, p);
            const bool on[2] = {p.weight[0] > 0.0f, p.weight[1] > 0.0f};
            Tap taps[2]{};
            for (int l = 0; l < 2; ++l) {
              if (on[l]) taps[l] = tapOf(p.u[l], p.v[l], key.imageCols[l], key.imageRows[l]);
            }
            uint8_t kind = GatherTable::kFill;
            uint8_t lens = 0;  // kSingle: the lens; kBlend: 0 when the vector loop may read, else 1
            if (on[0] && on[1]) {
              kind = GatherTable::kBlend;
              lens = inside(taps[0], 0) && inside(taps[1], 1) ? 0 : 1;
            } else if (on[0] || on[1]) {
              lens = on[0] ? 0 : 1;
              kind = inside(taps[lens], lens) ? GatherTable::kSingle : GatherTable::kSingleEdge;
            }
            // The lenses whose taps this pixel stores, in the run's anchor order.
            const int first = kind == GatherTable::kBlend ? 0 : lens;
            const int used = kind == GatherTable::kFill ? 0 : (kind == GatherTable::kBlend ? 2 : 1);
            const bool rowStart = static_cast<int32_t>(bt.runs.size()) == bt.rowRuns.back();
            bool fresh = rowStart || bt.runs.back().kind != kind || bt.runs.back().lens != lens;
            for (int j = 0; j < used && !fresh; ++j) fresh = !anchors[j].reaches(taps[first + j]);
            if (fresh) {
              GatherRun run{c, 0, 0, {0, 0}, kind, lens};
              run.data = static_cast<int32_t>(kind == GatherTable::kBlend ? bt.blendWeights.size() : bt.taps.size());
              for (int j = 0; j < used; ++j) {
                const int l = first + j;
                anchors[j] = Anchor{taps[l].x0, taps[l].y0};
                run.anchor[j] = offsetOf(taps[l].x0, taps[l].y0, key.imageSteps[l], CN);
              }
              bt.runs.push_back(run);
            }
            ++bt.runs.back().count;
            if (kind == GatherTable::kBlend) {
              for (int l = 0; l < 2; ++l) bt.blendTaps[l].push_back(anchors[l].pack(taps[l]));
              const int w = static_cast<int>(std::lround(p.weight[0] * kWeightOne));
              bt.blendWeights.push_back(static_cast<uint16_t>(std::max(0, std::min(kWeightOne, w))));
            } else if (kind != GatherTable::kFill) {
              bt.taps.push_back(anchors[0].pack(taps[lens]));
            }
          }
        }
        // One-channel runs whose blocks of eight lie in strips take the
        // strip loop.
        if (CN == 1) {
          for (GatherRun& run : bt.runs) {
            const size_t d = static_cast<size_t>(run.data);
            const int l = run.lens;
            if (run.kind == GatherTable::kSingle &&
                stripsFit(&bt.taps[d], run.count, run.anchor[0], key.imageSteps[l], limit[l])) {
              run.kind = GatherTable::kSingleStrip;
            } else if (run.kind == GatherTable::kBlend && run.lens == 0 &&
                       stripsFit(&bt.blendTaps[0][d], run.count, run.anchor[0], key.imageSteps[0], limit[0]) &&
                       stripsFit(&bt.blendTaps[1][d], run.count, run.anchor[1], key.imageSteps[1], limit[1])) {
              run.kind = GatherTable::kBlendStrip;
            }
          }
        }
      }));
    } catch (...) {
      waitAll(futures);
      throw;
    }
  }
  waitAll(futures);

  auto table = std::make_shared<GatherTable>();
  table->key = key;
  for (const BandTable& bt : bands) {
    const int32_t runBase = static_cast<int32_t>(table->runs.size());
    const int32_t tapBase = static_cast<int32_t>(table->taps.size());
    const int32_t blendBase = static_cast<int32_t>(table->blendWeights.size());
    for (int32_t r : bt.rowRuns) table->rowRuns.push_back(r + runBase);
    for (GatherRun run : bt.runs) {
      const bool blend = run.kind == GatherTable::kBlend || run.kind == GatherTable::kBlendStrip;
      run.data += blend ? blendBase : tapBase;
      table->runs.push_back(run);
    }
    table->taps.insert(table->taps.end(), bt.taps.begin(), bt.taps.end());
    for (int l = 0; l < 2; ++l) {
      table->blendTaps[l].insert(table->blendTaps[l].end(), bt.blendTaps[l].begin(), bt.blendTaps[l].end());
    }
    table->blendWeights.insert(table->blendWeights.end(), bt.blendWeights.begin(), bt.blendWeights.end());
  }
  table->rowRuns.push_back(static_cast<int32_t>(table->runs.size()));
  return table;
}


void useScalarGather(bool on) { g_scalarOnly.store(on); }

void runGatherJobs(const std::vector<std::shared_ptr<GatherJob>>& jobs, int tasks, ThreadPool& pool,
                   const std::atomic<int>& stop) {
  if (jobs.empty()) return;
  const bool vector = haveAvx2();
  // Jobs of one table and output size in a row (U and V) go row by row
  // together, so the table's rows are read from cache the second time.
  struct Group {
    size_t first, last;
    int rows;
    int chunks;  // of kChunkRows rows
  };
  constexpr int kChunkRows = 8;
  std::vector<Group> groups;
  int chunks = 0;
  for (size_t first = 0; first < jobs.size();) {
    size_t last = first + 1;
    while (last < jobs.size() && jobs[last]->table == jobs[first]->table &&
           jobs[last]->out.rows == jobs[first]->out.rows) {
      ++last;
    }
    const int rows = jobs[first]->out.rows;
    groups.push_back({first, last, rows, (rows + kChunkRows - 1) / kChunkRows});
    chunks += groups.back().chunks;
    first = last;
  }
  // Every task walks a band of consecutive rows, then helps the others: a
  // task the system holds back delays the frame by about one chunk.
  runChunks(pool, chunks, tasks, [&jobs, &groups, &stop, vector](int c) {
    size_t g = 0;
    int groupStart = 0;  // the first chunk of group g
    while (c >= groupStart + groups[g].chunks) groupStart += groups[g++].chunks;
    const Group& group = groups[g];
    const GatherTable& table = *jobs[group.first]->table;
    const int begin = (c - groupStart) * kChunkRows, end = std::min(group.rows, begin + kChunkRows);
    std::vector<PlaneRow> planes(group.last - group.first);
    for (int r = begin; r < end; ++r) {
      if (stop.load(std::memory_order_relaxed) != 0) return;
      for (size_t j = group.first; j < group.last; ++j) {
        GatherJob& job = *jobs[j];
        planes[j - group.first] = {{job.images[0].data, job.images[1].data}, job.out.ptr<uint8_t>(r), job.fill};
      }
      const int count = static_cast<int>(planes.size());
      switch (table.key.channels) {
        case 1: runRow<1>(table, r, planes.data(), count, vector); break;
        case 2: runRow<2>(table, r, planes.data(), count, vector); break;
        case 3: runRow<3>(table, r, planes.data(), count, vector); break;
        default: break;
      }
    }
  });
}

}  // namespace detail
}  // namespace kor
