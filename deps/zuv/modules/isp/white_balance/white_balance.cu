// The white-balance kernels, one thread per sample on a 16 x 16 grid.

#include <cuda_runtime.h>
#include <opencv2/core/cuda_types.hpp>

#include "isp/white_balance/private/launch.h"
#include "isp/white_balance/private/white_balance_math.h"

namespace zuv {
namespace isp {
namespace internal {

using Samples = cv::cuda::PtrStepSz<uint16_t>;

__global__ void kernel_WhiteBalance(Samples src, Samples dst, uint32_t filter, float black, float white, float r,
                                    float g, float b) {
  const int x = blockIdx.x * 16 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  const float neutral[3] = {r, g, b};
  dst(y, x) = wb_math::Balance(src(y, x), black, white, neutral[wb_math::NeutralIndex(y, x, filter)]);
}

__global__ void kernel_InvWhiteBalance(Samples src, Samples dst, uint32_t filter, float black, float white, float r,
                                       float g, float b) {
  const int x = blockIdx.x * 16 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  const float neutral[3] = {r, g, b};
  dst(y, x) = wb_math::Unbalance(src(y, x), black, white, neutral[wb_math::NeutralIndex(y, x, filter)]);
}

}  // namespace internal

namespace wb_launch {

int WhiteBalance(bool inverse, const Plane& src, const Plane& dst, uint32_t filter, float black, float white,
                 const float neutral[3]) {
  const internal::Samples s(src.rows, src.cols, static_cast<uint16_t*>(src.data), src.step);
  const internal::Samples d(dst.rows, dst.cols, static_cast<uint16_t*>(dst.data), dst.step);
  const dim3 block(16, 16, 1), grid((src.cols + 15) / 16, (src.rows + 15) / 16, 1);
  if (inverse) {
    internal::kernel_InvWhiteBalance<<<grid, block>>>(s, d, filter, black, white, neutral[0], neutral[1],
                                                      neutral[2]);
  } else {
    internal::kernel_WhiteBalance<<<grid, block>>>(s, d, filter, black, white, neutral[0], neutral[1], neutral[2]);
  }
  const cudaError_t launched = cudaGetLastError();
  if (launched != cudaSuccess) return launched;
  return cudaDeviceSynchronize();
}

}  // namespace wb_launch
}  // namespace isp
}  // namespace zuv
