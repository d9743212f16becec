#include <cuda_runtime.h>

#include "Steadix/CudaKernel/private/steadix_kernels.h"

namespace steadix {
namespace cuda {
namespace {

__device__ inline int threadX() { return blockIdx.x * blockDim.x + threadIdx.x; }
__device__ inline int threadY() { return blockIdx.y * blockDim.y + threadIdx.y; }

__global__ void setupCubeData_kernel(Args a) { setupCubeDataAt(a, threadX(), threadY()); }
__global__ void getSteadixEquirectMap_HorizonalMode_kernel(Args a) { mapAt(a, threadX(), threadY(), true); }
__global__ void getSteadixEquirectMap_VerticalMode_kernel(Args a) { mapAt(a, threadX(), threadY(), false); }
__global__ void remapC3_kernel(Args a) { remapAt(a, threadX(), threadY(), 3); }
__global__ void remapC4_kernel(Args a) { remapAt(a, threadX(), threadY(), 4); }
__global__ void weightSum_kernel(Args a) { weightSumAt(a, threadX(), threadY()); }
__global__ void normalizeImage_kernel(Args a) { normalizeAt(a, threadX(), threadY()); }

}  // namespace

int launch(Kernel k, Dim grid, Dim block, const Args& args)
{
    const dim3 g(grid.x, grid.y), b(block.x, block.y);
    switch (k) {
    case kSetupCubeData: setupCubeData_kernel<<<g, b>>>(args); break;
    case kMapHorizontal: getSteadixEquirectMap_HorizonalMode_kernel<<<g, b>>>(args); break;
    case kMapVertical: getSteadixEquirectMap_VerticalMode_kernel<<<g, b>>>(args); break;
    case kRemapC3: remapC3_kernel<<<g, b>>>(args); break;
    case kRemapC4: remapC4_kernel<<<g, b>>>(args); break;
    case kWeightSum: weightSum_kernel<<<g, b>>>(args); break;
    case kNormalizeImage: normalizeImage_kernel<<<g, b>>>(args); break;
    default: return cudaErrorInvalidValue;
    }
    return cudaGetLastError();
}

}  // namespace cuda
}  // namespace steadix
