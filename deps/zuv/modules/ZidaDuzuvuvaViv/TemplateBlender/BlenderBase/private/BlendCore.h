#pragma once

// The per-pixel core that every blending layout shares: the call's context,
// the weighted lens sum at a template point, the stores and the band scheme.

#include <cmath>
#include <future>
#include <limits>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"
#include "llog/llog.h"

namespace kor {
namespace detail {
namespace core {

// v + 0.5 truncated toward zero.
template <typename T>
inline T storeTruncated(float v) {
  return static_cast<T>(v + 0.5f);
}

// v + 0.5 rounded to nearest, ties to even, clamped to the type.
template <typename T>
inline T storeRounded(float v) {
  const float r = std::nearbyint(v + 0.5f);
  const float hi = static_cast<float>(std::numeric_limits<T>::max());
  return static_cast<T>(r < 0.0f ? 0.0f : (r > hi ? hi : r));
}

// Rows in `tasks` bands of rows / tasks (the last takes the rest) on the
// pool; every band is waited for before a failure leaves.
template <class Body>
void runBlendBands(ThreadPool& pool, int rows, int tasks, Body&& body) {
  tasks = std::max(tasks, 1);
  const int b = rows / tasks;
  std::vector<std::future<void>> futures;
  std::exception_ptr refused;
  for (int k = 0; k < tasks; ++k) {
    const int begin = k * b, end = k == tasks - 1 ? rows : (k + 1) * b;
    try {
      futures.push_back(pool.enqueue([&body, begin, end]() { body(begin, end); }));
    } catch (...) {
      refused = std::current_exception();
      break;
    }
  }
  waitAll(futures);
  if (refused) std::rethrow_exception(refused);
}

// Shared read-only state of one blending call.
struct CoreContext {
  const TemplateBlenderImpl* self;
  std::vector<cv::Mat> alphas, maps;
  int lenses;
  bool rotated;
  float sx, sy;
};

// The maps and alphas are the blender's; the scales come from the output.
inline CoreContext coreContext(const TemplateBlenderImpl& self, const cv::Mat& out) {
  return CoreContext{&self, self.alphaViews(), self.mapViews(), self.lensCount(), !self.rotationMatrix().empty(),
                     static_cast<float>(self.outputWidth()) / static_cast<float>(out.cols),
                     static_cast<float>(self.outputHeight() - 1) / static_cast<float>(std::max(out.rows - 1, 1))};
}

// The output has 2 rows or more, the blender is set up, and there is a lens
// image of the output's type for every lens.
inline bool blendInputsFit(const TemplateBlenderImpl& self, const std::vector<cv::Mat>& images, const cv::Mat& out,
                           const char* who) {
  if (out.rows < 2 || out.cols < 1 || !self.haveMaps() || static_cast<int>(images.size()) < self.lensCount()) {
    LOG(ERROR) << who << " needs an output of at least 2 rows and " << self.lensCount() << " lens images";
    return false;
  }
  for (int k = 0; k < self.lensCount(); ++k) {
    const cv::Mat& m = images[static_cast<size_t>(k)];
    if (m.empty() || m.type() != out.type()) {
      LOG(ERROR) << who << " lens image " << k << " is " << (m.empty() ? "empty" : "of another type")
                 << "; it must have the output's type";
      return false;
    }
  }
  return true;
}

// For every output pixel of row r: the template point from `point(c, x, y)`,
// the covering lenses, and `sample(k, uv, a, acc, point)`, which adds lens
// k's pixel times a to acc and returns the weight it used. `emit(px, acc,
// wsum, x, y)` stores the pixel (wsum is 0 where no lens added anything).
template <typename T, int CN, class Sample, class Emit, class Point>
void weightedSumAt(const CoreContext& ctx, cv::Mat& out, int r, Sample&& sample, Emit&& emit, Point&& point) {
  T* o = out.ptr<T>(r);
  for (int c = 0; c < out.cols; ++c) {
    float x, y;
    point(c, x, y);
    const int m = ctx.self->getImageIndex(x, y);
    float acc[CN] = {};
    float wsum = 0.0f;
    for (int k = 0; k < ctx.lenses && k < 8; ++k) {
      if (!((m >> k) & 1)) continue;
      PixF32 a;
      sampleBilinearWrapF32(ctx.alphas[static_cast<size_t>(k)], cv::Vec2f(x, y), a, 1);
      if (!(a[0] > 0.0f)) continue;
      PixF32x2 uv;
      sampleBilinearWrapF32x2(ctx.maps[static_cast<size_t>(k)], cv::Vec2f(x, y), uv, 2);
      wsum += sample(k, cv::Vec2f(uv[0], uv[1]), a[0], acc, cv::Vec2f(x, y));
    }
    emit(o + static_cast<size_t>(c) * CN, acc, ctx.lenses < 1 ? 0.0f : wsum, x, y);
  }
}

// The same with the panorama's own point: (c sx, r sy), turned by the
// rotation when there is one.
template <typename T, int CN, class Sample, class Emit>
void weightedSumWith(const CoreContext& ctx, cv::Mat& out, int r, Sample&& sample, Emit&& emit) {
  weightedSumAt<T, CN>(ctx, out, r, sample, emit, [&](int c, float& x, float& y) {
    x = static_cast<float>(c) * ctx.sx;
    y = static_cast<float>(r) * ctx.sy;
    if (ctx.rotated) ctx.self->rotationCoord(x, y);
  });
}

// The plain store: `store(v)` per channel of the weighted mean, `fill` where
// no lens added anything.
template <typename T, int CN, class Sample, class Store>
void weightedSum(const CoreContext& ctx, cv::Mat& out, int r, Sample&& sample, Store&& store, float fill) {
  weightedSumWith<T, CN>(ctx, out, r, sample, [&](T* px, const float* acc, float wsum, float, float) {
    if (!(wsum > 0.0f)) {
      for (int ch = 0; ch < CN; ++ch) px[ch] = static_cast<T>(fill);
      return;
    }
    for (int ch = 0; ch < CN; ++ch) px[ch] = store(acc[ch] / wsum);
  });
}

// Calls fn(element, channels) for the output types the layouts write:
// element is a uint8_t or uint16_t value, channels an integral_constant.
template <class Fn>
void forPixelType(int type, Fn&& fn) {
  using C1 = std::integral_constant<int, 1>;
  using C2 = std::integral_constant<int, 2>;
  using C3 = std::integral_constant<int, 3>;
  switch (type) {
    case CV_8UC1: fn(uint8_t{}, C1{}); break;
    case CV_8UC2: fn(uint8_t{}, C2{}); break;
    case CV_8UC3: fn(uint8_t{}, C3{}); break;
    case CV_16UC1: fn(uint16_t{}, C1{}); break;
    case CV_16UC3: fn(uint16_t{}, C3{}); break;
    default: break;
  }
}

// Samples lens k's image (of the output's pixel type) and adds it weighted.
template <typename T, int CN>
struct LensSampler {
  const std::vector<cv::Mat>* images;
  float operator()(int k, const cv::Vec2f& uv, float a, float* acc, const cv::Vec2f& = {}) const {
    cv::Vec<T, CN> p;
    sampling::sample<T, CN, false, false, sampling::kBySize>((*images)[static_cast<size_t>(k)], uv, p, CN);
    for (int ch = 0; ch < CN; ++ch) acc[ch] += static_cast<float>(p[ch]) * a;
    return a;
  }
};

}  // namespace core
}  // namespace detail
}  // namespace kor
