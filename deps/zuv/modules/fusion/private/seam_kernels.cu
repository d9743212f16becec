// The CUDA kernels of the Poisson seam fusion: one thread per pixel, the
// per-pixel work in seam_kernels.h.

#include <cuda_runtime.h>

#include "fusion/private/seam_kernels.h"

namespace zuv {
namespace seam {
namespace {

__device__ inline int threadX() { return blockIdx.x * blockDim.x + threadIdx.x; }
__device__ inline int threadY() { return blockIdx.y * blockDim.y + threadIdx.y; }

__global__ void kernel_remap_extend(Args a) { remapExtend(a, threadX(), threadY()); }
__global__ void kernel_GetLaplacian(Args a) { laplacian(a, threadX(), threadY()); }
__global__ void kernelFusionSide(Args a) { fusionSide(a, threadX(), threadY()); }
__global__ void kernel_calRatio(Args a) { calRatio(a, threadX(), threadY()); }
__global__ void kernel_blur(Args a) { blur(a, threadX(), threadY()); }
__global__ void kernel_controlRatioMap(Args a) { controlRatioMap(a, threadX(), threadY()); }
__global__ void kernel_copyEdges(Args a) { copyEdges(a, threadX(), threadY()); }
__global__ void kernel_controlLeftAndRight(Args a) { controlLeftAndRight(a, threadX(), threadY()); }
__global__ void kernel_remap(Args a) { remap(a, threadX(), threadY()); }

}  // namespace

int launchCuda(Kernel k, Dim grid, Dim block, const Args& args) {
  const dim3 g(grid.x, grid.y), b(block.x, block.y);
  switch (k) {
    case kRemapExtend: kernel_remap_extend<<<g, b>>>(args); break;
    case kLaplacian: kernel_GetLaplacian<<<g, b>>>(args); break;
    case kFusionSide: kernelFusionSide<<<g, b>>>(args); break;
    case kCalRatio: kernel_calRatio<<<g, b>>>(args); break;
    case kBlur: kernel_blur<<<g, b>>>(args); break;
    case kControlRatioMap: kernel_controlRatioMap<<<g, b>>>(args); break;
    case kCopyEdges: kernel_copyEdges<<<g, b>>>(args); break;
    case kControlLeftAndRight: kernel_controlLeftAndRight<<<g, b>>>(args); break;
    case kRemap: kernel_remap<<<g, b>>>(args); break;
    default: return cudaErrorInvalidValue;
  }
  return cudaGetLastError();
}

}  // namespace seam
}  // namespace zuv
