#pragma once

// The panorama turned 90 degrees about Y (the seam on the middle row) and
// back, as remap maps; and row bands on threads of their own.

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {
namespace turn {

// Runs fn(begin, end) on `threads` threads over bands of ceil(rows / threads)
// rows and joins them; the first failure leaves after all have joined.
template <class Fn>
void onThreads(int rows, int threads, Fn&& fn) {
  threads = std::max(threads, 1);
  const int h = (rows + threads - 1) / threads;
  std::vector<std::thread> pool;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
  for (int k = 0; k < threads; ++k) {
    const int begin = k * h, end = std::min(rows, begin + h);
    pool.emplace_back([&, k, begin, end]() {
      try {
        if (begin < end) fn(begin, end);
      } catch (...) {
        failures[static_cast<size_t>(k)] = std::current_exception();
      }
    });
  }
  for (auto& t : pool) t.join();
  for (auto& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

// One task per item on threads of their own, joined.
template <class Fn>
void perItem(int count, Fn&& fn) {
  onThreads(count, count, [&](int begin, int end) {
    for (int k = begin; k < end; ++k) fn(k);
  });
}

// Panorama position of direction R v: column over W, row over H - 1.
inline cv::Vec2f panoramaPosition(const float* R, const cv::Vec3f& v, int W, int H) {
  const float twoPi = 6.2831855f;
  const float a = R[0] * v[0] + R[1] * v[1] + R[2] * v[2];
  const float b = R[3] * v[0] + R[4] * v[1] + R[5] * v[2];
  const float c = R[6] * v[0] + R[7] * v[1] + R[8] * v[2];
  const float g = std::sqrt(a * a + b * b + c * c);
  const float h = std::fmod(std::atan2(b / g, a / g) + twoPi, twoPi);
  const float col = (twoPi - h) / twoPi * static_cast<float>(W);
  const float row = static_cast<float>(std::acos(std::max(-1.0f, std::min(1.0f, c / g))) / M_PI * (H - 1));
  return cv::Vec2f(col, row);
}

// map(i, j) = the panorama position of direction R d(i, j): column over W,
// row over H - 1 (rows in `threads` bands).
void buildRotationMap(const cv::Mat& directions, cv::Mat& map, const float* R, int threads);

// forward: +90 degrees about Y, backward: -90 degrees.
void buildTurnMaps(const cv::Mat& directions, cv::Mat& forward, cv::Mat& backward);

}  // namespace turn
}  // namespace kor
