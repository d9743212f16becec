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
//   kor::remapEachWithWrap<kor::PixU8>({{lens0, belt0, map0}, {lens1, belt1, map1}}, 0, 1, 8, pool);
//
// A remap picks its sampler once and runs row kernels (private/RemapRows.h)
// that give every pixel the bits the point sampler gives it.
//
// Border modes: 0 clamp both, 1 wrap y, 2 wrap x, 3 wrap both. Table index
// = border + 4 * normalised; index 4 scales normalised positions by the
// size, indices 5 to 7 by the size less one.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// One axis of a point after its border rule: the coordinate and its two
// neighbours.
struct Axis {
  float v;
  int i0, i1;
};

template <bool Wrap>
inline Axis axis(float v, int size) {
  Axis a;
  a.v = Wrap ? wrapAxis(v, size) : clampAxis(v, size);
  a.i0 = static_cast<int>(a.v);
  if (Wrap) {
    a.i1 = a.i0 + 1 < size ? a.i0 + 1 : 0;
  } else {
    a.i1 = std::min(a.i0 + 1, size - 1);
  }
  return a;
}

// The weight of the first neighbour's side.
inline float firstWeight(const Axis& a) { return 1.0f - (a.v - static_cast<float>(a.i0)); }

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
  const Axis ax = axis<WrapX>(x, cols), ay = axis<WrapY>(y, rows);
  return {ax.i0, ay.i0, ax.i1, ay.i1, ax.v, ay.v};
}

// The four weights of a cell from the first neighbours' weights along x (a)
// and y (b): w01 is the weight of (x1, y0), w10 that of (x0, y1).
struct Weights {
  float w00, w01, w10, w11;
};

inline Weights weights(float a, float b) {
  const float ab = a * b;
  return {ab, b - ab, a - ab, 1.0f - a - b + ab};
}

template <typename T>
inline float mix(T p00, T p01, T p10, T p11, const Weights& w) {
  return static_cast<float>(p01) * w.w01 + static_cast<float>(p00) * w.w00 + static_cast<float>(p10) * w.w10 +
         static_cast<float>(p11) * w.w11;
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
  const Weights w = weights(1.0f - (c.x - static_cast<float>(c.x0)), 1.0f - (c.y - static_cast<float>(c.y0)));
  for (int ch = 0; ch < channels; ++ch) out[ch] = storeElement<T>(mix(p00[ch], p01[ch], p10[ch], p11[ch], w));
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
using SamplerFn = void (*)(const cv::Mat&, const cv::Vec2f&, Px&, int);

// The eight samplers of a pixel type, at index border + 4 * normalised.
template <typename Px>
std::array<SamplerFn<Px>, 8> samplerTable() {
  using namespace sampling;
  return {&sampleAt<Px, 0>, &sampleAt<Px, 1>, &sampleAt<Px, 2>, &sampleAt<Px, 3>,
          &sampleAt<Px, 4>, &sampleAt<Px, 5>, &sampleAt<Px, 6>, &sampleAt<Px, 7>};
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

}  // namespace kor

#include "ZidaDuzuvuvaViv/TemplateBlender/private/RemapRows.h"

namespace kor {
namespace detail {

// cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA) of an 8-bit
// one-channel image to a whole third or quarter of its size, to the bit and
// on the calling thread: each pixel its block's sum times 1 / (f f) in
// float, rounded to nearest (halves to even), as OpenCV's area shrink by a
// whole factor makes it. Other images go to cv::resize.
template <int F>
void shrinkByAreaOf(const cv::Mat& src, cv::Mat& dst) {
  const float scale = 1.f / static_cast<float>(F * F);
  for (int y = 0; y < dst.rows; ++y) {
    uint8_t* out = dst.ptr<uint8_t>(y);
    const uint8_t* rows[F];
    for (int k = 0; k < F; ++k) rows[k] = src.ptr<uint8_t>(y * F + k);
    for (int x = 0; x < dst.cols; ++x) {
      int sum = 0;
      for (int k = 0; k < F; ++k)
        for (int j = 0; j < F; ++j) sum += rows[k][x * F + j];
      out[x] = cv::saturate_cast<uint8_t>(static_cast<float>(sum) * scale);
    }
  }
}

inline void shrinkByArea(const cv::Mat& src, cv::Mat& dst) {
  const int f = dst.rows > 0 ? src.rows / dst.rows : 0;
  if (src.type() != CV_8UC1 || dst.type() != CV_8UC1 || (f != 3 && f != 4) || src.rows != f * dst.rows ||
      src.cols != f * dst.cols) {
    cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_AREA);
    return;
  }
  if (f == 3)
    shrinkByAreaOf<3>(src, dst);
  else
    shrinkByAreaOf<4>(src, dst);
}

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

// Queues body(begin, end) over `bands` bands of ceil(rows / bands) rows on
// the pool, appending their futures; false, with the refusal in `failure`,
// when the pool refuses a band (the bands before it stay queued).
template <class Pool, class Body>
bool queueRowBands(Pool& pool, int rows, int bands, Body& body, std::vector<std::future<void>>& futures,
                   std::exception_ptr& failure) {
  if (rows <= 0) return true;
  bands = std::max(bands, 1);
  const int h = (rows + bands - 1) / bands;
  for (int k = 0; k < bands; ++k) {
    const int begin = k * h;
    const int end = std::min(begin + h, rows);
    try {
      futures.push_back(pool.enqueue([&body, begin, end]() {
        if (begin < end) body(begin, end);
      }));
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  }
  return true;
}

// Runs body(begin, end) over `bands` bands of ceil(rows / bands) rows on the
// pool, waits for every band that was queued (also when a later enqueue is
// refused) and rethrows the first failure in band order.
template <class Pool, class Body>
void runRowBands(Pool& pool, int rows, int bands, Body&& body) {
  std::vector<std::future<void>> futures;
  futures.reserve(static_cast<size_t>(std::max(bands, 1)));
  std::exception_ptr failure;
  queueRowBands(pool, rows, bands, body, futures, failure);
  waitAll(futures);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

// How the rows of several images are shared out: `bands` bands of rows per
// image, taken by the calling thread and at most `tasks` - 1 of the pool's
// workers (tasks 0: every worker). An int is a band count.
struct RowBands {
  int bands;
  int tasks;
  RowBands(int bandCount, int taskCount = 0) : bands(bandCount), tasks(taskCount) {}  // NOLINT: implicit by design
};

namespace detail {

// Runs body(k, begin, end) over the bands of several row counts: for each
// rows[k], split.bands bands of ceil(rows[k] / bands) rows, cut as
// queueRowBands cuts them, taken by the calling thread and the pool's
// workers together (kor::runChunks), so the caller works from the start
// and a worker the busy machine wakes late finds its band taken. Returns
// once every band has run; the first failure is rethrown.
template <class Body>
void runPartBands(ThreadPool& pool, const std::vector<int>& rows, RowBands split, const Body& body) {
  const int bands = std::max(split.bands, 1);
  const int chunks = static_cast<int>(rows.size()) * bands;
  uint64_t tasks = std::min<uint64_t>(static_cast<uint64_t>(chunks), pool.workerCount() + 1);
  if (split.tasks > 0) tasks = std::min<uint64_t>(tasks, static_cast<uint64_t>(split.tasks));
  runChunks(pool, chunks, static_cast<int>(tasks), [&](int c) {
    const size_t k = static_cast<size_t>(c / bands);
    const int h = (rows[k] + bands - 1) / bands;
    const int begin = (c % bands) * h;
    const int end = std::min(begin + h, rows[k]);
    if (begin < end) body(k, begin, end);
  });
}

// One remap's images and, for a map of another size, its resampling.
struct RemapJob {
  const cv::Mat& src;
  cv::Mat& dst;
  const cv::Mat& map;
  MapTaps taps;
  bool resampled;
  RemapJob(const cv::Mat& s, cv::Mat& d, const cv::Mat& m)
      : src(s), dst(d), map(m), resampled(m.rows != d.rows || m.cols != d.cols) {
    if (resampled) taps = mapTapsFor(m, d.rows, d.cols);
  }
};

}  // namespace detail

// The images of one remap among several (remapEachWithWrap).
struct RemapImages {
  const cv::Mat& src;
  cv::Mat& dst;
  const cv::Mat& map;
};

// Fills dst (allocated by the caller with the pixel type) from src through
// map; `bands` row bands run on `pool` (the stitching library's shared pool
// by default).
template <typename Px>
void remapWithWrap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int border, int normalised, int bands,
                   ThreadPool& pool = g_sharedThreadPool) {
  const detail::RemapJob job(src, dst, map);
  detail::withTableIndex((border & 3) + 4 * (normalised ? 1 : 0), [&](auto index) {
    detail::runRowBands(pool, dst.rows, bands, [&](int begin, int end) {
      detail::remapRows<Px, decltype(index)::value>(job.src, job.dst, job.map, nullptr,
                                                    job.resampled ? &job.taps : nullptr, begin, end);
    });
  });
}

// Several remaps of one pixel type and rule, each as remapWithWrap would do
// it, their bands run side by side on the calling thread and the pool
// (detail::runPartBands); returns when all have finished (the first
// failure rethrown). With `then`, each band calls then(image index, begin,
// end) once its rows are written, on the thread that wrote them.
template <typename Px, class Then>
void remapEachWithWrap(std::initializer_list<RemapImages> images, int border, int normalised, RowBands bands,
                       ThreadPool& pool, const Then& then) {
  std::vector<std::unique_ptr<detail::RemapJob>> jobs;
  for (const RemapImages& r : images) jobs.push_back(std::make_unique<detail::RemapJob>(r.src, r.dst, r.map));
  detail::withTableIndex((border & 3) + 4 * (normalised ? 1 : 0), [&](auto index) {
    std::vector<int> rows;
    for (const auto& j : jobs) rows.push_back(j->dst.rows);
    detail::runPartBands(pool, rows, bands, [&](size_t k, int begin, int end) {
      const detail::RemapJob& j = *jobs[k];
      detail::remapRows<Px, decltype(index)::value>(j.src, j.dst, j.map, nullptr, j.resampled ? &j.taps : nullptr,
                                                    begin, end);
      then(k, begin, end);
    });
  });
}

template <typename Px>
void remapEachWithWrap(std::initializer_list<RemapImages> images, int border, int normalised, RowBands bands,
                       ThreadPool& pool = g_sharedThreadPool) {
  remapEachWithWrap<Px>(images, border, normalised, bands, pool, [](size_t, int, int) {});
}

// The same, computing only the pixels where the 8-bit mask is non-zero; each
// band runs on a thread of its own.
template <typename Px>
void remapWithWrapMasked(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const cv::Mat& mask, int border,
                         int normalised, int bands) {
  const int rows = dst.rows;
  if (rows <= 0) return;
  const detail::RemapJob job(src, dst, map);
  bands = std::max(bands, 1);
  const int h = (rows + bands - 1) / bands;
  detail::withTableIndex((border & 3) + 4 * (normalised ? 1 : 0), [&](auto index) {
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
    for (int k = 0; k < bands; ++k) {
      const int begin = k * h;
      const int end = std::min(begin + h, rows);
      threads.emplace_back([&, k, begin, end]() {
        try {
          if (begin < end)
            detail::remapRows<Px, decltype(index)::value>(job.src, job.dst, job.map, &mask,
                                                          job.resampled ? &job.taps : nullptr, begin, end);
        } catch (...) {
          failures[static_cast<size_t>(k)] = std::current_exception();
        }
      });
    }
    for (auto& t : threads) t.join();
    for (auto& f : failures) {
      if (f) std::rethrow_exception(f);
    }
  });
}

}  // namespace kor
