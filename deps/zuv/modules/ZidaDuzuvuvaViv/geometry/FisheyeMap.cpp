/*
 * Builds tables that give, for panorama pixels or listed directions, the point of a fisheye image
 * to read, and resamples 8-bit images through such tables. A builder rotates the direction, puts
 * its angle off the lens axis through the lens polynomial and scales the result so that half the
 * field of view lands on the image circle. The remaps work on bands of rows, each band writing
 * only its own rows, and their mode must match the way the table was stored. The create functions
 * allocate zeroed output, call the matching worker and leave the array to the caller.
 */
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/common/ThreadPool.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"
#include "ZidaDuzuvuvaViv/geometry/private/Bands.h"
#include "ZidaDuzuvuvaViv/geometry/private/LensPolynomial.h"

namespace kor {

float evalLensPolynomial(float angle, int lensType) { return detail::LensPolynomial(lensType)(angle); }

// Goes through the float overload, so the result has single precision only and the two overloads
// agree.
double evalLensPolynomial(double angle, int lensType) {
  return static_cast<double>(evalLensPolynomial(static_cast<float>(angle), lensType));
}

void getFisheyeMap(float* out, float cx, float cy, float radius, int refWidth, int refHeight, int imageWidth,
                   int imageHeight, int panoWidth, int panoHeight, int lensType, const float* R, int regionX,
                   int regionY, int regionWidth, int regionHeight, float fovDegrees, int mode) {
  if (regionWidth == 0 || regionHeight == 0) {
    regionX = 0;
    regionY = 0;
    regionWidth = panoWidth;
    regionHeight = panoHeight;
  }
  float fov = fovDegrees;
  if (fov == 0.0f) fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  const detail::LensPolynomial poly(lensType);
  const float ph = poly(fov * 0.5f);
  const double k = static_cast<double>(radius) / ph;
  // Carries the circle from the image it was measured on to the image being sampled. With refWidth
  // 3840 and imageWidth 1920, sx is 0.5 and a point at 960 moves to 480.
  const float sx = static_cast<float>(imageWidth) / static_cast<float>(refWidth);
  const float sy = static_cast<float>(imageHeight) / static_cast<float>(refHeight);
  const double wd = mode == 1 ? panoWidth - 1 : panoWidth;
  const double hd = mode == 1 ? panoHeight - 1 : panoHeight;
  const double halfFov = fov * 0.5;
  const float uMax = static_cast<float>(imageWidth - 1);
  const float wMax = static_cast<float>(imageHeight - 1);
  double r[9];
  for (int i = 0; i < 9; ++i) r[i] = R[i];
  // Directions clearly outside the field of view are dropped before the arc
  // cosine; the margin leaves the exact test to decide near the rim.
  const double outsideCos = halfFov < 180.0 ? std::cos(halfFov * M_PI / 180.0) - 1e-9 : -2.0;

  // The azimuth depends on the column only.
  std::vector<double> cosPhi(static_cast<size_t>(std::max(regionWidth, 0)));
  std::vector<double> sinPhi(cosPhi.size());
  for (int x = regionX; x < regionX + regionWidth; ++x) {
    // The angle falls as x grows: column 0 is 2 pi and a quarter of the width is 1.5 pi.
    const double phi = 2.0 * M_PI - x * 2.0 * M_PI / wd;
    cosPhi[x - regionX] = std::cos(phi);
    sinPhi[x - regionX] = std::sin(phi);
  }

  // begin and end count from the top of the region, and out holds the region alone, so y - regionY
  // picks the output row. The captured tables are only read, which lets several threads run this
  // at once.
  auto buildRows = [&](int begin, int end) {
    for (int y = regionY + begin; y < regionY + end; ++y) {
      const double theta = y * M_PI / hd;
      const double st = std::sin(theta), ct = std::cos(theta);
      float* row = out + static_cast<size_t>(y - regionY) * regionWidth * 2;
      for (int i = 0; i < regionWidth; ++i) {
        float* e = row + static_cast<size_t>(i) * 2;
        // Cleared first, so that each continue below leaves the (0, 0) mark even in a buffer the
        // caller has used before.
        e[0] = 0.0f;
        e[1] = 0.0f;
        const double d0 = cosPhi[i] * st, d1 = sinPhi[i] * st, d2 = ct;
        const double vx = r[0] * d0 + r[1] * d1 + r[2] * d2;
        const double vy = r[3] * d0 + r[4] * d1 + r[5] * d2;
        const double vz = r[6] * d0 + r[7] * d1 + r[8] * d2;
        const double n = std::sqrt(vx * vx + vy * vy + vz * vz);
        // From a half angle of 180 degrees on, outsideCos is -2, below any cosine, and nothing is
        // dropped here. For a field of view of 200 degrees it is about -0.174.
        if (vz / n < outsideCos) continue;
        const double t = std::acos(vz / n) * 180.0 / M_PI;
        if (!(t <= halfFov && t >= 0.0)) continue;
        const double a = std::atan2(vy / n, vx / n);
        const double rr = static_cast<double>(poly(static_cast<float>(t))) * k;
        const float u = static_cast<float>((std::cos(a) * rr + cx) * sx);
        const float w = static_cast<float>((std::sin(a) * rr + cy) * sy);
        if (!(u >= 0.0f && u < uMax && w >= 0.0f && w < wMax)) continue;
        if (mode == 1) {
          const float un = u / uMax;
          const float wn = w / wMax;
          // Rounds out the edge test for readers that multiply by the full size: un must stay
          // below the last column after that scaling too, or the entry keeps its (0, 0).
          if (!(static_cast<float>(imageWidth) * un < uMax && static_cast<float>(imageHeight) * wn < wMax)) continue;
          e[0] = un;
          e[1] = wn;
        } else {
          e[0] = u;
          e[1] = w;
        }
      }
    }
  };

  // Rows in chunks on threads of their own (not the shared pool, so a pool
  // task may build a map); small maps stay on the caller's thread.
  constexpr int64_t kMinPixelsPerThread = 1 << 16;
  // One thread per 65536 pixels, capped by the core count: 1024 x 512 asks for 8 threads, 300 x
  // 300 for one. The product is taken in 64 bits, and hardware_concurrency may return 0, hence the
  // lower bound of 1 on cores.
  const int64_t pixels = static_cast<int64_t>(regionWidth) * regionHeight;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int threads = static_cast<int>(std::min<int64_t>(cores, std::max<int64_t>(pixels / kMinPixelsPerThread, 1)));
  if (threads <= 1) {
    buildRows(0, regionHeight);
  } else {
    detail::runRowChunks(regionHeight, threads, 8, buildRows);
  }
}

float* createFisheyeMap(float cx, float cy, float radius, int refWidth, int refHeight, int imageWidth,
                        int imageHeight, int panoWidth, int panoHeight, int lensType, const float* rotation,
                        int regionX, int regionY, int regionWidth, int regionHeight, float fovDegrees, int mode) {
  // Must stay the same test as at the top of getFisheyeMap, which writes the whole panorama in
  // this case; otherwise the buffer would not fit what is written.
  const bool whole = regionWidth == 0 || regionHeight == 0;
  const size_t w = static_cast<size_t>(whole ? panoWidth : regionWidth);
  const size_t h = static_cast<size_t>(whole ? panoHeight : regionHeight);
  float* out = new float[w * h * 2]();
  getFisheyeMap(out, cx, cy, radius, refWidth, refHeight, imageWidth, imageHeight, panoWidth, panoHeight, lensType,
                rotation, regionX, regionY, regionWidth, regionHeight, fovDegrees, mode);
  return out;
}

// outMap must already hold rows x cols entries of two floats, as rows are written through ptr
// without allocating. The directions need not be unit length but the rotation must be CV_32F.
// There is no reference size here, so cx, cy and radius are in pixels of the imageWidth x
// imageHeight image.
void getFisheyeMapFromDirections(cv::Mat& outMap, const cv::Mat& directions, float cx, float cy, float radius,
                                 int lensType, int imageWidth, int imageHeight, int cols, int rows,
                                 const cv::Mat& rotation) {
  const float fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  const detail::LensPolynomial poly(lensType);
  const float k = radius / poly(fov * 0.5f);
  float R[9];
  for (int i = 0; i < 9; ++i) R[i] = rotation.at<float>(i / 3, i % 3);
  const float iw = static_cast<float>(imageWidth), ih = static_cast<float>(imageHeight);
  const float uMax = (iw - 1.0f) / iw, vMax = (ih - 1.0f) / ih;
  const float halfFov = fov * 0.5f;
  detail::runBandsOnPool(g_sharedThreadPool, rows, 8, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float* d = directions.ptr<float>(y);
      float* o = outMap.ptr<float>(y);
      for (int x = 0; x < cols; ++x) {
        const float dx = d[3 * x], dy = d[3 * x + 1], dz = d[3 * x + 2];
        const float a = R[0] * dx + R[1] * dy + R[2] * dz;
        const float b = R[3] * dx + R[4] * dy + R[5] * dz;
        const float c = R[6] * dx + R[7] * dy + R[8] * dz;
        const float n = std::sqrt(a * a + b * b + c * c);
        const float t = std::acos(c / n) * 180.0f / static_cast<float>(M_PI);
        o[2 * x] = 0.0f;
        o[2 * x + 1] = 0.0f;
        if (!(t <= halfFov && t >= 0.0f)) continue;
        const float phi = std::atan2(b / n, a / n);
        const float r = poly(t) * k;
        float u = (std::cos(phi) * r + cx) / iw;
        float v = (std::sin(phi) * r + cy) / ih;
        // A point off the image is moved to the border instead of being dropped: with a width of
        // 1000, 1.2 becomes 0.999 and -0.1 becomes 0. The negated test below also turns NaN into
        // 0.
        u = std::min(u, uMax);
        if (!(u > 0.0f)) u = 0.0f;
        v = std::min(v, vMax);
        if (!(v > 0.0f)) v = 0.0f;
        o[2 * x] = u;
        o[2 * x + 1] = v;
      }
    }
  });
}

namespace {

// Rows [begin, end) of the bilinear remap; C > 0 fixes the channel count at
// compile time, C == 0 reads it from `channels`.
template <int C>
void remapRows(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
               int channels, float sx, float sy, int begin, int end) {
  const int nc = C > 0 ? C : channels;
  const float lastX = static_cast<float>(srcWidth - 1);
  const float lastY = static_cast<float>(srcHeight - 1);
  const size_t stride = static_cast<size_t>(srcWidth) * nc;
  for (int y = begin; y < end; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      float X = sx * map[2 * i];
      float Y = sy * map[2 * i + 1];
      // Catches NaN as well as negative values, and the pixel keeps the 0 that parallelRemap put
      // there. An entry of (0, 0) passes and reads the top-left source pixel.
      if (!(X >= 0.0f) || !(Y >= 0.0f)) continue;
      // Points at or past the last column / row read the edge pixels.
      X = std::min(X, lastX);
      Y = std::min(Y, lastY);
      const int xi = static_cast<int>(X);
      const int yi = static_cast<int>(Y);
      const int x1 = std::min(xi + 1, srcWidth - 1);
      const int y1 = std::min(yi + 1, srcHeight - 1);
      const float ax = 1.0f - (X - static_cast<float>(xi));
      const float ay = 1.0f - (Y - static_cast<float>(yi));
      // ax and ay are the shares of the left column and upper row, and the four weights add up to
      // 1. For X = 10.25 and Y = 4.5 they are 0.75 and 0.5, so w00 and w01 are 0.375, w10 and w11
      // are 0.125.
      const float w00 = ax * ay, w10 = ay - ax * ay, w01 = ax - ax * ay, w11 = 1.0f - ax - ay + ax * ay;
      const uint8_t* p00 = src + yi * stride + static_cast<size_t>(xi) * nc;
      const uint8_t* p10 = src + yi * stride + static_cast<size_t>(x1) * nc;
      const uint8_t* p01 = src + y1 * stride + static_cast<size_t>(xi) * nc;
      const uint8_t* p11 = src + y1 * stride + static_cast<size_t>(x1) * nc;
      uint8_t* o = dst + i * nc;
      for (int c = 0; c < nc; ++c) {
        // The added 0.5 makes the truncating cast round to nearest; the cap then keeps 255.5 from
        // leaving the byte range.
        const float v = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c] + 0.5f;
        o[c] = static_cast<uint8_t>(std::min(v, 255.0f));
      }
    }
  }
}

}  // namespace

void parallelRemap(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
                   int height, int channels, int mode) {
  if (width <= 0 || height <= 0) return;
  // Clearing comes before the source check, so an empty source still gives an all-zero image, and
  // remapRows may skip a pixel by not touching it.
  std::memset(dst, 0, static_cast<size_t>(width) * height * channels);
  if (srcWidth <= 0 || srcHeight <= 0) return;
  // Mode 1 scales by the full source size here, while mapPoint, used by the wrapping remaps,
  // scales by the size less 1.
  const float sx = mode == 1 ? static_cast<float>(srcWidth) : 1.0f;
  const float sy = mode == 1 ? static_cast<float>(srcHeight) : 1.0f;
  auto rows = [&](int begin, int end) {
    switch (channels) {
      case 1: remapRows<1>(src, dst, map, srcWidth, srcHeight, width, channels, sx, sy, begin, end); break;
      case 3: remapRows<3>(src, dst, map, srcWidth, srcHeight, width, channels, sx, sy, begin, end); break;
      case 4: remapRows<4>(src, dst, map, srcWidth, srcHeight, width, channels, sx, sy, begin, end); break;
      default: remapRows<0>(src, dst, map, srcWidth, srcHeight, width, channels, sx, sy, begin, end); break;
    }
  };
  detail::runBandsAsync(height, 8, rows);
}

uint8_t* createRemappedImage(const uint8_t* src, const float* map, int srcWidth, int srcHeight, int width, int height,
                             int channels) {
  uint8_t* out = new uint8_t[static_cast<size_t>(width) * height * channels]();
  // Mode 0 is fixed, so the map must hold source pixels, not normalised points.
  parallelRemap(src, out, map, srcWidth, srcHeight, width, height, channels, 0);
  return out;
}

void parallelRemapWrap(const uint8_t* src, uint8_t* dst, const float* map, int srcWidth, int srcHeight, int width,
                       int height, int srcChannels, int dstChannels, int mode) {
  if (width <= 0 || height <= 0) return;
  const int n = std::min(srcChannels, dstChannels);
  detail::runBandsAsync(height, 6, [&](int begin, int end) {
    // Scratch space belongs to one band, so bands running together do not share it; the size of at
    // least 1 keeps data() usable when n is 0.
    std::vector<uint8_t> px(static_cast<size_t>(std::max(n, 1)));
    for (int y = begin; y < end; ++y) {
      for (int x = 0; x < width; ++x) {
        // x and y are whole numbers, so the lookup in the map gives the entry itself full weight.
        // Only the read from the source then blends neighbours, wrapping at its edges.
        remapPixelU8(src, map, static_cast<float>(x), static_cast<float>(y), px.data(), srcWidth, srcHeight, width,
                     height, srcChannels, n, mode);
        uint8_t* o = dst + (static_cast<size_t>(y) * width + x) * dstChannels;
        for (int k = 0; k < n; ++k) o[k] = px[k];
      }
    }
  });
}

uint8_t* createRemappedImageWrap(const uint8_t* src, const float* map, int srcWidth, int srcHeight, int width,
                                 int height, int srcChannels, int dstChannels, int mode) {
  // The zeroed allocation matters when dstChannels exceeds srcChannels, since the remap leaves the
  // surplus channels as they are.
  uint8_t* out = new uint8_t[static_cast<size_t>(width) * height * dstChannels]();
  parallelRemapWrap(src, out, map, srcWidth, srcHeight, width, height, srcChannels, dstChannels, mode);
  return out;
}

void buildValidMask(uint8_t* mask, const float* map, int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::memset(mask, 0, static_cast<size_t>(width) * height);
  detail::runBandsAsync(height, 6, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        // Comparisons with NaN are false, so such entries stay 0, while an entry of exactly (0, 0)
        // counts as valid.
        if (map[2 * i] >= 0.0f && map[2 * i + 1] >= 0.0f) mask[i] = 1;
      }
    }
  });
}

uint8_t* createValidMask(const float* map, int width, int height) {
  uint8_t* out = new uint8_t[static_cast<size_t>(width) * height]();
  buildValidMask(out, map, width, height);
  return out;
}

}  // namespace kor
