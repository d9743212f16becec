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

// map(i, j) = the panorama position of direction R d(i, j): column over W,
// row over H - 1 (rows in `threads` bands).
void buildRotationMap(const cv::Mat& directions, cv::Mat& map, const float* R, int threads);

// forward: +90 degrees about Y, backward: -90 degrees.
void buildTurnMaps(const cv::Mat& directions, cv::Mat& forward, cv::Mat& backward);

}  // namespace turn
}  // namespace kor
