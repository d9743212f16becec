/*
 * Turns RGBA rows into U and V bytes, with a plain scalar row and SSE2 and AVX2 rows that compute
 * the same integers in wider steps. WriteVideoRangeChroma takes the last entry of the table that
 * ChromaRowKernels builds and calls it once per chroma row, passing one pointer twice when the
 * block has no second row. Each SIMD row takes whole steps and hands the remaining pixels down,
 * AVX2 to SSE2 to scalar, so an odd last column is handled only in the scalar row. The kernels
 * share T, kBias and kShift, so a change to the offset or rounding reaches them all.
 */
#include "Media/private/chroma_rows.h"

#include "Media/private/rgb2yuv_math.h"
#include "platform/cpu_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Says only that the compiler can build the AVX2 row; whether the processor runs it is asked when
// the kernel table is built.
#define ZETRENDER_CHROMA_AVX2 1
#endif

namespace zetrender {
namespace chroma {

namespace {

constexpr const int* T = rgb2yuv::kRgb2Yuv_bt601_video_range;
// A sample sums 2 x 2 pixels (a 2 x 1 block counts each pixel twice)
// through the table's 8 bits: 10 bits off, rounded, offset by 128.
constexpr int kShift = 10;
// 131072 for the offset plus 512, half of the 1024 divisor, so that the shift rounds to nearest
// instead of down.
constexpr int kBias = (128 << kShift) + (1 << (kShift - 1));

// Takes sums of four pixels, each 0 to 1020, and needs no clamp: the extreme U sums are -112 *
// 1020 and 112 * 1020, which give 17344 >> 10 = 16 and 245824 >> 10 = 240, and V has the same
// limits. The biased sum therefore stays positive before the shift. Both chroma rows of T add up
// to 0, so any grey gives exactly 128.
inline void PutChroma(int r, int g, int b, uint8_t* u, uint8_t* v) {
  *u = uint8_t((T[3] * r + T[4] * g + T[5] * b + kBias) >> kShift);
  *v = uint8_t((T[6] * r + T[7] * g + T[8] * b + kBias) >> kShift);
}

}  // namespace

// `top` and `bottom` may be the same row despite __restrict, because both are only read; `u` and
// `v` must overlap neither each other nor the source.
void VideoRangeChromaRow_C(const uint8_t* __restrict top, const uint8_t* __restrict bottom, int width,
                           uint8_t* __restrict u, uint8_t* __restrict v) {
  const int pairs = width / 2;
  for (int cx = 0; cx < pairs; cx++) {
    // Two RGBA pixels are 8 bytes, so sample cx starts at byte 8 * cx; a[0..2] is the left pixel,
    // a[4..6] the right one, and alpha is skipped.
    const uint8_t* a = top + 8 * cx;
    const uint8_t* c = bottom + 8 * cx;
    PutChroma(a[0] + a[4] + c[0] + c[4], a[1] + a[5] + c[1] + c[5], a[2] + a[6] + c[2] + c[6], u + cx, v + cx);
  }
  if (width & 1) {
    const uint8_t* a = top + 8 * pairs;
    const uint8_t* c = bottom + 8 * pairs;
    // The missing right pixel is replaced by the left one, hence the doubling, which keeps the sum
    // at four pixels and the same shift valid.
    PutChroma(2 * (a[0] + c[0]), 2 * (a[1] + c[1]), 2 * (a[2] + c[2]), u + pairs, v + pairs);
  }
}

#if defined(__SSE2__)
namespace {

// 16-bit channel sums of two samples from 4 pixels of each row:
// [R G B A] of pixels 0 + 1, then of pixels 2 + 3.
inline __m128i PairSums(__m128i top, __m128i bottom) {
  const __m128i zero = _mm_setzero_si128();
  // Widening to 16 bits comes before the addition, since the sum of four bytes reaches 1020.
  const __m128i p01 = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i p23 = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  // The low halves hold pixels 0 and 2, the high halves pixels 1 and 3, so one addition gives 0 +
  // 1 and 2 + 3.
  return _mm_add_epi16(_mm_unpacklo_epi64(p01, p23), _mm_unpackhi_epi64(p01, p23));
}

// Four samples through one table row `coef` ([c0 c1 c2 0] twice): the
// multiply-add leaves c0 R + c1 G and c2 B side by side, added here.
inline __m128i Samples4(__m128i sums01, __m128i sums23, __m128i coef) {
  const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(sums01, coef));
  const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(sums23, coef));
  // The shuffle only moves bits, so the float casts change no value; `even` collects the c0 R + c1
  // G terms and `odd` the c2 B terms, both in sample order 0 1 2 3.
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(even, odd), _mm_set1_epi32(kBias)), kShift);
}

// Eight samples (16 pixels) a step; the scalar row takes the rest.
void VideoRangeChromaRow_SSE2(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* u, uint8_t* v) {
  // The zero in each fourth place drops the alpha sum from the multiply-add.
  const __m128i cu = _mm_setr_epi16(T[3], T[4], T[5], 0, T[3], T[4], T[5], 0);
  const __m128i cv = _mm_setr_epi16(T[6], T[7], T[8], 0, T[6], T[7], T[8], 0);
  const int pairs = width / 2;
  int cx = 0;
  // Counting in whole pairs keeps the loads inside the row: a step reads 64 bytes, or 16 pixels,
  // from each row.
  for (; cx + 8 <= pairs; cx += 8) {
    const uint8_t* a = top + 8 * cx;
    const uint8_t* c = bottom + 8 * cx;
    __m128i s[4];
    for (int k = 0; k < 4; k++) {
      s[k] = PairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * k)));
    }
    // The results already lie in 16 to 240, so the saturating packs here and below change no
    // value.
    const __m128i u8 = _mm_packs_epi32(Samples4(s[0], s[1], cu), Samples4(s[2], s[3], cu));
    const __m128i v8 = _mm_packs_epi32(Samples4(s[0], s[1], cv), Samples4(s[2], s[3], cv));
    const __m128i uv = _mm_packus_epi16(u8, v8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + cx), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + cx), _mm_unpackhi_epi64(uv, uv));
  }
  // The remaining width keeps its odd column. For width 37, two steps cover 32 pixels and 5 are
  // left: two pairs and a single pixel.
  VideoRangeChromaRow_C(top + 8 * cx, bottom + 8 * cx, width - 2 * cx, u + cx, v + cx);
}

}  // namespace
#endif

#if defined(ZETRENDER_CHROMA_AVX2)
namespace {

// The SSE2 steps on both 128-bit lanes: samples 0 1 | 2 3 of 8 pixels.
__attribute__((target("avx2"))) inline __m256i PairSums8(__m256i top, __m256i bottom) {
  const __m256i zero = _mm256_setzero_si256();
  // The unpacks work within each 128-bit lane, so pixels 0-3 stay in the low lane and 4-7 in the
  // high one.
  const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(top, zero), _mm256_unpacklo_epi8(bottom, zero));
  const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(top, zero), _mm256_unpackhi_epi8(bottom, zero));
  return _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
}

// Samples 0 1 4 5 | 2 3 6 7 of the sums of samples 0-3 and 4-7.
__attribute__((target("avx2"))) inline __m256i Samples8(__m256i sums03, __m256i sums47, __m256i coef) {
  const __m256 a = _mm256_castsi256_ps(_mm256_madd_epi16(sums03, coef));
  const __m256 b = _mm256_castsi256_ps(_mm256_madd_epi16(sums47, coef));
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(even, odd), _mm256_set1_epi32(kBias)), kShift);
}

// Sixteen samples (32 pixels) a step; the SSE2 row takes the rest.
__attribute__((target("avx2"))) void VideoRangeChromaRow_AVX2(const uint8_t* top, const uint8_t* bottom, int width,
                                                              uint8_t* u, uint8_t* v) {
  const __m256i cu = _mm256_setr_epi16(T[3], T[4], T[5], 0, T[3], T[4], T[5], 0, T[3], T[4], T[5], 0, T[3], T[4],
                                       T[5], 0);
  const __m256i cv = _mm256_setr_epi16(T[6], T[7], T[8], 0, T[6], T[7], T[8], 0, T[6], T[7], T[8], 0, T[6], T[7],
                                       T[8], 0);
  const int pairs = width / 2;
  int cx = 0;
  // A step reads 128 bytes of each row and writes 16 bytes to each plane, so it runs only while 16
  // full pairs remain.
  for (; cx + 16 <= pairs; cx += 16) {
    const uint8_t* a = top + 8 * cx;
    const uint8_t* c = bottom + 8 * cx;
    __m256i s[4];
    for (int k = 0; k < 4; k++) {
      s[k] = PairSums8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * k)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 32 * k)));
    }
    // Per lane, packing leaves the bytes of sample pairs 0 2 4 6 (low lane)
    // and 1 3 5 7 (high lane), U then V: interleaving the lanes' 16-bit
    // words puts them in order.
    const __m256i u16 = _mm256_packs_epi32(Samples8(s[0], s[1], cu), Samples8(s[2], s[3], cu));
    const __m256i v16 = _mm256_packs_epi32(Samples8(s[0], s[1], cv), Samples8(s[2], s[3], cv));
    const __m256i uv = _mm256_packus_epi16(u16, v16);
    const __m128i lo = _mm256_castsi256_si128(uv), hi = _mm256_extracti128_si256(uv, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + cx), _mm_unpacklo_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + cx), _mm_unpackhi_epi16(lo, hi));
  }
  // Fewer than 16 pairs are left, so the SSE2 row makes at most one step of its own before the
  // scalar row.
  VideoRangeChromaRow_SSE2(top + 8 * cx, bottom + 8 * cx, width - 2 * cx, u + cx, v + cx);
}

}  // namespace
#endif

const ChromaRowKernel* ChromaRowKernels(int* count) {
  // Built on the first call and then kept for the life of the program, so callers may hold the
  // returned pointer.
  static const struct Table {
    ChromaRowKernel kernels[3];
    int count = 0;
    Table() {
      // Added without a condition, so the table has at least one entry; later entries must be
      // faster, since the writer takes the last.
      kernels[count++] = {"C", VideoRangeChromaRow_C};
#if defined(__SSE2__)
      kernels[count++] = {"SSE2", VideoRangeChromaRow_SSE2};
#endif
#if defined(ZETRENDER_CHROMA_AVX2)
      // Without this check, a processor lacking AVX2 would stop on an illegal instruction.
      if (kor::platform::CpuAvx2Path()) kernels[count++] = {"AVX2", VideoRangeChromaRow_AVX2};
#endif
    }
  } table;
  *count = table.count;
  return table.kernels;
}

void WriteVideoRangeChroma(const uint8_t* rgba, int stride, int width, int height, int rows, uint8_t* u, int uStride,
                           uint8_t* v, int vStride) {
  int count = 0;
  const ChromaRowFn row = ChromaRowKernels(&count)[count - 1].row;
  // Rounds the number of chroma rows up: height 3 with `rows` 2 gives cy 0 and 1.
  for (int cy = 0; cy * rows < height; cy++) {
    // Widened before multiplying, so the byte offset of a large picture does not overflow int.
    const uint8_t* top = rgba + int64_t(cy) * rows * stride;
    // For height 3, cy 1 starts at row 2 and row 3 does not exist, so row 2 serves twice. With
    // `rows` 1 this happens for each row.
    const uint8_t* bottom = rows == 2 && cy * 2 + 1 < height ? top + stride : top;
    row(top, bottom, width, u + int64_t(cy) * uStride, v + int64_t(cy) * vStride);
  }
}

}  // namespace chroma
}  // namespace zetrender
