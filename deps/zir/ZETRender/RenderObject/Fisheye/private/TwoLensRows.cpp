/*
 * Samples rows of 8-bit image planes at 16.16 fixed-point positions, from one lens or as a
 * weighted blend of two. Positions come either as a walk (a start and a constant step) or as a
 * list that CellSpots fills from grid nodes, using the spans prepared by CellSpans and LumaWalks
 * or ChromaWalks. A sample stays scaled by 65536 through the bilinear mix and the blend and is
 * rounded to a byte at the store. The public row functions choose per call between a scalar form
 * and an eight-pixel AVX2 form built on the same sums.
 */
#include "RenderObject/Fisheye/private/TwoLensRows.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <thread>

#include "platform/cpu_paths.h"

namespace zetrender {
namespace two_lens {

namespace {

// Read by VectorRows on each call and written by SetVectorRowsAllowed, perhaps from another
// thread. It guards no other data, which is why a relaxed load is enough.
std::atomic<bool> vectorAllowed{true};

// A bilinear mix (or a blend of two) of 8-bit samples scaled by 65536 stays
// within 0 .. 255 << 16.
uint8_t Store(int v) { return uint8_t((v + 32768) >> 16); }

// Both inputs are still scaled by 65536. At most 255 << 16 = 16711680, they lie below 2^24 and
// convert to float exactly. With first = 100 << 16, second = 200 << 16 and w = 0.25 the sum is
// 11468800, which Store turns into 175.
int MixLenses(int first, int second, float w) { return int(float(first) * w + float(second) * (1.0f - w)); }

// Advances a walk by `n` positions (as n single steps would).
Walk After(const Walk& walk, int n) {
  // Unsigned arithmetic wraps where signed overflow would be undefined. From x = 65536 with a step
  // of 32768, n = 8 gives 327680, which is position 5.0.
  Walk w = walk;
  w.at.x = int32_t(uint32_t(walk.at.x) + uint32_t(n) * uint32_t(walk.step.x));
  w.at.y = int32_t(uint32_t(walk.at.y) + uint32_t(n) * uint32_t(walk.step.y));
  return w;
}

// ---- scalar ---------------------------------------------------------------

// The bilinear mix of the texels at r0, r0 + Step and the row below.
template <int Step>
int Mix(const uint8_t* r0, const uint8_t* r1, int fx, int fy) {
  int a, b, c, d;
  if (Step == 1) {
    uint16_t p, q;
    // Two bytes are fetched in one load; on little-endian x86 the low byte is the left texel.
    // memcpy keeps the load valid at odd addresses.
    std::memcpy(&p, r0, 2);
    std::memcpy(&q, r1, 2);
    a = p & 0xFF, b = p >> 8, c = q & 0xFF, d = q >> 8;
  } else {
    a = r0[0], b = r0[Step], c = r1[0], d = r1[Step];
  }
  // Each of the two steps scales by 256. For a = 10 and b = 20 in both rows and fx = 128, top and
  // bottom are 2560 + 1280 = 3840, and the result is 3840 << 8 = 983040, or 15 scaled by 65536.
  const int top = (a << 8) + (b - a) * fx;
  const int bottom = (c << 8) + (d - c) * fx;
  return (top << 8) + (bottom - top) * fy;
}

// Inside the plane (a texel right of and below the position); neighbours
// one byte apart are read as one pair.
template <int Step>
int Read(const Plane& p, int32_t x, int32_t y) {
  // The upper 16 bits are the texel, the next 8 the weight, and the lowest 8 are dropped: x =
  // 0x38000 is texel 3 with fx = 128. Nothing is checked here, so x0 must be within 0 .. width - 2
  // and y0 within 0 .. height - 2, or the neighbour reads leave the plane.
  const int x0 = x >> 16, y0 = y >> 16;
  const int fx = (x >> 8) & 0xFF, fy = (y >> 8) & 0xFF;
  const uint8_t* r0 = p.data + std::ptrdiff_t(y0) * p.pitch + std::ptrdiff_t(x0) * Step;
  return Mix<Step>(r0, r0 + p.pitch, fx, fy);
}
int Read(const Plane& p, int32_t x, int32_t y) { return p.step == 2 ? Read<2>(p, x, y) : Read<1>(p, x, y); }

// The same clamped to the edge texels.
int ReadClamped(const Plane& p, int32_t x, int32_t y) {
  // The limit is the last texel with a zero fraction. In a plane 640 wide, position 700.0 becomes
  // 639.0, so x0 and x1 are both 639 and fx is 0. A plane one texel wide or high works too, which
  // the eight-pixel form cannot take.
  const int32_t maxX = (p.width - 1) << 16, maxY = (p.height - 1) << 16;
  x = std::min(std::max(x, 0), maxX);
  y = std::min(std::max(y, 0), maxY);
  const int x0 = x >> 16, y0 = y >> 16;
  const int x1 = std::min(x0 + 1, p.width - 1), y1 = std::min(y0 + 1, p.height - 1);
  const int fx = (x >> 8) & 0xFF, fy = (y >> 8) & 0xFF;
  const uint8_t* r0 = p.data + std::ptrdiff_t(y0) * p.pitch;
  const uint8_t* r1 = p.data + std::ptrdiff_t(y1) * p.pitch;
  const int s = p.step;
  const int top = (int(r0[x0 * s]) << 8) + (int(r0[x1 * s]) - int(r0[x0 * s])) * fx;
  const int bottom = (int(r1[x0 * s]) << 8) + (int(r1[x1 * s]) - int(r1[x0 * s])) * fx;
  return (top << 8) + (bottom - top) * fy;
}

void SampleRowScalar(const Plane& p, Walk w, int count, uint8_t* out) {
  // The flag covers the whole walk, so one test picks the loop. Setting it for a walk that reaches
  // the last column or row would make Read fetch beyond the plane.
  if (w.inside) {
    for (int i = 0; i < count; i++, w.at.x += w.step.x, w.at.y += w.step.y) out[i] = Store(Read(p, w.at.x, w.at.y));
  } else {
    for (int i = 0; i < count; i++, w.at.x += w.step.x, w.at.y += w.step.y) {
      out[i] = Store(ReadClamped(p, w.at.x, w.at.y));
    }
  }
}

void SampleChromaRowScalar(const Plane& cb, const Plane& cr, Walk w, int count, uint8_t* u, uint8_t* v) {
  if (w.inside && cb.step == 1 && cr.step == 1) {
    // planar chroma: one position and weights for both planes
    for (int i = 0; i < count; i++, w.at.x += w.step.x, w.at.y += w.step.y) {
      const int x = w.at.x >> 16, y = w.at.y >> 16;
      const int fx = (w.at.x >> 8) & 0xFF, fy = (w.at.y >> 8) & 0xFF;
      const uint8_t* p = cb.data + std::ptrdiff_t(y) * cb.pitch + x;
      const uint8_t* q = cr.data + std::ptrdiff_t(y) * cr.pitch + x;
      u[i] = Store(Mix<1>(p, p + cb.pitch, fx, fy));
      v[i] = Store(Mix<1>(q, q + cr.pitch, fx, fy));
    }
    return;
  }
  // Interleaved chroma and walks that need clamping come here, with position and weights worked
  // out anew for each plane.
  for (int i = 0; i < count; i++, w.at.x += w.step.x, w.at.y += w.step.y) {
    u[i] = Store(w.inside ? Read(cb, w.at.x, w.at.y) : ReadClamped(cb, w.at.x, w.at.y));
    v[i] = Store(w.inside ? Read(cr, w.at.x, w.at.y) : ReadClamped(cr, w.at.x, w.at.y));
  }
}

void BlendRowScalar(const Plane& p, Walk a, Walk b, const float* weights, int count, uint8_t* out) {
  for (int i = 0; i < count; i++, a.at.x += a.step.x, a.at.y += a.step.y, b.at.x += b.step.x, b.at.y += b.step.y) {
    const float w = weights[i];
    // A lens without weight is not read; its zero adds nothing to the sum. Reads are clamped
    // whatever the walks' inside flags say, which gives the same value for positions that do lie
    // inside.
    const int first = w > 0.0f ? ReadClamped(p, a.at.x, a.at.y) : 0;
    const int second = w < 1.0f ? ReadClamped(p, b.at.x, b.at.y) : 0;
    out[i] = Store(MixLenses(first, second, w));
  }
}

void BlendChromaRowScalar(const Plane& cb, const Plane& cr, Walk a, Walk b, const float* weights, int count,
                          uint8_t* u, uint8_t* v) {
  for (int i = 0; i < count; i++, a.at.x += a.step.x, a.at.y += a.step.y, b.at.x += b.step.x, b.at.y += b.step.y) {
    const float w = weights[i];
    const bool useFirst = w > 0.0f, useSecond = w < 1.0f;
    u[i] = Store(MixLenses(useFirst ? ReadClamped(cb, a.at.x, a.at.y) : 0,
                           useSecond ? ReadClamped(cb, b.at.x, b.at.y) : 0, w));
    v[i] = Store(MixLenses(useFirst ? ReadClamped(cr, a.at.x, a.at.y) : 0,
                           useSecond ? ReadClamped(cr, b.at.x, b.at.y) : 0, w));
  }
}

void SampleAtScalar(const Plane& p, const Spots& at, int count, bool inside, uint8_t* out) {
  if (inside) {
    for (int i = 0; i < count; i++) out[i] = Store(Read(p, at.x[i], at.y[i]));
  } else {
    for (int i = 0; i < count; i++) out[i] = Store(ReadClamped(p, at.x[i], at.y[i]));
  }
}

void SampleChromaAtScalar(const Plane& cb, const Plane& cr, const Spots& at, int count, uint8_t* u, uint8_t* v) {
  for (int i = 0; i < count; i++) {
    // No inside flag is taken here: for a position inside the plane the clamp changes nothing, so
    // ReadClamped and Read agree.
    u[i] = Store(ReadClamped(cb, at.x[i], at.y[i]));
    v[i] = Store(ReadClamped(cr, at.x[i], at.y[i]));
  }
}

void BlendAtScalar(const Plane& p, const Spots& a, const Spots& b, const float* weights, int count, uint8_t* out) {
  for (int i = 0; i < count; i++) {
    const float w = weights[i];
    const int first = w > 0.0f ? ReadClamped(p, a.x[i], a.y[i]) : 0;
    const int second = w < 1.0f ? ReadClamped(p, b.x[i], b.y[i]) : 0;
    out[i] = Store(MixLenses(first, second, w));
  }
}

void BlendChromaAtScalar(const Plane& cb, const Plane& cr, const Spots& a, const Spots& b, const float* weights,
                         int count, uint8_t* u, uint8_t* v) {
  for (int i = 0; i < count; i++) {
    const float w = weights[i];
    const bool useFirst = w > 0.0f, useSecond = w < 1.0f;
    u[i] = Store(MixLenses(useFirst ? ReadClamped(cb, a.x[i], a.y[i]) : 0,
                           useSecond ? ReadClamped(cb, b.x[i], b.y[i]) : 0, w));
    v[i] = Store(MixLenses(useFirst ? ReadClamped(cr, a.x[i], a.y[i]) : 0,
                           useSecond ? ReadClamped(cr, b.x[i], b.y[i]) : 0, w));
  }
}


// ---- AVX2: eight positions at once ----------------------------------------
//
// Every position is clamped as ReadClamped clamps it, and one on the last
// column (row) takes the texel pair before it with the whole weight on its
// second texel: the same sum, and the two texels of a pair and the two rows
// always lie inside the plane. The pairs come by 32-bit gathers: the top
// row's from the pair's first byte on, the bottom row's (of a one-sample
// plane) ending at its second byte, so that no read passes the plane's ends.

#define TWO_LENS_AVX2 __attribute__((target("avx2")))
// the eight-pixel steps inlined into each row loop
#define TWO_LENS_AVX2_STEP __attribute__((target("avx2"), always_inline))

// A plane's sizes in every lane.
struct Lanes {
  __m256i maxX, maxY, lastX, lastY, pitch;
};

TWO_LENS_AVX2_STEP inline Lanes LanesOf(const Plane& p) {
  // maxX and maxY are fixed-point limits as in ReadClamped, while lastX and lastY are plain
  // indices of the first texel in the last pair. A one-texel side would make that index -1, so
  // VectorPlane has to hold first.
  return {_mm256_set1_epi32((p.width - 1) << 16), _mm256_set1_epi32((p.height - 1) << 16),
          _mm256_set1_epi32(p.width - 2), _mm256_set1_epi32(p.height - 2), _mm256_set1_epi32(p.pitch)};
}

// Eight samples' byte offsets of their top-left texels, the horizontal
// weights (256 - fx) | fx << 16 and the vertical fractions.
struct Taps {
  __m256i offset, wx, fy;
};

// Positions of a walk inside the plane need no clamping: they already lie
// before the last column and row.
template <int Step, bool Clamp>
TWO_LENS_AVX2_STEP inline Taps TapsAt(__m256i x, __m256i y, const Lanes& l) {
  const __m256i byte = _mm256_set1_epi32(0xFF), whole = _mm256_set1_epi32(256);
  // Clamp is a template argument, so the loops for walks inside the plane carry none of this work.
  // Without it the caller vouches that each position lies before the last column and row, as for
  // Read.
  if (Clamp) {
    const __m256i zero = _mm256_setzero_si256();
    x = _mm256_min_epi32(_mm256_max_epi32(x, zero), l.maxX);
    y = _mm256_min_epi32(_mm256_max_epi32(y, zero), l.maxY);
  }
  __m256i x0 = _mm256_srai_epi32(x, 16), y0 = _mm256_srai_epi32(y, 16);
  __m256i fx = _mm256_and_si256(_mm256_srai_epi32(x, 8), byte), fy = _mm256_and_si256(_mm256_srai_epi32(y, 8), byte);
  if (Clamp) {
    // The comparison comes before the minimum, which would hide the case. With width 4 and x =
    // 3.0, x0 = 3 exceeds lastX = 2: x0 becomes 2 and fx 256, so texel 2 gets weight 0 and texel 3
    // the full 256.
    const __m256i lastColumn = _mm256_cmpgt_epi32(x0, l.lastX), lastRow = _mm256_cmpgt_epi32(y0, l.lastY);
    x0 = _mm256_min_epi32(x0, l.lastX);
    y0 = _mm256_min_epi32(y0, l.lastY);
    fx = _mm256_blendv_epi8(fx, whole, lastColumn);
    fy = _mm256_blendv_epi8(fy, whole, lastRow);
  }
  Taps t;
  // The product stays within 32 bits because VectorPlane bounds pitch times height. An interleaved
  // texel is two bytes wide, hence the doubled x0.
  t.offset = _mm256_add_epi32(_mm256_mullo_epi32(y0, l.pitch), Step == 2 ? _mm256_slli_epi32(x0, 1) : x0);
  // madd_epi16 later forms a * (256 - fx) + b * fx, equal to the scalar (a << 8) + (b - a) * fx.
  // For a = 10, b = 30 and fx = 64 that is 1920 + 1920 = 3840.
  t.wx = _mm256_or_si256(_mm256_sub_epi32(whole, fx), _mm256_slli_epi32(fx, 16));
  t.fy = fy;
  return t;
}

// Bytes i and j of every lane as two 16-bit values.
TWO_LENS_AVX2_STEP inline __m256i Pick(char i, char j) {
  // An index with its top bit set makes shuffle_epi8 write a zero byte, which widens each picked
  // byte to 16 bits. The shuffle works within each 128-bit half, so the same indices are listed
  // twice.
  const char z = char(0x80);
  return _mm256_setr_epi8(i, z, j, z, char(i + 4), z, char(j + 4), z, char(i + 8), z, char(j + 8), z, char(i + 12), z,
                          char(j + 12), z, i, z, j, z, char(i + 4), z, char(j + 4), z, char(i + 8), z, char(j + 8), z,
                          char(i + 12), z, char(j + 12), z);
}

// The vertical step of two rows' horizontal mixes.
TWO_LENS_AVX2_STEP inline __m256i Vertical(__m256i top, __m256i bottom, __m256i fy) {
  // Has the form of Mix's last line; with fy = 256 it yields bottom << 8, the whole weight on the
  // lower row.
  return _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), fy));
}

// Eight samples of a plane of one-byte samples.
TWO_LENS_AVX2_STEP inline __m256i Bilinear(const Plane& p, const Taps& t) {
  // Each gather reads four bytes. In a plane 4 wide and 2 high with pitch 4, the last pair has
  // offset 2: the top read covers bytes 2 .. 5 and uses 2 and 3; the bottom read starts at 2 + 4 -
  // 2 = 4, covers 4 .. 7 and uses 6 and 7, the plane's last two.
  const __m256i r0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.data), t.offset, 1);
  const __m256i r1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.data + p.pitch - 2), t.offset, 1);
  return Vertical(_mm256_madd_epi16(_mm256_shuffle_epi8(r0, Pick(0, 1)), t.wx),
                  _mm256_madd_epi16(_mm256_shuffle_epi8(r1, Pick(2, 3)), t.wx), t.fy);
}

// Eight samples of each plane of an interleaved pair (NV12's chroma).
TWO_LENS_AVX2_STEP inline void BilinearPair(const Plane& p, const Taps& t, __m256i& first, __m256i& second) {
  // Two interleaved texels fill the four bytes exactly, so the bottom row needs no shifted start
  // here: bytes 0 and 2 belong to the first plane, 1 and 3 to the second.
  const __m256i r0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.data), t.offset, 1);
  const __m256i r1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(p.data + p.pitch), t.offset, 1);
  const __m256i even = Pick(0, 2), odd = Pick(1, 3);
  first = Vertical(_mm256_madd_epi16(_mm256_shuffle_epi8(r0, even), t.wx),
                   _mm256_madd_epi16(_mm256_shuffle_epi8(r1, even), t.wx), t.fy);
  second = Vertical(_mm256_madd_epi16(_mm256_shuffle_epi8(r0, odd), t.wx),
                    _mm256_madd_epi16(_mm256_shuffle_epi8(r1, odd), t.wx), t.fy);
}

// Eight samples (scaled by 65536) stored as bytes.
TWO_LENS_AVX2_STEP inline void Store8(__m256i v, uint8_t* out) {
  const __m256i rounded = _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32768)), 16);
  const __m256i words = _mm256_packus_epi32(rounded, rounded);  // v0..3 v0..3 | v4..7 v4..7
  // The pack works within each 128-bit half and leaves its values there twice, so the low 64 bits
  // of both halves are joined before the second pack. Exactly eight bytes are written.
  const __m128i w = _mm_unpacklo_epi64(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(w, w));
}

// The blend int(first w + second (1 - w)), a lens left out (as zero) where
// its weight is none.
TWO_LENS_AVX2_STEP inline __m256i Blend(__m256i first, __m256i second, __m256 w) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  // The comparison's mask of all ones or all zeros keeps the sample or turns it into 0.0, in place
  // of the scalar code's skipped read. The final conversion truncates as the cast in MixLenses
  // does.
  const __m256 a = _mm256_and_ps(_mm256_cvtepi32_ps(first), _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
  const __m256 b = _mm256_and_ps(_mm256_cvtepi32_ps(second), _mm256_cmp_ps(w, one, _CMP_LT_OQ));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(a, w), _mm256_mul_ps(b, _mm256_sub_ps(one, w))));
}

// A walk's first eight positions, and its step over eight.
struct Positions {
  __m256i x, y, dx, dy;
};

TWO_LENS_AVX2_STEP inline Positions PositionsOf(const Walk& w) {
  // Lane k starts k steps into the walk, and each Advance moves every lane by eight steps. For
  // at.x = 1000 and step.x = 10 the lanes hold 1000 .. 1070 and dx is 80.
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  Positions p;
  p.x = _mm256_add_epi32(_mm256_set1_epi32(w.at.x), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(w.step.x)));
  p.y = _mm256_add_epi32(_mm256_set1_epi32(w.at.y), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(w.step.y)));
  p.dx = _mm256_set1_epi32(int32_t(uint32_t(w.step.x) * 8u));
  p.dy = _mm256_set1_epi32(int32_t(uint32_t(w.step.y) * 8u));
  return p;
}

TWO_LENS_AVX2_STEP inline void Advance(Positions& p) {
  p.x = _mm256_add_epi32(p.x, p.dx);
  p.y = _mm256_add_epi32(p.y, p.dy);
}

// The positions of a walk's last `count - i` pixels from pixel i on, the
// lanes past its end repeating its last pixel (they are computed and not
// stored, and stay where the walk lies).
TWO_LENS_AVX2_STEP inline Positions TailOf(const Walk& w, int i, int count) {
  // Needs i < count. For i = 8 and count = 10 the lanes become 0, 1, 1 and so on, so the indices
  // are 8, 9, 9 and so on. Running on past the end instead could carry an unclamped gather out of
  // the plane.
  const __m256i lanes = _mm256_min_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(count - i - 1));
  const __m256i index = _mm256_add_epi32(lanes, _mm256_set1_epi32(i));
  Positions p;
  p.x = _mm256_add_epi32(_mm256_set1_epi32(w.at.x), _mm256_mullo_epi32(index, _mm256_set1_epi32(w.step.x)));
  p.y = _mm256_add_epi32(_mm256_set1_epi32(w.at.y), _mm256_mullo_epi32(index, _mm256_set1_epi32(w.step.y)));
  p.dx = p.dy = _mm256_setzero_si256();
  return p;
}

// Weights i .. count - 1, the lanes past the end repeating the last.
TWO_LENS_AVX2_STEP inline __m256 TailWeights(const float* weights, int i, int count) {
  alignas(32) float w[8];
  // Copied one by one because an eight-float load at i would read past the end of the weights.
  for (int j = 0; j < 8; j++) w[j] = weights[std::min(i + j, count - 1)];
  return _mm256_load_ps(w);
}

// Stores the first n (below 8) of eight samples.
TWO_LENS_AVX2_STEP inline void StoreFirst(__m256i v, int n, uint8_t* out) {
  // Store8 writes eight bytes, which would spill over whatever follows the row's end, so it fills
  // a buffer and only n bytes are copied on.
  alignas(16) uint8_t bytes[8];
  Store8(v, bytes);
  std::memcpy(out, bytes, size_t(n));
}

// The two chroma planes' samples at the same positions (one set of taps
// when their rows are equally far apart).
template <bool Clamp>
TWO_LENS_AVX2_STEP inline void ChromaAt(const Plane& cb, const Plane& cr, const Lanes& lu, const Lanes& lv,
                                        const Positions& at, __m256i& u, __m256i& v) {
  // For interleaved chroma both samples come through cb alone. cr is not read, so it has to be the
  // same rows one byte further on.
  if (cb.step == 2) {
    BilinearPair(cb, TapsAt<2, Clamp>(at.x, at.y, lu), u, v);
    return;
  }
  const Taps tu = TapsAt<1, Clamp>(at.x, at.y, lu);
  u = Bilinear(cb, tu);
  // Sharing the taps relies on both planes having one size, since they were clamped to cb's. With
  // different pitches the offsets differ and are computed again.
  v = Bilinear(cr, cr.pitch == cb.pitch ? tu : TapsAt<1, Clamp>(at.x, at.y, lv));
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline int SampleRowLoop(const Plane& p, const Walk& walk, int count, uint8_t* out) {
  const Lanes l = LanesOf(p);
  Positions at = PositionsOf(walk);
  int i = 0;
  // With count = 21 this stores pixels 0 .. 7 and 8 .. 15, and the tail below stores the last 5.
  // TapsAt<1> takes neighbouring bytes as neighbouring texels, so the plane must have one-byte
  // samples.
  for (; i + 8 <= count; i += 8, Advance(at)) Store8(Bilinear(p, TapsAt<1, Clamp>(at.x, at.y, l)), out + i);
  if (i < count) {
    const Positions tail = TailOf(walk, i, count);
    StoreFirst(Bilinear(p, TapsAt<1, Clamp>(tail.x, tail.y, l)), count - i, out + i);
  }
  // The tail is done here too, so the count returned leaves the caller's scalar pass nothing to
  // do.
  return count;
}

TWO_LENS_AVX2 int SampleRowAvx2(const Plane& p, const Walk& walk, int count, uint8_t* out) {
  return walk.inside ? SampleRowLoop<false>(p, walk, count, out) : SampleRowLoop<true>(p, walk, count, out);
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline int SampleChromaRowLoop(const Plane& cb, const Plane& cr, const Walk& walk, int count,
                                                  uint8_t* u, uint8_t* v) {
  const Lanes lu = LanesOf(cb), lv = LanesOf(cr);
  Positions at = PositionsOf(walk);
  int i = 0;
  for (; i + 8 <= count; i += 8, Advance(at)) {
    __m256i su, sv;
    ChromaAt<Clamp>(cb, cr, lu, lv, at, su, sv);
    Store8(su, u + i);
    Store8(sv, v + i);
  }
  if (i < count) {
    __m256i su, sv;
    // TailOf counts pixels from the start of the walk, so it is given the original walk and not
    // the advanced positions.
    ChromaAt<Clamp>(cb, cr, lu, lv, TailOf(walk, i, count), su, sv);
    StoreFirst(su, count - i, u + i);
    StoreFirst(sv, count - i, v + i);
  }
  return count;
}

TWO_LENS_AVX2 int SampleChromaRowAvx2(const Plane& cb, const Plane& cr, const Walk& walk, int count, uint8_t* u,
                                      uint8_t* v) {
  return walk.inside ? SampleChromaRowLoop<false>(cb, cr, walk, count, u, v)
                     : SampleChromaRowLoop<true>(cb, cr, walk, count, u, v);
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline int BlendRowLoop(const Plane& p, const Walk& first, const Walk& second, const float* weights,
                                           int count, uint8_t* out) {
  const Lanes l = LanesOf(p);
  Positions a = PositionsOf(first), b = PositionsOf(second);
  int i = 0;
  for (; i + 8 <= count; i += 8, Advance(a), Advance(b)) {
    // Both lenses are sampled in all lanes, even where one has no weight; Blend then drops the
    // unwanted one. Its position must therefore still be readable, either clamped or inside the
    // plane.
    const __m256i s1 = Bilinear(p, TapsAt<1, Clamp>(a.x, a.y, l)), s2 = Bilinear(p, TapsAt<1, Clamp>(b.x, b.y, l));
    Store8(Blend(s1, s2, _mm256_loadu_ps(weights + i)), out + i);
  }
  if (i < count) {
    const Positions ta = TailOf(first, i, count), tb = TailOf(second, i, count);
    const __m256i s1 = Bilinear(p, TapsAt<1, Clamp>(ta.x, ta.y, l)), s2 = Bilinear(p, TapsAt<1, Clamp>(tb.x, tb.y, l));
    StoreFirst(Blend(s1, s2, TailWeights(weights, i, count)), count - i, out + i);
  }
  return count;
}

TWO_LENS_AVX2 int BlendRowAvx2(const Plane& p, const Walk& first, const Walk& second, const float* weights, int count,
                               uint8_t* out) {
  // One template argument serves both walks, so a single walk outside the plane sends both through
  // the clamped loop.
  return first.inside && second.inside ? BlendRowLoop<false>(p, first, second, weights, count, out)
                                       : BlendRowLoop<true>(p, first, second, weights, count, out);
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline int BlendChromaRowLoop(const Plane& cb, const Plane& cr, const Walk& first,
                                                 const Walk& second, const float* weights, int count, uint8_t* u,
                                                 uint8_t* v) {
  const Lanes lu = LanesOf(cb), lv = LanesOf(cr);
  Positions a = PositionsOf(first), b = PositionsOf(second);
  int i = 0;
  for (; i + 8 <= count; i += 8, Advance(a), Advance(b)) {
    __m256i u1, v1, u2, v2;
    ChromaAt<Clamp>(cb, cr, lu, lv, a, u1, v1);
    ChromaAt<Clamp>(cb, cr, lu, lv, b, u2, v2);
    // The same weights blend both planes, one weight for each chroma sample, so the array is at
    // chroma resolution here.
    const __m256 w = _mm256_loadu_ps(weights + i);
    Store8(Blend(u1, u2, w), u + i);
    Store8(Blend(v1, v2, w), v + i);
  }
  if (i < count) {
    __m256i u1, v1, u2, v2;
    ChromaAt<Clamp>(cb, cr, lu, lv, TailOf(first, i, count), u1, v1);
    ChromaAt<Clamp>(cb, cr, lu, lv, TailOf(second, i, count), u2, v2);
    const __m256 w = TailWeights(weights, i, count);
    StoreFirst(Blend(u1, u2, w), count - i, u + i);
    StoreFirst(Blend(v1, v2, w), count - i, v + i);
  }
  return count;
}

TWO_LENS_AVX2 int BlendChromaRowAvx2(const Plane& cb, const Plane& cr, const Walk& first, const Walk& second,
                                     const float* weights, int count, uint8_t* u, uint8_t* v) {
  return first.inside && second.inside ? BlendChromaRowLoop<false>(cb, cr, first, second, weights, count, u, v)
                                       : BlendChromaRowLoop<true>(cb, cr, first, second, weights, count, u, v);
}

// Positions i .. i + 7 of a row given one by one; past its end the lanes
// repeat its last position.
TWO_LENS_AVX2_STEP inline Positions SpotsOf(const Spots& s, int i, int count) {
  Positions p;
  // A list has no common step, so dx and dy stay zero, and the loops load eight new positions each
  // time instead of calling Advance.
  p.dx = p.dy = _mm256_setzero_si256();
  if (i + 8 <= count) {
    p.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.x + i));
    p.y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.y + i));
    return p;
  }
  alignas(32) int32_t x[8], y[8];
  for (int j = 0; j < 8; j++) {
    // The index stops at count - 1, so nothing beyond the list is read and the spare lanes hold a
    // position as readable as the last one.
    x[j] = s.x[std::min(i + j, count - 1)];
    y[j] = s.y[std::min(i + j, count - 1)];
  }
  p.x = _mm256_load_si256(reinterpret_cast<const __m256i*>(x));
  p.y = _mm256_load_si256(reinterpret_cast<const __m256i*>(y));
  return p;
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline void SampleAtLoop(const Plane& p, const Spots& at, int count, uint8_t* out) {
  const Lanes l = LanesOf(p);
  for (int i = 0; i < count; i += 8) {
    const Positions s = SpotsOf(at, i, count);
    const __m256i v = Bilinear(p, TapsAt<1, Clamp>(s.x, s.y, l));
    // The tail is handled within the loop: SpotsOf has already filled the spare lanes, and only
    // the store has to be shortened.
    if (i + 8 <= count) {
      Store8(v, out + i);
    } else {
      StoreFirst(v, count - i, out + i);
    }
  }
}

TWO_LENS_AVX2 void SampleAtAvx2(const Plane& p, const Spots& at, int count, bool inside, uint8_t* out) {
  inside ? SampleAtLoop<false>(p, at, count, out) : SampleAtLoop<true>(p, at, count, out);
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline void SampleChromaAtLoop(const Plane& cb, const Plane& cr, const Spots& at, int count,
                                                  uint8_t* u, uint8_t* v) {
  const Lanes lu = LanesOf(cb), lv = LanesOf(cr);
  for (int i = 0; i < count; i += 8) {
    __m256i su, sv;
    ChromaAt<Clamp>(cb, cr, lu, lv, SpotsOf(at, i, count), su, sv);
    if (i + 8 <= count) {
      Store8(su, u + i);
      Store8(sv, v + i);
    } else {
      StoreFirst(su, count - i, u + i);
      StoreFirst(sv, count - i, v + i);
    }
  }
}

TWO_LENS_AVX2 void SampleChromaAtAvx2(const Plane& cb, const Plane& cr, const Spots& at, int count, bool inside,
                                      uint8_t* u, uint8_t* v) {
  inside ? SampleChromaAtLoop<false>(cb, cr, at, count, u, v) : SampleChromaAtLoop<true>(cb, cr, at, count, u, v);
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline void BlendAtLoop(const Plane& p, const Spots& first, const Spots& second,
                                           const float* weights, int count, uint8_t* out) {
  const Lanes l = LanesOf(p);
  for (int i = 0; i < count; i += 8) {
    const Positions a = SpotsOf(first, i, count), b = SpotsOf(second, i, count);
    const __m256i s1 = Bilinear(p, TapsAt<1, Clamp>(a.x, a.y, l)), s2 = Bilinear(p, TapsAt<1, Clamp>(b.x, b.y, l));
    if (i + 8 <= count) {
      Store8(Blend(s1, s2, _mm256_loadu_ps(weights + i)), out + i);
    } else {
      StoreFirst(Blend(s1, s2, TailWeights(weights, i, count)), count - i, out + i);
    }
  }
}

TWO_LENS_AVX2 void BlendAtAvx2(const Plane& p, const Spots& first, const Spots& second, const float* weights,
                               int count, bool inside, uint8_t* out) {
  // The flag speaks for both lists together: it may be true only if every position in first and in
  // second lies before the last column and row, those with a zero weight included.
  inside ? BlendAtLoop<false>(p, first, second, weights, count, out)
         : BlendAtLoop<true>(p, first, second, weights, count, out);
}

template <bool Clamp>
TWO_LENS_AVX2_STEP inline void BlendChromaAtLoop(const Plane& cb, const Plane& cr, const Spots& first,
                                                 const Spots& second, const float* weights, int count, uint8_t* u,
                                                 uint8_t* v) {
  const Lanes lu = LanesOf(cb), lv = LanesOf(cr);
  for (int i = 0; i < count; i += 8) {
    __m256i u1, v1, u2, v2;
    ChromaAt<Clamp>(cb, cr, lu, lv, SpotsOf(first, i, count), u1, v1);
    ChromaAt<Clamp>(cb, cr, lu, lv, SpotsOf(second, i, count), u2, v2);
    const bool whole = i + 8 <= count;
    const __m256 w = whole ? _mm256_loadu_ps(weights + i) : TailWeights(weights, i, count);
    if (whole) {
      Store8(Blend(u1, u2, w), u + i);
      Store8(Blend(v1, v2, w), v + i);
    } else {
      StoreFirst(Blend(u1, u2, w), count - i, u + i);
      StoreFirst(Blend(v1, v2, w), count - i, v + i);
    }
  }
}

TWO_LENS_AVX2 void BlendChromaAtAvx2(const Plane& cb, const Plane& cr, const Spots& first, const Spots& second,
                                     const float* weights, int count, bool inside, uint8_t* u, uint8_t* v) {
  inside ? BlendChromaAtLoop<false>(cb, cr, first, second, weights, count, u, v)
         : BlendChromaAtLoop<true>(cb, cr, first, second, weights, count, u, v);
}

// ToFixed of eight coordinates along one axis of a plane `size` texels long.
TWO_LENS_AVX2_STEP inline __m256i FixedOf(__m256 t, __m256 size, __m256 high) {
  // The half shift puts texel k's centre at position k: for t = 0.5 and size = 8 the result is
  // 3.5, or 229376. The limits keep far-off coordinates from overflowing the integer. A NaN passes
  // through both of them, converts to the lowest int32 and so fails the inside test in
  // CellSpotsAvx2.
  const __m256 half = _mm256_set1_ps(0.5f), low = _mm256_set1_ps(-4.0f);
  __m256 v = _mm256_sub_ps(_mm256_mul_ps(t, size), half);
  v = _mm256_min_ps(high, _mm256_max_ps(low, v));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(65536.0f)), half));
}

// int32(double(span) / double(steps)) in every lane.
TWO_LENS_AVX2_STEP inline __m256i QuotientOf(__m256i span, __m256i steps) {
  // A span can need more than float's 24 bits, hence doubles, four to a vector and so in two
  // halves. Where steps is 0 the quotient means nothing, and the caller masks it out.
  const __m256d lo = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(span)),
                                   _mm256_cvtepi32_pd(_mm256_castsi256_si128(steps)));
  const __m256d hi = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(span, 1)),
                                   _mm256_cvtepi32_pd(_mm256_extracti128_si256(steps, 1)));
  return _mm256_setr_m128i(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
}

// MakeWalk of eight cells at once, each lane the same float and double
// operations in the same order (the clamps keep std::min / std::max's
// answers for every input, NaN included, by their operands' order); then
// each cell's positions eight at a time, as WalkSpots steps them.
TWO_LENS_AVX2 bool CellSpotsAvx2(const float* ex, const float* ey, const CellWalks& cells, int first, int end, int w,
                                 int h, int32_t* px, int32_t* py) {
  const __m256 sizeX = _mm256_set1_ps(float(w)), sizeY = _mm256_set1_ps(float(h));
  const __m256 highX = _mm256_set1_ps(float(w) + 4.0f), highY = _mm256_set1_ps(float(h) + 4.0f);
  // Greater than 63 stands for at least 64, so both ends of a cell must keep 64 units, or 1/1024
  // of a texel, away from the borders.
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1), slack = _mm256_set1_epi32(64 - 1);
  const __m256i maxX = _mm256_set1_epi32(((w - 1) << 16) - 64), maxY = _mm256_set1_epi32(((h - 1) << 16) - 64);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i outside = zero;
  for (int c = first; c < end; c += 8) {
    // Cell c lies between nodes c and c + 1. Eight cells are loaded even if fewer remain, so ex
    // and ey must be readable up to index c + 8 of the last step: with first = 0 and end = 10 that
    // is index 16, though only nodes 0 .. 10 count.
    const __m256 lx = _mm256_loadu_ps(ex + c), rx = _mm256_loadu_ps(ex + c + 1);
    const __m256 ly = _mm256_loadu_ps(ey + c), ry = _mm256_loadu_ps(ey + c + 1);
    const __m256 f0 = _mm256_loadu_ps(cells.f0.data() + c), df = _mm256_loadu_ps(cells.df.data() + c);
    const __m256i count = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells.count.data() + c));
    const __m256i steps = _mm256_sub_epi32(count, one);
    const __m256 dx = _mm256_sub_ps(rx, lx), dy = _mm256_sub_ps(ry, ly);
    // The fraction of the cell's last position. With a single one, steps is 0 and both ends
    // coincide.
    const __m256 fb = _mm256_add_ps(f0, _mm256_mul_ps(df, _mm256_cvtepi32_ps(steps)));
    const __m256i ax = FixedOf(_mm256_add_ps(lx, _mm256_mul_ps(dx, f0)), sizeX, highX);
    const __m256i ay = FixedOf(_mm256_add_ps(ly, _mm256_mul_ps(dy, f0)), sizeY, highY);
    const __m256i bx = FixedOf(_mm256_add_ps(lx, _mm256_mul_ps(dx, fb)), sizeX, highX);
    const __m256i by = FixedOf(_mm256_add_ps(ly, _mm256_mul_ps(dy, fb)), sizeY, highY);
    // With one position or none there is no step to take; the mask also removes the quotient of a
    // division by zero.
    const __m256i several = _mm256_cmpgt_epi32(count, one);
    const __m256i stepX = _mm256_and_si256(several, QuotientOf(_mm256_sub_epi32(bx, ax), steps));
    const __m256i stepY = _mm256_and_si256(several, QuotientOf(_mm256_sub_epi32(by, ay), steps));
    // Testing the two ends is enough: the step is cut toward zero, so the positions between them
    // do not pass the far end.
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_min_epi32(ax, bx), slack),
                         _mm256_cmpgt_epi32(_mm256_min_epi32(ay, by), slack)),
        _mm256_and_si256(_mm256_cmpgt_epi32(maxX, _mm256_max_epi32(ax, bx)),
                         _mm256_cmpgt_epi32(maxY, _mm256_max_epi32(ay, by))));
    // the run's cells that have positions
    const __m256i taken =
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(end - c), lanes), _mm256_cmpgt_epi32(count, zero));
    // Only lanes that belong to the run and have positions can mark it as outside; padding lanes
    // and empty cells hold values that mean nothing.
    outside = _mm256_or_si256(outside, _mm256_andnot_si256(inside, taken));
    alignas(32) int32_t out[4][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]), ax);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[1]), ay);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[2]), stepX);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[3]), stepY);
    for (int j = 0; j < 8 && c + j < end; j++) {
      const int n = cells.count[size_t(c + j)];
      int32_t *x = px + cells.at[size_t(c + j)], *y = py + cells.at[size_t(c + j)];
      const __m256i sx = _mm256_set1_epi32(out[2][j]), sy = _mm256_set1_epi32(out[3][j]);
      __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(out[0][j]), _mm256_mullo_epi32(lanes, sx));
      __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(out[1][j]), _mm256_mullo_epi32(lanes, sy));
      const __m256i ux = _mm256_slli_epi32(sx, 3), uy = _mm256_slli_epi32(sy, 3);
      // Stores go out in eights, so a cell of 10 writes 16 entries. The 6 extra ones are replaced
      // when the next cells are written, which is why cells are taken in rising order. After the
      // last cell px and py need room for up to 7 more.
      for (int i = 0; i < n; i += 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + i), vx);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + i), vy);
        vx = _mm256_add_epi32(vx, ux);
        vy = _mm256_add_epi32(vy, uy);
      }
    }
  }
  // testz gives 1 when no bit is set, that is, when no cell with positions was outside.
  return _mm256_testz_si256(outside, outside) != 0;
}

#undef TWO_LENS_AVX2_STEP
#undef TWO_LENS_AVX2

// Whether the eight-pixel form may read the plane: at least two texels
// each way (the pair before the last), rows at least a row of samples
// apart, byte offsets within 32 bits.
bool VectorPlane(const Plane& p) {
  // The pitch test also turns away a negative pitch. The 32-bit bound matters because the gathers
  // index with signed 32-bit offsets; a plane that fails goes to the scalar code, which computes
  // its offsets in ptrdiff_t.
  return p.width >= 2 && p.height >= 2 && p.pitch >= p.width * p.step &&
         int64_t(p.pitch) * (int64_t(p.height) + 1) < INT32_MAX;
}

}  // namespace

std::vector<CellSpan> CellSpans(const std::vector<float>& xs) {
  // Fewer than two nodes make no cell, and the guard keeps size() - 1 from wrapping around on an
  // empty list.
  std::vector<CellSpan> cells(xs.size() > 1 ? xs.size() - 1 : 0);
  for (size_t c = 0; c < cells.size(); c++) {
    CellSpan& cell = cells[c];
    cell.x0 = int(xs[c]);
    const int x1 = int(xs[c + 1]);
    cell.count = x1 - cell.x0;
    // For nodes 0, 5, 8 the first cell has x0 = 0, count = 5, f0 = 0.1 and df = 0.2, so its pixel
    // centres fall at 0.1, 0.3 and on to 0.9 of the cell.
    const float span = xs[c + 1] - xs[c];
    cell.f0 = 0.5f / span;
    cell.df = 1.0f / span;
    // A chroma block belongs to the cell holding its even left pixel, so none is taken twice.
    // Nodes 0, 5, 8 give blocks 0 .. 2 to the first cell; the second starts at cx0 = 6 with (8 - 6
    // + 1) / 2 = 1 block.
    cell.cx0 = cell.x0 + (cell.x0 & 1);
    cell.blocks = cell.cx0 < x1 ? (x1 - cell.cx0 + 1) / 2 : 0;
    // A block two pixels wide has its centre one pixel right of cx0: for the cell from 5 to 8 that
    // is (6 + 1 - 5) / 3 = 0.667.
    cell.cf0 = (float(cell.cx0) + 1.0f - xs[c]) / span;
  }
  return cells;
}

std::vector<float> NodePositions(int size, int cell) {
  std::vector<float> at;
  // The last cell takes what is left: size = 8 and cell = 5 give 0, 5, 8. cell must be above zero,
  // or the loop does not advance.
  for (int x = 0; x < size; x += cell) at.push_back(float(x));
  at.push_back(float(size));
  return at;
}

ThreadPool& StitchPool() {
  // Built on the first call and shared by later ones; C++ makes the initialisation of a local
  // static thread-safe. hardware_concurrency may return 0, so at least two threads are asked for.
  static ThreadPool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

bool VectorRows() {
  // The AVX2 functions carry their own target attribute and can sit in a build for older
  // processors, so they may be entered only after this answers true.
  return kor::platform::CpuAvx2Path() && vectorAllowed.load(std::memory_order_relaxed);
}

void SetVectorRowsAllowed(bool allowed) { vectorAllowed = allowed; }

void SampleRow(const Plane& plane, const Walk& walk, int count, uint8_t* out) {
  // done is either the whole count or 0, so the scalar call below handles the full row or nothing.
  const int done = count >= 1 && VectorRows() && VectorPlane(plane) ? SampleRowAvx2(plane, walk, count, out) : 0;
  SampleRowScalar(plane, After(walk, done), count - done, out + done);
}

void SampleChromaRow(const Plane& cb, const Plane& cr, const Walk& walk, int count, uint8_t* u, uint8_t* v) {
  // Both planes have to qualify, as one call fills u and v together.
  const int done = count >= 1 && VectorRows() && VectorPlane(cb) && VectorPlane(cr)
                       ? SampleChromaRowAvx2(cb, cr, walk, count, u, v)
                       : 0;
  SampleChromaRowScalar(cb, cr, After(walk, done), count - done, u + done, v + done);
}

void BlendRow(const Plane& plane, const Walk& first, const Walk& second, const float* weights, int count,
              uint8_t* out) {
  const int done =
      count >= 1 && VectorRows() && VectorPlane(plane) ? BlendRowAvx2(plane, first, second, weights, count, out) : 0;
  // Walks, weights and output move on by the same amount, which keeps each weight with its pixel.
  BlendRowScalar(plane, After(first, done), After(second, done), weights + done, count - done, out + done);
}

void BlendChromaRow(const Plane& cb, const Plane& cr, const Walk& first, const Walk& second, const float* weights,
                    int count, uint8_t* u, uint8_t* v) {
  const int done = count >= 1 && VectorRows() && VectorPlane(cb) && VectorPlane(cr)
                       ? BlendChromaRowAvx2(cb, cr, first, second, weights, count, u, v)
                       : 0;
  BlendChromaRowScalar(cb, cr, After(first, done), After(second, done), weights + done, count - done, u + done,
                       v + done);
}

namespace {
CellWalks WalksOf(const std::vector<CellSpan>& spans, bool chroma) {
  CellWalks w;
  w.cells = int(spans.size());
  // Eight spare entries let CellSpotsAvx2 load full vectors that start as late as the last cell.
  const size_t lanes = spans.size() + 8;
  w.f0.assign(lanes, 0.0f);
  w.df.assign(lanes, 0.0f);
  w.count.assign(lanes, 1);
  w.at.assign(lanes, 0);
  for (size_t c = 0; c < spans.size(); c++) {
    const CellSpan& cell = spans[c];
    w.f0[c] = chroma ? cell.cf0 : cell.f0;
    // One chroma sample spans two luma pixels, so its step is twice as large and its index half
    // the pixel position.
    w.df[c] = chroma ? 2.0f * cell.df : cell.df;
    w.count[c] = chroma ? cell.blocks : cell.count;
    w.at[c] = chroma ? cell.cx0 / 2 : cell.x0;
  }
  return w;
}
}  // namespace

CellWalks LumaWalks(const std::vector<CellSpan>& cells) { return WalksOf(cells, false); }
CellWalks ChromaWalks(const std::vector<CellSpan>& cells) { return WalksOf(cells, true); }

bool CellSpots(const float* x, const float* y, const CellWalks& cells, int first, int end, int w, int h, int32_t* px,
               int32_t* py) {
  // The result suits the inside argument of SampleAt and its kin, but only for a plane of the same
  // w and h. Both branches leave positions in px and py at the offsets given by cells.at.
  if (VectorRows()) return CellSpotsAvx2(x, y, cells, first, end, w, h, px, py);
  bool inside = true;
  for (int c = first; c < end; c++) {
    const int n = cells.count[size_t(c)];
    // A cell without pixels has no positions to write and must not decide the result.
    if (n < 1) continue;
    const Walk k = MakeWalk(glm::vec2(x[c], y[c]), glm::vec2(x[c + 1], y[c + 1]), cells.f0[size_t(c)],
                            cells.df[size_t(c)], n, w, h);
    WalkSpots(k, n, px + cells.at[size_t(c)], py + cells.at[size_t(c)]);
    // The loop goes on after a cell that lies outside, because the positions are needed either
    // way.
    inside = inside && k.inside;
  }
  return inside;
}

void SampleAt(const Plane& plane, const Spots& at, int count, bool inside, uint8_t* out) {
  if (count < 1) return;
  if (VectorRows() && VectorPlane(plane)) {
    SampleAtAvx2(plane, at, count, inside, out);
  } else {
    SampleAtScalar(plane, at, count, inside, out);
  }
}

void SampleChromaAt(const Plane& cb, const Plane& cr, const Spots& at, int count, bool inside, uint8_t* u,
                    uint8_t* v) {
  if (count < 1) return;
  if (VectorRows() && VectorPlane(cb) && VectorPlane(cr)) {
    SampleChromaAtAvx2(cb, cr, at, count, inside, u, v);
  } else {
    // The flag is not passed on, since the scalar form clamps each position anyway.
    SampleChromaAtScalar(cb, cr, at, count, u, v);
  }
}

void BlendAt(const Plane& plane, const Spots& first, const Spots& second, const float* weights, int count,
             bool inside, uint8_t* out) {
  if (count < 1) return;
  if (VectorRows() && VectorPlane(plane)) {
    BlendAtAvx2(plane, first, second, weights, count, inside, out);
  } else {
    BlendAtScalar(plane, first, second, weights, count, out);
  }
}

void BlendChromaAt(const Plane& cb, const Plane& cr, const Spots& first, const Spots& second, const float* weights,
                   int count, bool inside, uint8_t* u, uint8_t* v) {
  if (count < 1) return;
  if (VectorRows() && VectorPlane(cb) && VectorPlane(cr)) {
    // Here inside refers to positions in the chroma planes' own texels, so an answer obtained for
    // the luma plane does not carry over.
    BlendChromaAtAvx2(cb, cr, first, second, weights, count, inside, u, v);
  } else {
    BlendChromaAtScalar(cb, cr, first, second, weights, count, u, v);
  }
}

}  // namespace two_lens
}  // namespace zetrender
