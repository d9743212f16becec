#pragma once

// Bilinear point samplers and row-parallel remaps through position maps.
//
// A sampler reads the four pixels around a position (column x, row y; pixel
// centres at whole numbers) and writes their single-precision bilinear mix.
// Each axis either clamps at the edge or wraps to the opposite edge, and the
// position is in pixels or normalised to the unit square. Integer results are
// truncated toward zero.
//
//   cv::Vec<uint8_t, 3> px;
//   kor::sampleBilinearWrapU8x3(image, cv::Vec2f(-0.25f, 0), px, 3);  // x wraps to 99.75
//
// The remaps fill a destination through a CV_32FC2 map of source positions:
// a map entry of exactly (0, 0) leaves the destination pixel unwritten, and a
// map of another size than the destination is itself resampled.
//
//   kor::remapWithWrap<cv::Vec3b>(src, dst, map, /*border*/ 2, /*normalised*/ 1, 8);
//
// Border modes: 0 clamp both, 1 wrap y, 2 wrap x, 3 wrap both. Table index
// = border + 4 * normalised; index 4 scales normalised positions by the
// size, indices 5 to 7 by the size less one.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/common/ThreadPool.h"

namespace kor {

using PixU8 = cv::Vec<uint8_t, 1>;
using PixU8x2 = cv::Vec<uint8_t, 2>;
using PixU8x3 = cv::Vec<uint8_t, 3>;
using PixU16 = cv::Vec<uint16_t, 1>;
using PixU16x3 = cv::Vec<uint16_t, 3>;
using PixF32 = cv::Vec<float, 1>;
using PixF32x2 = cv::Vec<float, 2>;
using PixF32x3 = cv::Vec<float, 3>;

namespace sampling {

enum Scale { kPixels = 0, kBySize = 1, kBySizeLessOne = 2 };

// Brings v into [0, size). Values that land on the size after fmod (an exact
// negative multiple, or a tiny negative value) and non-numbers go to 0.
inline float wrapAxis(float v, int size) {
  const float s = static_cast<float>(size);
  if (v < 0.0f) {
    v = std::fmod(v, s) + s;
  } else if (v >= s) {
    v = std::fmod(v, s);
  }
  return (v >= 0.0f && v < s) ? v : 0.0f;
}

// Clamps v into [0, size - 1]; a non-number goes to 0.
inline float clampAxis(float v, int size) {
  v = std::min(v, static_cast<float>(size - 1));
  v = std::max(v, 0.0f);
  return v >= 0.0f ? v : 0.0f;
}

template <typename T>
inline T storeElement(float v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    // The weights are non-negative and sum to one, so v stays in range up to
    // rounding; the clamp only keeps the conversion defined.
    const float hi = static_cast<float>(std::numeric_limits<T>::max());
    v = v > 0.0f ? v : 0.0f;
    return static_cast<T>(v < hi ? v : hi);
  }
}

// The cell of one point after scaling and the border rules.
struct Cell {
  int x0, y0, x1, y1;
  float x, y;
};

template <bool WrapX, bool WrapY, int ScaleKind>
inline Cell locate(float x, float y, int cols, int rows) {
  if (ScaleKind == kBySize) {
    x *= static_cast<float>(cols);
    y *= static_cast<float>(rows);
  } else if (ScaleKind == kBySizeLessOne) {
    x *= static_cast<float>(cols - 1);
    y *= static_cast<float>(rows - 1);
  }
  x = WrapX ? wrapAxis(x, cols) : clampAxis(x, cols);
  y = WrapY ? wrapAxis(y, rows) : clampAxis(y, rows);
  Cell c;
  c.x = x;
  c.y = y;
  c.x0 = static_cast<int>(x);
  c.y0 = static_cast<int>(y);
  if (WrapX) {
    c.x1 = c.x0 + 1 < cols ? c.x0 + 1 : 0;
  } else {
    c.x1 = std::min(c.x0 + 1, cols - 1);
  }
  if (WrapY) {
    c.y1 = c.y0 + 1 < rows ? c.y0 + 1 : 0;
  } else {
    c.y1 = std::min(c.y0 + 1, rows - 1);
  }
  return c;
}

template <typename T, int CN, bool WrapX, bool WrapY, int ScaleKind, bool CheckValid = false>
inline void sample(const cv::Mat& image, const cv::Vec2f& position, cv::Vec<T, CN>& out, int channels) {
  const Cell c = locate<WrapX, WrapY, ScaleKind>(position[0], position[1], image.cols, image.rows);
  const T* r0 = image.ptr<T>(c.y0);
  const T* r1 = image.ptr<T>(c.y1);
  const T* p00 = r0 + static_cast<size_t>(c.x0) * CN;
  const T* p01 = r0 + static_cast<size_t>(c.x1) * CN;
  const T* p10 = r1 + static_cast<size_t>(c.x0) * CN;
  const T* p11 = r1 + static_cast<size_t>(c.x1) * CN;
  if (CheckValid) {
    const double eps = 1e-8;
    if (static_cast<double>(p00[0]) < eps || static_cast<double>(p01[0]) < eps ||
        static_cast<double>(p10[0]) < eps || static_cast<double>(p11[0]) < eps) {
      for (int ch = 0; ch < channels; ++ch) out[ch] = T(0);
      return;
    }
  }
  const float a = 1.0f - (c.x - static_cast<float>(c.x0));
  const float b = 1.0f - (c.y - static_cast<float>(c.y0));
  const float ab = a * b;
  const float w00 = ab;
  const float w01 = b - ab;
  const float w10 = a - ab;
  const float w11 = 1.0f - a - b + ab;
  for (int ch = 0; ch < channels; ++ch) {
    const float v = static_cast<float>(p01[ch]) * w01 + static_cast<float>(p00[ch]) * w00 +
                    static_cast<float>(p10[ch]) * w10 + static_cast<float>(p11[ch]) * w11;
    out[ch] = storeElement<T>(v);
  }
}

// Table entry `index` (0..7) as a template.
template <typename Px, int Index>
inline void sampleAt(const cv::Mat& image, const cv::Vec2f& position, Px& out, int channels) {
  using T = typename Px::value_type;
  constexpr int CN = Px::channels;
  constexpr int mode = Index & 3;
  constexpr bool norm = Index >= 4;
  constexpr int scale = !norm ? kPixels : (mode == 0 ? kBySize : kBySizeLessOne);
  sample<T, CN, (mode & 2) != 0, (mode & 1) != 0, scale>(image, position, out, channels);
}

}  // namespace sampling

template <typename Px>
using SamplerFn = std::function<void(const cv::Mat&, const cv::Vec2f&, Px&, int)>;

// The eight samplers of a pixel type, at index border + 4 * normalised.
template <typename Px>
std::array<SamplerFn<Px>, 8> samplerTable() {
  using namespace sampling;
  return {SamplerFn<Px>(&sampleAt<Px, 0>), SamplerFn<Px>(&sampleAt<Px, 1>), SamplerFn<Px>(&sampleAt<Px, 2>),
          SamplerFn<Px>(&sampleAt<Px, 3>), SamplerFn<Px>(&sampleAt<Px, 4>), SamplerFn<Px>(&sampleAt<Px, 5>),
          SamplerFn<Px>(&sampleAt<Px, 6>), SamplerFn<Px>(&sampleAt<Px, 7>)};
}

// Named samplers: Clamp / WrapY / Wrap (x) / WrapXY, then Norm, then the
// pixel type.
#define KOR_DEFINE_SAMPLER(name, Px, index)                                              \
  inline void name(const cv::Mat& image, const cv::Vec2f& position, Px& out, int channels) { \
    sampling::sampleAt<Px, index>(image, position, out, channels);                        \
  }
#define KOR_DEFINE_SAMPLER_SET(Px, code)                          \
  KOR_DEFINE_SAMPLER(sampleBilinearClamp##code, Px, 0)            \
  KOR_DEFINE_SAMPLER(sampleBilinearWrapY##code, Px, 1)            \
  KOR_DEFINE_SAMPLER(sampleBilinearWrap##code, Px, 2)             \
  KOR_DEFINE_SAMPLER(sampleBilinearWrapXY##code, Px, 3)           \
  KOR_DEFINE_SAMPLER(sampleBilinearClampNorm##code, Px, 4)        \
  KOR_DEFINE_SAMPLER(sampleBilinearWrapYNorm##code, Px, 5)        \
  KOR_DEFINE_SAMPLER(sampleBilinearWrapNorm##code, Px, 6)         \
  KOR_DEFINE_SAMPLER(sampleBilinearWrapXYNorm##code, Px, 7)

KOR_DEFINE_SAMPLER_SET(PixU8, U8)
KOR_DEFINE_SAMPLER_SET(PixU8x3, U8x3)
KOR_DEFINE_SAMPLER_SET(PixU16, U16)
KOR_DEFINE_SAMPLER_SET(PixF32, F32)
KOR_DEFINE_SAMPLER_SET(PixF32x2, F32x2)
KOR_DEFINE_SAMPLER_SET(PixF32x3, F32x3)
KOR_DEFINE_SAMPLER(sampleBilinearWrapU8x2, PixU8x2, 2)
KOR_DEFINE_SAMPLER(sampleBilinearClampNormU8x2, PixU8x2, 4)
KOR_DEFINE_SAMPLER(sampleBilinearClampNormU16x3, PixU16x3, 4)

#undef KOR_DEFINE_SAMPLER_SET
#undef KOR_DEFINE_SAMPLER

// Clamped, in pixels; (0, 0) when the first component of any of the four
// neighbours is below 1e-8 (a map cell next to a pixel without source).
inline void sampleBilinearClampValidF32x2(const cv::Mat& image, const cv::Vec2f& position, PixF32x2& out,
                                          int channels) {
  sampling::sample<float, 2, false, false, sampling::kPixels, true>(image, position, out, channels);
}

namespace detail {

// Waits for every future, then rethrows the first failure (in order).
inline void waitAll(std::vector<std::future<void>>& futures) {
  std::exception_ptr first;
  for (auto& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  futures.clear();
  if (first) std::rethrow_exception(first);
}

// Runs body(begin, end) over `bands` bands of ceil(rows / bands) rows on the
// pool, waits for every band that was queued (also when a later enqueue is
// refused) and rethrows the first failure in band order.
template <class Pool, class Body>
void runRowBands(Pool& pool, int rows, int bands, Body&& body) {
  if (rows <= 0) return;
  bands = std::max(bands, 1);
  const int h = (rows + bands - 1) / bands;
  std::vector<std::future<void>> futures;
  futures.reserve(static_cast<size_t>(bands));
  std::exception_ptr failure;
  for (int k = 0; k < bands; ++k) {
    const int begin = k * h;
    const int end = std::min(begin + h, rows);
    try {
      futures.push_back(pool.enqueue([&body, begin, end]() {
        if (begin < end) body(begin, end);
      }));
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  waitAll(futures);
  if (failure) std::rethrow_exception(failure);
}

template <typename Px, class Sampler>
void remapRows(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat* mask, const Sampler& sampler,
               int begin, int end) {
  const bool sameSize = map.rows == dst.rows && map.cols == dst.cols;
  const float sx = static_cast<float>(map.cols) / static_cast<float>(dst.cols);
  const float sy = static_cast<float>(map.rows) / static_cast<float>(dst.rows);
  const int channels = src.channels();
  for (int i = begin; i < end; ++i) {
    Px* out = dst.ptr<Px>(i);
    const uint8_t* m = mask ? mask->ptr<uint8_t>(i) : nullptr;
    for (int j = 0; j < dst.cols; ++j) {
      if (m && m[j] == 0) continue;
      cv::Vec2f p;
      if (sameSize) {
        p = map.at<cv::Vec2f>(i, j);
      } else {
        PixF32x2 q;
        sampleBilinearWrapF32x2(map, cv::Vec2f(static_cast<float>(j) * sx, static_cast<float>(i) * sy), q, 2);
        p = cv::Vec2f(q[0], q[1]);
      }
      if (p[0] != 0.0f || p[1] != 0.0f) sampler(src, p, out[j], channels);
    }
  }
}

}  // namespace detail

// Fills dst (allocated by the caller with the pixel type) from src through
// map; `bands` row bands run on `pool` (the stitching library's shared pool
// by default).
template <typename Px>
void remapWithWrap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int border, int normalised, int bands,
                   ThreadPool& pool = g_sharedThreadPool) {
  const auto table = samplerTable<Px>();
  const SamplerFn<Px>& sampler = table[static_cast<size_t>((border & 3) + 4 * (normalised ? 1 : 0))];
  detail::runRowBands(pool, dst.rows, bands, [&](int begin, int end) {
    detail::remapRows<Px>(src, dst, map, nullptr, sampler, begin, end);
  });
}

// The same, computing only the pixels where the 8-bit mask is non-zero; each
// band runs on a thread of its own.
template <typename Px>
void remapWithWrapMasked(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat& mask, int border,
                         int normalised, int bands) {
  const auto table = samplerTable<Px>();
  const SamplerFn<Px>& sampler = table[static_cast<size_t>((border & 3) + 4 * (normalised ? 1 : 0))];
  const int rows = dst.rows;
  if (rows <= 0) return;
  bands = std::max(bands, 1);
  const int h = (rows + bands - 1) / bands;
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
  for (int k = 0; k < bands; ++k) {
    const int begin = k * h;
    const int end = std::min(begin + h, rows);
    threads.emplace_back([&, k, begin, end]() {
      try {
        if (begin < end) detail::remapRows<Px>(src, dst, map, &mask, sampler, begin, end);
      } catch (...) {
        failures[static_cast<size_t>(k)] = std::current_exception();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

}  // namespace kor
