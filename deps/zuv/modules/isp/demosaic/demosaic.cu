// The CUDA kernels of the demosaic: one thread per pixel in 32 x 16 blocks,
// the pixel bodies of rcd_pixel.h, all launches on one stream of the call.

#include <cuda_runtime.h>
#include <opencv2/core/cuda_types.hpp>

#include "isp/demosaic/private/launch.h"
#include "isp/demosaic/private/rcd_pixel.h"

namespace zuv {
namespace isp {

using Colour = cv::cuda::PtrStepSz<ushort3>;
using Samples = cv::cuda::PtrStepSz<unsigned short>;

__global__ void kernel_mosaic(Colour colour, Samples cfa, int width, int height, unsigned int filter) {
  const int x = blockIdx.x * 32 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= width || y >= height) return;
  const ushort3 v = colour(y, x);
  const int c = rcd::SiteChannel(y, x, filter);
  cfa(y, x) = c == 0 ? v.x : c == 1 ? v.y : v.z;
}

__global__ void kernel_normalise(Samples src, float* cfa, int width, int height, float scale) {
  const int x = blockIdx.x * 32 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= width || y >= height) return;
  cfa[y * width + x] = static_cast<float>(src(y, x)) * scale;
}

__global__ void kernel_prepare(float* cfa, float* bgr, float* vhDir, float* pqDir, float* lpf, int width, int height,
                               unsigned int filter, float epssq) {
  const int x = blockIdx.x * 32 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= width || y >= height) return;
  rcd::PrepareAt(cfa, bgr, vhDir, pqDir, lpf, x, y, width, height, filter, epssq);
}

__global__ void kernel_computeGatRB(float* cfa, float* bgr, float* vhDir, float* lpf, int width, int height,
                                    unsigned int filter, float eps) {
  rcd::GreenAt(cfa, bgr, vhDir, lpf, blockIdx.x * 32 + threadIdx.x, blockIdx.y * 16 + threadIdx.y, width, height,
               filter, eps);
}

__global__ void kernel_computeBRatRB(float* bgr, float* pqDir, int width, int height, unsigned int filter, float eps) {
  rcd::AbsentAt(bgr, pqDir, blockIdx.x * 32 + threadIdx.x, blockIdx.y * 16 + threadIdx.y, width, height, filter, eps);
}

__global__ void kernel_computeRBatG(float* bgr, float* vhDir, int width, int height, unsigned int filter, float eps) {
  rcd::RedBlueAt(bgr, vhDir, blockIdx.x * 32 + threadIdx.x, blockIdx.y * 16 + threadIdx.y, width, height, filter,
                 eps);
}

__global__ void kernel_borderInterpolate(float* bgr, int borderWidth, int width, int height, unsigned int filter) {
  rcd::BorderAt(bgr, borderWidth, blockIdx.x * 32 + threadIdx.x, blockIdx.y * 16 + threadIdx.y, width, height,
                filter);
}

__global__ void kernel_swapRedBlue(float* bgr, int width, int height) {
  const int x = blockIdx.x * 32 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= width || y >= height) return;
  float* p = bgr + 3 * (y * width + x);
  const float b = p[0];
  p[0] = p[2];
  p[2] = b;
}

__device__ unsigned short ToSample(float v) {
  return static_cast<unsigned short>(__float2int_rn(fmaxf(0.f, fminf(65535.f, v))));
}

__global__ void kernel_store(const float* bgr, Colour dst, int width, int height, float scale) {
  const int x = blockIdx.x * 32 + threadIdx.x, y = blockIdx.y * 16 + threadIdx.y;
  if (x >= width || y >= height) return;
  const float* p = bgr + 3 * (y * width + x);
  dst(y, x) = make_ushort3(ToSample(p[0] * scale), ToSample(p[1] * scale), ToSample(p[2] * scale));
}

namespace rcd_launch {

namespace {

dim3 Grid(int width, int height) { return dim3((width + 31) / 32, (height + 15) / 16, 1); }
const dim3 kBlock(32, 16, 1);

// The first error of the launches so far, after the stream has finished.
int Finish(cudaStream_t stream) {
  const cudaError_t launched = cudaGetLastError();
  const cudaError_t ran = stream ? cudaStreamSynchronize(stream) : cudaDeviceSynchronize();
  return launched != cudaSuccess ? launched : ran;
}

}  // namespace

int Mosaic(const Plane& colour, const Plane& cfa, uint32_t filter) {
  const Colour c(colour.rows, colour.cols, static_cast<ushort3*>(colour.data), colour.step);
  const Samples s(cfa.rows, cfa.cols, static_cast<unsigned short*>(cfa.data), cfa.step);
  kernel_mosaic<<<Grid(colour.cols, colour.rows), kBlock>>>(c, s, colour.cols, colour.rows, filter);
  return Finish(nullptr);
}

int Normalise(const Plane& src, const Buffers& b, float scale) {
  const Samples s(src.rows, src.cols, static_cast<unsigned short*>(src.data), src.step);
  kernel_normalise<<<Grid(src.cols, src.rows), kBlock>>>(s, b.cfa, src.cols, src.rows, scale);
  return Finish(nullptr);
}

int Rcd(const Buffers& b, int width, int height, uint32_t filter, float eps, float epssq, bool swapRedBlue) {
  cudaStream_t stream = nullptr;
  const cudaError_t made = cudaStreamCreate(&stream);
  if (made != cudaSuccess) return made;
  const dim3 grid = Grid(width, height);
  // A refused launch ends the sequence: later kernels would read its result.
  int rc = cudaSuccess;
  auto step = [&]() {
    if (rc == cudaSuccess) rc = cudaGetLastError();
    return rc == cudaSuccess;
  };
  kernel_prepare<<<grid, kBlock, 0, stream>>>(b.cfa, b.bgr, b.vhDir, b.pqDir, b.lpf, width, height, filter, epssq);
  if (step())
    kernel_computeGatRB<<<grid, kBlock, 0, stream>>>(b.cfa, b.bgr, b.vhDir, b.lpf, width, height, filter, eps);
  if (step()) kernel_computeBRatRB<<<grid, kBlock, 0, stream>>>(b.bgr, b.pqDir, width, height, filter, eps);
  if (step()) kernel_computeRBatG<<<grid, kBlock, 0, stream>>>(b.bgr, b.vhDir, width, height, filter, eps);
  if (step()) kernel_borderInterpolate<<<grid, kBlock, 0, stream>>>(b.bgr, 5, width, height, filter);
  if (step() && swapRedBlue) kernel_swapRedBlue<<<grid, kBlock, 0, stream>>>(b.bgr, width, height);
  step();
  const int finished = Finish(stream);
  cudaStreamDestroy(stream);
  return rc != cudaSuccess ? rc : finished;
}

int Store(const Buffers& b, const Plane& dst, float scale) {
  const Colour d(dst.rows, dst.cols, static_cast<ushort3*>(dst.data), dst.step);
  kernel_store<<<Grid(dst.cols, dst.rows), kBlock>>>(b.bgr, d, dst.cols, dst.rows, scale);
  return Finish(nullptr);
}

}  // namespace rcd_launch
}  // namespace isp
}  // namespace zuv
