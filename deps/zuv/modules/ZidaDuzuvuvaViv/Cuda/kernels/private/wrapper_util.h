#pragma once

// What the kernel wrappers share: a launcher view of a GPU matrix and the
// one error line of a failed call.

#include <opencv2/core/cuda.hpp>

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch.h"

namespace kor {
namespace detail {

inline cuda_launch::Image image(const cv::cuda::GpuMat& m) {
  cuda_launch::Image v;
  v.data = m.data;
  v.step = m.step;
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

// Logs a non-zero CUDA status with the wrapper's name; returns the status.
int report(int status, const char* who);

}  // namespace detail
}  // namespace kor
