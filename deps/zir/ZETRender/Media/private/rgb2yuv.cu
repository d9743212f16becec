#include <cuda_runtime.h>

#include <cstddef>

#include "Media/private/rgb2yuv.h"
#include "Media/private/rgb2yuv_math.h"

namespace zetrender {

static_assert(offsetof(cudaResourceDesc, res.array.array) == offsetof(CudaArrayResourceDesc, array),
              "array resource layout");
static_assert(sizeof(cudaResourceDesc) <= sizeof(CudaArrayResourceDesc), "array resource size");
static_assert(sizeof(cudaTextureDesc) <= sizeof(CudaZeroTextureDesc), "texture description size");
static_assert(cudaResourceTypeArray == 0 && cudaFilterModePoint == 0 && cudaReadModeElementType == 0,
              "a zeroed description reads elements at points");

namespace {

__constant__ int kRgb2Yuv_bt601_video_range[9] = ZETRENDER_RGB2YUV_BT601_VIDEO_RANGE;
__constant__ int kRgb2Yuv_bt601_full_range[9] = ZETRENDER_RGB2YUV_BT601_FULL_RANGE;

struct TextureFetch {
  cudaTextureObject_t texture;
  __device__ void operator()(int x, int y, int* r, int* g, int* b) const {
    const uchar4 texel = tex2D<uchar4>(texture, static_cast<float>(x), static_cast<float>(y));
    *r = texel.x;
    *g = texel.y;
    *b = texel.z;
  }
};

__device__ long long ThreadIndex() { return static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x; }

__device__ void Nv12(const int* table, int yOffset, uint8_t* Y, uint8_t* UV, cudaTextureObject_t texture, int width,
                     int height, int yPitch, int uvPitch) {
  rgb2yuv::ConvertPixel(ThreadIndex(), width, height, table, yOffset, TextureFetch{texture},
                        rgb2yuv::YuvPlanes{Y, UV, nullptr, yPitch, uvPitch, true});
}

__device__ void Planar(const int* table, int yOffset, uint8_t* Y, uint8_t* U, uint8_t* V, cudaTextureObject_t texture,
                       int width, int height, int yPitch, int chromaPitch) {
  rgb2yuv::ConvertPixel(ThreadIndex(), width, height, table, yOffset, TextureFetch{texture},
                        rgb2yuv::YuvPlanes{Y, U, V, yPitch, chromaPitch, false});
}

}  // namespace

__global__ void rgb2nv12(uint8_t* Y, uint8_t* UV, cudaTextureObject_t texture, int width, int height, int yPitch,
                         int uvPitch) {
  Nv12(kRgb2Yuv_bt601_video_range, 16, Y, UV, texture, width, height, yPitch, uvPitch);
}

__global__ void rgb2nv12_fullrange(uint8_t* Y, uint8_t* UV, cudaTextureObject_t texture, int width, int height,
                                   int yPitch, int uvPitch) {
  Nv12(kRgb2Yuv_bt601_full_range, 0, Y, UV, texture, width, height, yPitch, uvPitch);
}

__global__ void rgb2yuv420p(uint8_t* Y, uint8_t* U, uint8_t* V, cudaTextureObject_t texture, int width, int height,
                            int yPitch, int chromaPitch) {
  Planar(kRgb2Yuv_bt601_video_range, 16, Y, U, V, texture, width, height, yPitch, chromaPitch);
}

__global__ void rgb2yuvj420p(uint8_t* Y, uint8_t* U, uint8_t* V, cudaTextureObject_t texture, int width, int height,
                             int yPitch, int chromaPitch) {
  Planar(kRgb2Yuv_bt601_full_range, 0, Y, U, V, texture, width, height, yPitch, chromaPitch);
}

namespace {

int Finish() {
  cudaDeviceSynchronize();
  return static_cast<int>(cudaGetLastError());
}

}  // namespace

int convertRGBA2NV12(unsigned long long texture, int width, int height, uint8_t* y, int yPitch, uint8_t* uv,
                     int uvPitch, bool fullRange) {
  const int grid = rgb2yuv::GridSize(width, height);
  if (grid <= 0) return static_cast<int>(cudaErrorInvalidValue);
  if (fullRange) {
    rgb2nv12_fullrange<<<grid, rgb2yuv::kBlockSize>>>(y, uv, texture, width, height, yPitch, uvPitch);
  } else {
    rgb2nv12<<<grid, rgb2yuv::kBlockSize>>>(y, uv, texture, width, height, yPitch, uvPitch);
  }
  return Finish();
}

int convertRGBA2YUV420P(unsigned long long texture, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v,
                        int yPitch, int chromaPitch, bool fullRange) {
  const int grid = rgb2yuv::GridSize(width, height);
  if (grid <= 0) return static_cast<int>(cudaErrorInvalidValue);
  if (fullRange) {
    rgb2yuvj420p<<<grid, rgb2yuv::kBlockSize>>>(y, u, v, texture, width, height, yPitch, chromaPitch);
  } else {
    rgb2yuv420p<<<grid, rgb2yuv::kBlockSize>>>(y, u, v, texture, width, height, yPitch, chromaPitch);
  }
  return Finish();
}

}  // namespace zetrender
