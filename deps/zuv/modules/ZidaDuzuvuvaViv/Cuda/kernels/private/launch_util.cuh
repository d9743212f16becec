#pragma once

// What the launchers share: kernel views of launcher images, the 16 x 16
// grid over an image, and the status of a launch.

#include <cuda_runtime.h>

#include "ZidaDuzuvuvaViv/Cuda/kernels/private/kernel_math.h"
#include "ZidaDuzuvuvaViv/Cuda/kernels/private/launch.h"

namespace kor {
namespace cuda_launch {

template <typename T>
cv::cuda::PtrStepSz<T> view(const Image& m) {
  return cv::cuda::PtrStepSz<T>(m.rows, m.cols, static_cast<T*>(m.data), m.step);
}

inline cuda_math::MapView mapOf(const Image& m) { return view<cuda_math::Float2>(m); }

inline dim3 gridOver(int cols, int rows) { return dim3((cols + 15) / 16, (rows + 15) / 16); }

// The launch status, then on the default stream the status of the wait.
inline int finish(cudaStream_t stream) {
  const cudaError_t launched = cudaGetLastError();
  if (launched != cudaSuccess || stream != nullptr) return launched;
  return cudaDeviceSynchronize();
}

}  // namespace cuda_launch
}  // namespace kor
