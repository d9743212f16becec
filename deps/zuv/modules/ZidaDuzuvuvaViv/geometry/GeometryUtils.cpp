/*
 * Supplies the small geometry operations that the map builders and remaps share: 3 x 3 row-major
 * rotations, bilinear sampling that wraps at the image edges, lookups through maps, and conversion
 * between fisheye points and directions. Sampling runs through bilinearTap, which finds four
 * pixels and their weights, and blend, which applies them to one channel. A remap samples the map
 * first and then the source at the point found. composeMaps does the same lookup between two maps
 * and uses vector instructions where it can, with the scalar code as the reference for the result.
 */
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/geometry/private/Bands.h"
#include "ZidaDuzuvuvaViv/geometry/private/ComposeMapsAvx2.h"

namespace kor {
namespace {

// F is multiplied on the right of M, so for column vectors the newest turn acts before those
// already in M. An axis other than 0 or 1 means Z.
void multiplyBy(float* M, float c, float s, int axis) {
  float F[9];
  switch (axis) {
    case 0: { const float f[9] = {1, 0, 0, 0, c, -s, 0, s, c}; std::memcpy(F, f, sizeof F); break; }
    case 1: { const float f[9] = {c, 0, s, 0, 1, 0, -s, 0, c}; std::memcpy(F, f, sizeof F); break; }
    default: { const float f[9] = {c, -s, 0, s, c, 0, 0, 0, 1}; std::memcpy(F, f, sizeof F); break; }
  }
  multiplyInPlace(M, F);
}

void rotateAbout(float angle, float* M, int axis) {
  // Whole turns are removed while the angle is still in degrees, where 360 is exact; fmod keeps
  // the sign, so -450 becomes -90.
  const float a = std::fmod(angle, 360.0f) * 0.017453292f;
  multiplyBy(M, std::cos(a), std::sin(a), axis);
}

void rotateAboutPrecise(float angle, float* M, int axis) {
  // Only the conversion to radians is done in double; the angle is rounded to float before the
  // cosine and sine, so results can differ from rotateAbout in the last digits.
  const float a = static_cast<float>(static_cast<double>(std::fmod(angle, 360.0f)) * 0.017453292519943295);
  multiplyBy(M, std::cos(a), std::sin(a), axis);
}

// Brings v into [0, size); false for a non-finite value.
inline bool wrap(float& v, int size) {
  if (!std::isfinite(v)) return false;
  const float s = static_cast<float>(size);
  if (v < 0.0f) {
    // fmod keeps the sign of v, so adding s lifts the result: for a size of 100, -1 becomes 99 and
    // -250 becomes 50.
    v = std::fmod(v, s) + s;
  } else if (v >= s) {
    v = std::fmod(v, s);
  }
  // The addition above can yield exactly s, for example when v is -100 and s is 100, or when a
  // tiny negative value is lost in rounding. Without this step the pixel index would be one past
  // the end.
  if (v >= s) v = 0.0f;
  return true;
}

// In the names the first digit is the step in x and the second the step in y. The indices count
// pixels, so blend multiplies them by the pixel size before reading.
struct BilinearTap {
  size_t p00, p10, p01, p11;  // pixel indices
  float w00, w10, w01, w11;
};

// False when nothing can be sampled (non-finite coordinate, empty image).
inline bool bilinearTap(float x, float y, int width, int height, BilinearTap& tap) {
  // Comes before wrap, because fmod by a size of 0 gives NaN.
  if (width <= 0 || height <= 0) return false;
  if (!wrap(x, width) || !wrap(y, height)) return false;
  const int xi = static_cast<int>(std::trunc(x));
  const int yi = static_cast<int>(std::trunc(y));
  // r and t are the shares of the left column and the upper row. For x = 5.25 and y = 2.5 they are
  // 0.75 and 0.5, which gives w00 = 0.375, w10 = 0.125, w01 = 0.375 and w11 = 0.125.
  const float r = 1.0f - x + static_cast<float>(xi);
  const float t = 1.0f - y + static_cast<float>(yi);
  tap.w00 = r * t;
  tap.w10 = t - tap.w00;
  tap.w01 = r - tap.w00;
  tap.w11 = 1.0f - r - t + tap.w00;
  // Past the last column the neighbour is column 0, so sampling runs on across the seam: at width
  // 100, x = 99.25 blends column 99 by 0.75 with column 0 by 0.25. Rows wrap the same way.
  const int x1 = xi + 1 == width ? 0 : xi + 1;
  const int y1 = yi + 1 == height ? 0 : yi + 1;
  const size_t w = static_cast<size_t>(width);
  tap.p00 = static_cast<size_t>(yi) * w + xi;
  tap.p10 = static_cast<size_t>(yi) * w + x1;
  tap.p01 = static_cast<size_t>(y1) * w + xi;
  tap.p11 = static_cast<size_t>(y1) * w + x1;
  return true;
}

template <class T>
inline float blend(const T* src, const BilinearTap& t, size_t pixelSize, int k) {
  // The vector loop in composeMaps adds the four products in this same order. Float addition
  // depends on order, so a change here must be made there too.
  return t.w10 * static_cast<float>(src[t.p10 * pixelSize + k]) + t.w00 * static_cast<float>(src[t.p00 * pixelSize + k]) +
         t.w01 * static_cast<float>(src[t.p01 * pixelSize + k]) + t.w11 * static_cast<float>(src[t.p11 * pixelSize + k]);
}

// Writes exactly n values in either case, zeros when the point cannot be sampled. pixelSize is the
// distance between pixels in elements and must be at least n, or the reads run into the next
// pixel.
template <class T>
inline void sampleInto(const T* src, float x, float y, float* out, int width, int height, int pixelSize, int n) {
  BilinearTap tap;
  if (!bilinearTap(x, y, width, height, tap)) {
    for (int k = 0; k < n; ++k) out[k] = 0.0f;
    return;
  }
  for (int k = 0; k < n; ++k) out[k] = blend(src, tap, static_cast<size_t>(pixelSize), k);
}

// x and y may lie between map entries, in which case the stored points are themselves blended.
// Mode 1 maps are scaled by the source size less 1, so a stored 1.0 means the last column or row.
inline void mapPoint(const float* map, float x, float y, int mapWidth, int mapHeight, int srcWidth, int srcHeight,
                     int mode, float& u, float& v) {
  float uv[2];
  sampleBilinearWrap(map, x, y, uv, mapWidth, mapHeight, 2);
  u = uv[0];
  v = uv[1];
  if (mode == 1) {
    u *= static_cast<float>(srcWidth - 1);
    v *= static_cast<float>(srcHeight - 1);
  }
}

}  // namespace

void multiplyInPlace(float* M, const float* N) {
  // M is both input and output, so the product is gathered here and copied at the end. That also
  // allows N to be the same matrix as M.
  float r[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[3 * i + j] = M[3 * i] * N[j] + M[3 * i + 1] * N[3 + j] + M[3 * i + 2] * N[6 + j];
  }
  std::memcpy(M, r, sizeof r);
}

void rotateX(float angle, float* M) { rotateAbout(angle, M, 0); }
void rotateY(float angle, float* M) { rotateAbout(angle, M, 1); }
void rotateZ(float angle, float* M) { rotateAbout(angle, M, 2); }

namespace precise {
void rotateX(float angle, float* M) { rotateAboutPrecise(angle, M, 0); }
void rotateY(float angle, float* M) { rotateAboutPrecise(angle, M, 1); }
void rotateZ(float angle, float* M) { rotateAboutPrecise(angle, M, 2); }
}  // namespace precise

void sampleBilinearWrap(const float* src, float x, float y, float* out, int width, int height, int channels) {
  sampleInto(src, x, y, out, width, height, channels, channels);
}

void sampleBilinearWrapU8(const uint8_t* src, float x, float y, float* out, int width, int height, int channels) {
  sampleInto(src, x, y, out, width, height, channels, channels);
}

void sampleBilinearWrapU8Channels(const uint8_t* src, float x, float y, float* out, int width, int height,
                                  int pixelSize, int channels) {
  // Taking the smaller count keeps a request for more channels than a pixel has from reading the
  // next pixel; out entries beyond that count are not written.
  sampleInto(src, x, y, out, width, height, pixelSize, std::min(channels, pixelSize));
}

void sampleBilinearWrapU8ToU8(const uint8_t* src, float x, float y, uint8_t* out, int width, int height,
                              int pixelSize, int channels) {
  const int n = std::min(channels, pixelSize);
  BilinearTap tap;
  if (!bilinearTap(x, y, width, height, tap)) {
    for (int k = 0; k < n; ++k) out[k] = 0;
    return;
  }
  for (int k = 0; k < n; ++k) {
    const float v = blend(src, tap, static_cast<size_t>(pixelSize), k);
    // The cast truncates, so 127.9 is stored as 127; the Rounded remaps below add 0.5 first. The
    // clamp must come before the cast, since converting a float outside the byte range is
    // undefined.
    out[k] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
}

void remapPixel(const uint8_t* src, const float* map, float x, float y, float* out, int srcWidth, int srcHeight,
                int mapWidth, int mapHeight, int channels, int mode) {
  float u, v;
  // A position that cannot be looked up, such as a non-finite x, yields the point (0, 0) from
  // sampleInto, so the source is then read at its first pixel.
  mapPoint(map, x, y, mapWidth, mapHeight, srcWidth, srcHeight, mode, u, v);
  sampleBilinearWrapU8(src, u, v, out, srcWidth, srcHeight, channels);
}

void remapPixelChannels(const uint8_t* src, const float* map, float x, float y, float* out, int srcWidth,
                        int srcHeight, int mapWidth, int mapHeight, int pixelSize, int channels, int mode) {
  float u, v;
  mapPoint(map, x, y, mapWidth, mapHeight, srcWidth, srcHeight, mode, u, v);
  sampleBilinearWrapU8Channels(src, u, v, out, srcWidth, srcHeight, pixelSize, channels);
}

void remapPixelU8(const uint8_t* src, const float* map, float x, float y, uint8_t* out, int srcWidth, int srcHeight,
                  int mapWidth, int mapHeight, int pixelSize, int channels, int mode) {
  float u, v;
  mapPoint(map, x, y, mapWidth, mapHeight, srcWidth, srcHeight, mode, u, v);
  sampleBilinearWrapU8ToU8(src, u, v, out, srcWidth, srcHeight, pixelSize, channels);
}

// Takes the largest of the four pixels around the point without blending, so a set pixel is not
// thinned out by its neighbours. The image is read as one byte per column. Edges clamp here and do
// not wrap.
void sampleMaxNearest(const cv::Mat& image, cv::Point2f point, uint8_t& out) {
  if (image.empty()) {
    out = 0;
    return;
  }
  const float maxX = static_cast<float>(image.cols - 1);
  const float maxY = static_cast<float>(image.rows - 1);
  // NaN is sent to the last column, because passing it on would make the integer cast below
  // undefined.
  float x = std::isnan(point.x) ? maxX : std::min(point.x, maxX);
  float y = std::isnan(point.y) ? maxY : std::min(point.y, maxY);
  if (x <= 0.0f) x = 0.0f;
  if (y <= 0.0f) y = 0.0f;
  const int xi = static_cast<int>(std::trunc(x));
  const int yi = static_cast<int>(std::trunc(y));
  // The point (3.7, 2.2) reads columns 3 and 4 of rows 2 and 3; on the last column or row the
  // neighbour is the same pixel again.
  const int x1 = std::min(xi + 1, image.cols - 1);
  const int y1 = std::min(yi + 1, image.rows - 1);
  const uint8_t* r0 = image.ptr<uint8_t>(yi);
  const uint8_t* r1 = image.ptr<uint8_t>(y1);
  out = std::max(std::max(r0[xi], r0[x1]), std::max(r1[xi], r1[x1]));
}

// out[k] is map2 sampled at the point stored in map1[k], so map1 must hold pixels of map2, and the
// result leads straight from map1's grid to whatever map2 points at.
void composeMaps(const float* map1, const float* map2, float* out, int width, int height, int map2Width,
                 int map2Height) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // k is shared by the stages below: each one starts where the last stopped, and the final scalar
  // loop finishes whatever is left, which is the whole map when map2 is empty.
  size_t k = 0;
  // Eight points at a time where the processor has AVX2, then the rest as
  // below.
  if (map2Width > 0 && map2Height > 0 && detail::composeMapsAvx2())
    k = detail::composeMapsAvx2(map1, map2, out, n, map2Width, map2Height);
#if defined(__SSE2__)
  // Four points at a time when all four lie inside map2 (where wrap() is the
  // identity), the same operations as bilinearTap and blend; others, and the
  // tail, one at a time.
  if (map2Width > 0 && map2Height > 0) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 w = _mm_set1_ps(static_cast<float>(map2Width)), h = _mm_set1_ps(static_cast<float>(map2Height));
    const __m128i lastX = _mm_set1_epi32(map2Width - 1), lastY = _mm_set1_epi32(map2Height - 1);
    const __m128i stepOne = _mm_set1_epi32(1);
    // Loads the two-float entries a and b into one vector by moving each as a single 64-bit value.
    // No arithmetic is done on the doubles, so the bits arrive unchanged.
    const auto pair = [map2](size_t a, size_t b) {
      const __m128d lo = _mm_load_sd(reinterpret_cast<const double*>(map2 + 2 * a));
      return _mm_castpd_ps(_mm_loadh_pd(lo, reinterpret_cast<const double*>(map2 + 2 * b)));
    };
    for (; k + 4 <= n; k += 4) {
      const __m128 lo = _mm_loadu_ps(map1 + 2 * k), hi = _mm_loadu_ps(map1 + 2 * k + 4);
      // lo holds x0 y0 x1 y1 and hi holds x2 y2 x3 y3; the shuffles sort them into four x and four
      // y values.
      const __m128 x = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 y = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
      // These comparisons are false for NaN, so non-finite points fail the test and go to the
      // scalar code, which writes zeros for them.
      const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, zero), _mm_cmplt_ps(x, w)),
                                       _mm_and_ps(_mm_cmpge_ps(y, zero), _mm_cmplt_ps(y, h)));
      // 15 has one bit for each of the four lanes, so a single point outside sends the whole group
      // to sampleInto.
      if (_mm_movemask_ps(inside) != 15) {
        for (size_t q = k; q < k + 4; ++q)
          sampleInto(map2, map1[2 * q], map1[2 * q + 1], out + 2 * q, map2Width, map2Height, 2, 2);
        continue;
      }
      // Truncation equals the floor here because every x and y is known to be at least 0.
      const __m128i xi = _mm_cvttps_epi32(x), yi = _mm_cvttps_epi32(y);
      const __m128 r = _mm_add_ps(_mm_sub_ps(one, x), _mm_cvtepi32_ps(xi));
      const __m128 t = _mm_add_ps(_mm_sub_ps(one, y), _mm_cvtepi32_ps(yi));
      const __m128 w00 = _mm_mul_ps(r, t);
      const __m128 w10 = _mm_sub_ps(t, w00), w01 = _mm_sub_ps(r, w00);
      const __m128 w11 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(one, r), t), w00);
      // x1 = xi + 1, or 0 past the last column; the same for y1.
      const __m128i x1 = _mm_andnot_si128(_mm_cmpeq_epi32(xi, lastX), _mm_add_epi32(xi, stepOne));
      const __m128i y1 = _mm_andnot_si128(_mm_cmpeq_epi32(yi, lastY), _mm_add_epi32(yi, stepOne));
      // SSE2 has no gather instruction, so the columns and rows go to plain arrays and the pixel
      // indices are worked out one by one.
      alignas(16) int32_t c0[4], c1[4], r0[4], r1[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(c0), xi);
      _mm_store_si128(reinterpret_cast<__m128i*>(c1), x1);
      _mm_store_si128(reinterpret_cast<__m128i*>(r0), yi);
      _mm_store_si128(reinterpret_cast<__m128i*>(r1), y1);
      size_t i00[4], i10[4], i01[4], i11[4];
      for (int q = 0; q < 4; ++q) {
        // Widened before the multiplication so that a large map2 cannot overflow 32 bits.
        const size_t top = static_cast<size_t>(r0[q]) * static_cast<size_t>(map2Width);
        const size_t bottom = static_cast<size_t>(r1[q]) * static_cast<size_t>(map2Width);
        i00[q] = top + static_cast<size_t>(c0[q]);
        i10[q] = top + static_cast<size_t>(c1[q]);
        i01[q] = bottom + static_cast<size_t>(c0[q]);
        i11[q] = bottom + static_cast<size_t>(c1[q]);
      }
      // Two points (two channels each) a vector, their weights side by side.
      for (int half = 0; half < 2; ++half) {
        const int q = 2 * half;
        // Doubles each weight to cover both channels of its point: weights a b c d become a a b b
        // for the first half and c c d d for the second.
        const auto spread = [half](__m128 v) { return half ? _mm_unpackhi_ps(v, v) : _mm_unpacklo_ps(v, v); };
        const __m128 v = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(spread(w10), pair(i10[q], i10[q + 1])),
                                  _mm_mul_ps(spread(w00), pair(i00[q], i00[q + 1]))),
                       _mm_mul_ps(spread(w01), pair(i01[q], i01[q + 1]))),
            _mm_mul_ps(spread(w11), pair(i11[q], i11[q + 1])));
        // Four floats are two finished points, so q is 0 and then 2 within the group.
        _mm_storeu_ps(out + 2 * (k + q), v);
      }
    }
  }
#endif
  // Also handles an empty map2, for which sampleInto writes zeros.
  for (; k < n; ++k) sampleInto(map2, map1[2 * k], map1[2 * k + 1], out + 2 * k, map2Width, map2Height, 2, 2);
}

float* createComposedMap(const float* map1, const float* map2, int width, int height, int map2Width,
                         int map2Height) {
  float* out = new float[static_cast<size_t>(width) * height * 2]();
  composeMaps(map1, map2, out, width, height, map2Width, map2Height);
  return out;
}

void remapSingleChannel(const float* src, float* out, const float* map, int srcWidth, int srcHeight, int width,
                        int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      // The sampler writes as many floats as the channel count, so the 1 keeps each call to its
      // own element of out. Map points are taken as source pixels, with no normalised mode.
      sampleBilinearWrap(src, map[2 * i], map[2 * i + 1], out + i, srcWidth, srcHeight, 1);
    }
  }
}

float* createRemappedSingleChannel(const float* src, const float* map, int srcWidth, int srcHeight, int width,
                                   int height) {
  float* out = new float[static_cast<size_t>(width) * height]();
  remapSingleChannel(src, out, map, srcWidth, srcHeight, width, height);
  return out;
}

void parallelRemapRoundedChannels(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight,
                                  int width, int height, int srcChannels, int dstChannels, int mode) {
  if (width <= 0 || height <= 0) return;
  // Clears all channels, so those from n on read 0 in the result, whereas parallelRemapWrap leaves
  // them as they were.
  std::memset(dst, 0, static_cast<size_t>(width) * height * dstChannels);
  const int n = std::min(srcChannels, dstChannels);
  detail::runBandsAsync(height, 6, [&](int begin, int end) {
    // Sized for srcChannels and not n, because the sampler below fills every source channel even
    // if fewer are copied. One buffer per band keeps bands from overwriting each other.
    std::vector<float> scratch(static_cast<size_t>(std::max(srcChannels, 1)), 0.0f);
    for (int y = begin; y < end; ++y) {
      for (int x = 0; x < width; ++x) {
        float u, v;
        mapPoint(map, static_cast<float>(x), static_cast<float>(y), width, height, srcWidth, srcHeight, mode, u, v);
        sampleBilinearWrapU8Channels(src, u, v, scratch.data(), srcWidth, srcHeight, srcChannels, srcChannels);
        uint8_t* o = dst + (static_cast<size_t>(y) * width + x) * dstChannels;
        // Adding 0.5 before truncating rounds to nearest, so 127.5 becomes 128 and 127.4 becomes
        // 127.
        for (int k = 0; k < n; ++k) o[k] = static_cast<uint8_t>(std::clamp(std::trunc(scratch[k] + 0.5f), 0.0f, 255.0f));
      }
    }
  });
}

void parallelRemapRounded(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
                          int height, int channels, int mode) {
  parallelRemapRoundedChannels(src, dst, map, srcWidth, srcHeight, width, height, channels, channels, mode);
}

uint8_t* createRemappedImageRounded(const uint8_t* src, const float* map, int srcWidth, int srcHeight, int width,
                                    int height, int channels, int mode) {
  // parallelRemapRounded returns early for a width or height of 0, so the zeroed allocation is
  // then the whole result.
  uint8_t* out = new uint8_t[static_cast<size_t>(width) * height * channels]();
  parallelRemapRounded(src, out, map, srcWidth, srcHeight, width, height, channels, mode);
  return out;
}

uint8_t* createRemappedImageRoundedChannels(const uint8_t* src, const float* map, int srcWidth, int srcHeight,
                                            int width, int height, int srcChannels, int dstChannels, int mode) {
  uint8_t* out = new uint8_t[static_cast<size_t>(width) * height * dstChannels]();
  parallelRemapRoundedChannels(src, out, map, srcWidth, srcHeight, width, height, srcChannels, dstChannels, mode);
  return out;
}

// Undoes the lens projection: distance from the centre to polynomial value, then to an angle in
// degrees, then to a unit vector turned by R. R must be CV_32F and at least 3 x 3.
void fisheyePointToDirection(float* out, cv::Point2f point, float cx, float cy, float radius, const cv::Mat& R,
                             float fovDegrees, int lensType) {
  const double k = ZidaDuzuvuvaViv::EvaluateLensPolynomial(fovDegrees * 0.5, lensType);
  const float dx = point.x - cx;
  const float dy = point.y - cy;
  // Scales so that a point on the image circle gets the polynomial value of half the field of
  // view. With k = 1.5 and radius 900, a distance of 300 gives 0.5.
  const float rho = static_cast<float>(std::sqrt(dx * dx + dy * dy) * k / radius);
  const double theta = ZidaDuzuvuvaViv::SolveLensPolynomial(rho, lensType);
  const float tr = static_cast<float>(theta) * 3.1415927f / 180.0f;
  // atan2(0, 0) is 0, so a point exactly at the centre needs no special case.
  const float phi = std::atan2(dy, dx);
  const float d[3] = {std::cos(phi) * std::sin(tr), std::sin(phi) * std::sin(tr), std::cos(tr)};
  for (int r = 0; r < 3; ++r) {
    out[r] = R.at<float>(r, 0) * d[0] + R.at<float>(r, 1) * d[1] + R.at<float>(r, 2) * d[2];
  }
}

// Takes v in the lens's own frame with the axis along +Z, as it applies no rotation. v need not be
// unit length but must not be zero. The field of view only sets the scale, so a direction beyond
// it still gets a point.
void directionToFisheyePoint(cv::Point2f& out, const float* v, float cx, float cy, float radius, float fovDegrees,
                             int lensType) {
  const double k = ZidaDuzuvuvaViv::EvaluateLensPolynomial(fovDegrees * 0.5, lensType);
  const float m = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const float theta = std::acos(v[2] / m);
  const float phi = std::atan2(v[1] / m, v[0] / m);
  const double p = ZidaDuzuvuvaViv::EvaluateLensPolynomial(theta * 180.0f / 3.1415927f, lensType);
  // The reverse of the scaling in fisheyePointToDirection: with k = 1.5 and radius 900, a
  // polynomial value of 0.5 lands 300 pixels from the centre.
  const float rho = static_cast<float>(p * radius / k);
  out.x = std::cos(phi) * rho + cx;
  out.y = std::sin(phi) * rho + cy;
}

}  // namespace kor
