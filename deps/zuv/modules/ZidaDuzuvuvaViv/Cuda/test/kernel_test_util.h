#pragma once

// Host runs of the kernels' per-element bodies over cv::Mat images.

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/kernel_math.h"

namespace cudatest {

template <typename T>
cv::cuda::PtrStepSz<T> view(const cv::Mat& m) {
  return cv::cuda::PtrStepSz<T>(m.rows, m.cols, reinterpret_cast<T*>(m.data), m.step[0]);
}

inline kor::cuda_math::MapView mapView(const cv::Mat& m) { return view<kor::cuda_math::Float2>(m); }

// Calls body(x, y) for every pixel of a cols x rows grid, as the kernels'
// threads would.
template <typename Body>
void forEachPixel(int cols, int rows, Body body) {
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) body(x, y);
}

inline double maxAbsDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

}  // namespace cudatest
