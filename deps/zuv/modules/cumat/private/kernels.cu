// The module's CUDA kernels and their launchers.

#include <cuda_runtime.h>

#include <type_traits>

#include <opencv2/core/cuda_types.hpp>

#include "cumat/private/launch.h"
#include "cumat/private/pixel_math.h"

namespace zuv {

namespace {

constexpr int kBlock = 16;

dim3 GridFor(int cols, int rows) {
  return dim3(static_cast<unsigned>((cols + kBlock - 1) / kBlock), static_cast<unsigned>((rows + kBlock - 1) / kBlock));
}

template <typename T>
__device__ __forceinline__ T StoreRounded(float v) {
  if constexpr (std::is_same<T, float>::value) {
    return v;
  } else if constexpr (std::is_same<T, uint8_t>::value) {
    return static_cast<T>(px::FloatToRange(v, px::kRoundHalfAwayFromZero, 0, 255));
  } else if constexpr (std::is_same<T, int16_t>::value) {
    return static_cast<T>(px::FloatToRange(v, px::kRoundHalfAwayFromZero, -32768, 32767));
  } else {
    return static_cast<T>(px::FloatToRange(v, px::kRoundHalfAwayFromZero, 0, 65535));
  }
}

template <typename T>
__device__ __forceinline__ int MaxOf() {
  return std::is_same<T, uint8_t>::value ? 255 : 65535;
}

int LastError() { return static_cast<int>(cudaGetLastError()); }

// Calls `launch` with a sample of depth `depth`'s type: 0 (8U), 2 (16U) or
// 5 (32F). False, launching nothing, for any other depth.
template <typename Launch>
bool ForDepth(int depth, Launch launch) {
  switch (depth) {
    case 0: launch(uint8_t{}); return true;
    case 2: launch(uint16_t{}); return true;
    case 5: launch(float{}); return true;
    default: return false;
  }
}

// A launcher's result: the runtime's last error, or invalid value for a
// depth no kernel serves.
int Launched(bool ran) { return ran ? LastError() : static_cast<int>(cudaErrorInvalidValue); }

}  // namespace

// ---- Channel copy --------------------------------------------------------------------

template <typename T>
__global__ void kernelCopyChannel(const uint8_t* src, uint64_t srcStep, uint8_t srcChannels, uint8_t* dst,
                                  uint64_t dstStep, uint8_t dstChannels, int cols, int rows, int s, int d) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= cols || y >= rows) return;
  const T* srow = reinterpret_cast<const T*>(src + y * srcStep);
  T* drow = reinterpret_cast<T*>(dst + y * dstStep);
  px::CopyChannelAt(srow, srcChannels, s, drow, dstChannels, d, x);
}

// ---- Separable Gaussian ----------------------------------------------------------------

template <typename T>
__global__ void kernel_gaussian_x(const T* __restrict__ src, int srcPitch, T* dst, int dstPitch,
                                  const float* __restrict__ w, int n, int cols, int rows) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (y >= rows || x >= cols) return;
  const T* row = src + y * (srcPitch / static_cast<int>(sizeof(T)));
  dst[y * (dstPitch / static_cast<int>(sizeof(T))) + x] = px::StoreTruncated<T>(px::GaussTapX(row, x, cols, 1, 0, w, n));
}

template <typename T>
__global__ void kernel_gaussian_y(const T* __restrict__ src, int srcPitch, T* dst, int dstPitch,
                                  const float* __restrict__ w, int n, int cols, int rows) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (y >= rows || x >= cols) return;
  dst[y * (dstPitch / static_cast<int>(sizeof(T))) + x] =
      px::StoreTruncated<T>(px::GaussTapY<T>(src, srcPitch, x, y, rows, 1, 0, w, n));
}

template <typename T>
__global__ void kernel_gaussian_x_C3(const T* __restrict__ src, int srcPitch, T* dst, int dstPitch,
                                     const float* __restrict__ w, int n, int cols, int rows) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (y >= rows || x >= cols) return;
  const T* row = src + y * (srcPitch / static_cast<int>(sizeof(T)));
  T* out = dst + y * (dstPitch / static_cast<int>(sizeof(T))) + 3 * x;
  for (int c = 0; c < 3; ++c) out[c] = px::StoreTruncated<T>(px::GaussTapX(row, x, cols, 3, c, w, n));
}

template <typename T>
__global__ void kernel_gaussian_y_C3(const T* __restrict__ src, int srcPitch, T* dst, int dstPitch,
                                     const float* __restrict__ w, int n, int cols, int rows) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (y >= rows || x >= cols) return;
  T* out = dst + y * (dstPitch / static_cast<int>(sizeof(T))) + 3 * x;
  for (int c = 0; c < 3; ++c) out[c] = px::StoreTruncated<T>(px::GaussTapY<T>(src, srcPitch, x, y, rows, 3, c, w, n));
}

// ---- BGR <-> YUV 4:2:0 ------------------------------------------------------------------
// Encoders: threads with odd x and odd y write the 2 × 2 block whose
// bottom-right pixel they are; chroma comes from the block's top-left pixel.

__global__ void kernel_BGRToNV12(cv::cuda::PtrStep<uchar3> bgr, uint8_t* y, uint8_t* uv, int width, int lineSize,
                                 int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || yy >= height || !(x & 1) || !(yy & 1)) return;
  px::EncodeBlockNV12<false, uint8_t>(bgr.data, bgr.step, y, uv, lineSize, x, yy, 134742016);
}

__global__ void kernel_BGRToNVJ12(cv::cuda::PtrStep<uchar3> bgr, uint8_t* y, uint8_t* uv, int width, int lineSize,
                                  int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || yy >= height || !(x & 1) || !(yy & 1)) return;
  px::EncodeBlockNV12<true, uint8_t>(bgr.data, bgr.step, y, uv, lineSize, x, yy, 134742016);
}

__global__ void kernel_BGRToNVJ12_10(cv::cuda::PtrStep<ushort3> bgr, uint16_t* y, uint16_t* uv, int width,
                                     int lineSize, int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || yy >= height || !(x & 1) || !(yy & 1)) return;
  px::EncodeBlockNV12<true, uint16_t>(bgr.data, bgr.step, y, uv, lineSize, x, yy, 537395200);
}

__global__ void kernel_NV12ToBGR(const uint8_t* __restrict__ y, const uint8_t* __restrict__ uv,
                                 cv::cuda::PtrStep<uchar3> bgr, int width, int lineSize, int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || yy >= height) return;
  const px::Bgr p = px::DecodeNV12<false, uint8_t>(y, uv, lineSize, x, yy, 128);
  bgr(yy, x) = make_uchar3(px::SatU8(p.b), px::SatU8(p.g), px::SatU8(p.r));
}

__global__ void kernel_NVJ12ToBGR(const uint8_t* __restrict__ y, const uint8_t* __restrict__ uv,
                                  cv::cuda::PtrStep<uchar3> bgr, int width, int lineSize, int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || yy >= height) return;
  const px::Bgr p = px::DecodeNV12<true, uint8_t>(y, uv, lineSize, x, yy, 128);
  bgr(yy, x) = make_uchar3(px::SatU8(p.b), px::SatU8(p.g), px::SatU8(p.r));
}

__global__ void kernel_NVJ12ToBGR_10(const uint16_t* __restrict__ y, const uint16_t* __restrict__ uv,
                                     cv::cuda::PtrStep<ushort3> bgr, int width, int lineSize, int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || yy >= height) return;
  const px::Bgr p = px::DecodeNV12<true, uint16_t>(y, uv, lineSize, x, yy, 512);
  bgr(yy, x) = make_ushort3(px::SatSample<uint16_t>(p.b), px::SatSample<uint16_t>(p.g), px::SatSample<uint16_t>(p.r));
}

__global__ void kernel_BGRToYUV420P(cv::cuda::PtrStepSz<uchar3> bgr, cv::cuda::PtrStepSz<uint8_t> y,
                                    cv::cuda::PtrStepSz<uint8_t> u, cv::cuda::PtrStepSz<uint8_t> v) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= y.cols || yy >= y.rows || !(x & 1) || !(yy & 1)) return;
  px::EncodeBlockPlanar<false, uint8_t>(bgr.data, bgr.step, y.data, y.step, u.data, u.step, v.data, v.step, x, yy,
                                        134742016);
}

__global__ void kernel_BGRToYUVJ420P(cv::cuda::PtrStepSz<uchar3> bgr, cv::cuda::PtrStepSz<uint8_t> y,
                                     cv::cuda::PtrStepSz<uint8_t> u, cv::cuda::PtrStepSz<uint8_t> v) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= y.cols || yy >= y.rows || !(x & 1) || !(yy & 1)) return;
  px::EncodeBlockPlanar<true, uint8_t>(bgr.data, bgr.step, y.data, y.step, u.data, u.step, v.data, v.step, x, yy,
                                       134742016);
}

__global__ void kernel_BGRToYUVJ420P_10(cv::cuda::PtrStepSz<ushort3> bgr, cv::cuda::PtrStepSz<uint16_t> y,
                                        cv::cuda::PtrStepSz<uint16_t> u, cv::cuda::PtrStepSz<uint16_t> v) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= y.cols || yy >= y.rows || !(x & 1) || !(yy & 1)) return;
  px::EncodeBlockPlanar<true, uint16_t>(bgr.data, bgr.step, y.data, y.step, u.data, u.step, v.data, v.step, x, yy,
                                        537395200);
}

// The planar decoders write blue, green, red like every other kernel here.
__global__ void kernel_YUV420PToRGB(cv::cuda::PtrStepSz<uint8_t> y, cv::cuda::PtrStepSz<uint8_t> u,
                                    cv::cuda::PtrStepSz<uint8_t> v, cv::cuda::PtrStep<uchar3> out) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= y.cols || yy >= y.rows) return;
  const px::Bgr p = px::DecodePlanar<false, uint8_t>(y.data, y.step, u.data, u.step, v.data, v.step, x, yy, 128);
  out(yy, x) = make_uchar3(px::SatU8(p.b), px::SatU8(p.g), px::SatU8(p.r));
}

__global__ void kernel_YUVJ420PToRGB(cv::cuda::PtrStepSz<uint8_t> y, cv::cuda::PtrStepSz<uint8_t> u,
                                     cv::cuda::PtrStepSz<uint8_t> v, cv::cuda::PtrStep<uchar3> out) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= y.cols || yy >= y.rows) return;
  const px::Bgr p = px::DecodePlanar<true, uint8_t>(y.data, y.step, u.data, u.step, v.data, v.step, x, yy, 128);
  out(yy, x) = make_uchar3(px::SatU8(p.b), px::SatU8(p.g), px::SatU8(p.r));
}

__global__ void kernel_YUVJ420PToRGB_10(cv::cuda::PtrStepSz<uint16_t> y, cv::cuda::PtrStepSz<uint16_t> u,
                                        cv::cuda::PtrStepSz<uint16_t> v, cv::cuda::PtrStep<ushort3> out) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int yy = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= y.cols || yy >= y.rows) return;
  const px::Bgr p = px::DecodePlanar<true, uint16_t>(y.data, y.step, u.data, u.step, v.data, v.step, x, yy, 512);
  out(yy, x) = make_ushort3(px::SatSample<uint16_t>(p.b), px::SatSample<uint16_t>(p.g), px::SatSample<uint16_t>(p.r));
}

// ---- Primitives behind npp_lite ------------------------------------------------------------

namespace {

template <typename T>
__global__ void kernelArith(int op, int channels, const uint8_t* a, int aStep, const uint8_t* b, int bStep,
                            uint8_t* dst, int dstStep, int width, int height, int scale) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const T* ra = reinterpret_cast<const T*>(a + static_cast<long long>(y) * aStep);
  const T* rb = reinterpret_cast<const T*>(b + static_cast<long long>(y) * bStep);
  T* rd = reinterpret_cast<T*>(dst + static_cast<long long>(y) * dstStep);
  for (int c = 0; c < channels; ++c) {
    const int i = x * channels + c;
    if constexpr (std::is_same<T, float>::value) {
      rd[i] = px::ArithFloat(op, ra[i], rb[i]);
    } else {
      rd[i] = static_cast<T>(px::ScaleInt(px::ArithInt(op, ra[i], rb[i]), scale, MaxOf<T>()));
    }
  }
}

template <typename S, typename D>
__global__ void kernelConvert(int channels, const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                              int height, int round) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const S* rs = reinterpret_cast<const S*>(src + static_cast<long long>(y) * srcStep);
  D* rd = reinterpret_cast<D*>(dst + static_cast<long long>(y) * dstStep);
  for (int c = 0; c < channels; ++c) {
    const int i = x * channels + c;
    if constexpr (std::is_same<D, float>::value) {
      rd[i] = static_cast<float>(rs[i]);
    } else if constexpr (std::is_same<S, float>::value) {
      rd[i] = static_cast<D>(px::FloatToRange(rs[i], round, 0, std::is_same<D, uint8_t>::value ? 255 : 65535));
    } else if constexpr (std::is_same<D, uint8_t>::value) {
      rd[i] = px::SatU8(rs[i]);
    } else {
      rd[i] = static_cast<D>(rs[i]);  // widening: 8U to 16U or 16S
    }
  }
}

struct Order {
  int i[3];
};
struct Coeffs {
  float c[3];
};

template <typename T>
__global__ void kernelSwap(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                           Order order) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const T* s = reinterpret_cast<const T*>(src + static_cast<long long>(y) * srcStep) + 3 * x;
  T* d = reinterpret_cast<T*>(dst + static_cast<long long>(y) * dstStep) + 3 * x;
  const T p[3] = {s[0], s[1], s[2]};  // read first: source and destination may be one image
  for (int c = 0; c < 3; ++c) d[c] = p[order.i[c]];
}

template <typename T>
__global__ void kernelGray(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                           Coeffs k) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const T* s = reinterpret_cast<const T*>(src + static_cast<long long>(y) * srcStep) + 3 * x;
  reinterpret_cast<T*>(dst + static_cast<long long>(y) * dstStep)[x] = StoreRounded<T>(px::GrayOf(s, k.c));
}

template <typename T>
__global__ void kernelResize(int channels, const uint8_t* src, int srcStep, px::Rect srcRoi, uint8_t* dst,
                             int dstStep, px::Rect dstRoi, int mode) {
  const int dx = blockIdx.x * blockDim.x + threadIdx.x;
  const int dy = blockIdx.y * blockDim.y + threadIdx.y;
  if (dx >= dstRoi.width || dy >= dstRoi.height) return;
  const float sx = static_cast<float>(srcRoi.width) / dstRoi.width;
  const float sy = static_cast<float>(srcRoi.height) / dstRoi.height;
  T* d = reinterpret_cast<T*>(dst + static_cast<long long>(dy + dstRoi.y) * dstStep) + (dx + dstRoi.x) * channels;
  for (int c = 0; c < channels; ++c)
    d[c] = StoreRounded<T>(px::ResizeSample<T>(src, srcStep, srcRoi, sx, sy, dx, dy, channels, c, mode));
}

template <typename T>
__global__ void kernelMask(int channels, const uint8_t* src, int srcStep, int srcW, int srcH, int offX, int offY,
                           uint8_t* dst, int dstStep, int width, int height, px::Mask mask) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  T* d = reinterpret_cast<T*>(dst + static_cast<long long>(y) * dstStep) + x * channels;
  for (int c = 0; c < channels; ++c)
    d[c] = StoreRounded<T>(px::MaskSum<T>(src, srcStep, srcW, srcH, offX, offY, x, y, channels, c, mask));
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

}  // namespace

namespace launch {

void CopyChannel(int bytesPerChannel, const void* src, uint64_t srcStep, uint8_t srcChannels, void* dst,
                 uint64_t dstStep, uint8_t dstChannels, int cols, int rows, int srcChannel, int dstChannel) {
  const dim3 block(kBlock, kBlock);
  const dim3 grid = GridFor(cols, rows);
  switch (bytesPerChannel) {
    case 1:
      kernelCopyChannel<char><<<grid, block>>>(Bytes(src), srcStep, srcChannels, Bytes(dst), dstStep, dstChannels,
                                               cols, rows, srcChannel, dstChannel);
      break;
    case 2:
      kernelCopyChannel<short><<<grid, block>>>(Bytes(src), srcStep, srcChannels, Bytes(dst), dstStep, dstChannels,
                                                cols, rows, srcChannel, dstChannel);
      break;
    case 4:
      kernelCopyChannel<float><<<grid, block>>>(Bytes(src), srcStep, srcChannels, Bytes(dst), dstStep, dstChannels,
                                                cols, rows, srcChannel, dstChannel);
      break;
    case 8:
      kernelCopyChannel<double><<<grid, block>>>(Bytes(src), srcStep, srcChannels, Bytes(dst), dstStep, dstChannels,
                                                 cols, rows, srcChannel, dstChannel);
      break;
  }
}

namespace {
template <typename T>
void GaussianPassT(bool alongX, int channels, const void* src, int srcPitch, void* dst, int dstPitch,
                   const float* w, int n, int cols, int rows) {
  const dim3 block(kBlock, kBlock);
  const dim3 grid = GridFor(cols, rows);
  const T* s = static_cast<const T*>(src);
  T* d = static_cast<T*>(dst);
  if (channels == 1) {
    if (alongX)
      kernel_gaussian_x<T><<<grid, block>>>(s, srcPitch, d, dstPitch, w, n, cols, rows);
    else
      kernel_gaussian_y<T><<<grid, block>>>(s, srcPitch, d, dstPitch, w, n, cols, rows);
  } else {
    if (alongX)
      kernel_gaussian_x_C3<T><<<grid, block>>>(s, srcPitch, d, dstPitch, w, n, cols, rows);
    else
      kernel_gaussian_y_C3<T><<<grid, block>>>(s, srcPitch, d, dstPitch, w, n, cols, rows);
  }
}
}  // namespace

void GaussianPass(bool alongX, int depth, int channels, const void* src, int srcPitch, void* dst, int dstPitch,
                  const float* weights, int n, int cols, int rows) {
  ForDepth(depth, [&](auto sample) {
    GaussianPassT<decltype(sample)>(alongX, channels, src, srcPitch, dst, dstPitch, weights, n, cols, rows);
  });
}

void BGRToNV12(bool fullRange, const void* bgr, size_t bgrStep, uint8_t* y, uint8_t* uv, int width, int lineSize,
               int height, void* stream) {
  cudaStream_t s = static_cast<cudaStream_t>(stream);
  const cv::cuda::PtrStep<uchar3> src(static_cast<uchar3*>(const_cast<void*>(bgr)), bgrStep);
  if (fullRange)
    kernel_BGRToNVJ12<<<GridFor(width, height), dim3(kBlock, kBlock), 0, s>>>(src, y, uv, width, lineSize, height);
  else
    kernel_BGRToNV12<<<GridFor(width, height), dim3(kBlock, kBlock), 0, s>>>(src, y, uv, width, lineSize, height);
  if (!s) cudaDeviceSynchronize();
}

namespace {
template <typename P>
cv::cuda::PtrStepSz<P> StepSzOf(const Plane& p) {
  return cv::cuda::PtrStepSz<P>(p.rows, p.cols, static_cast<P*>(p.data), p.step);
}
}  // namespace

void BGRToYUV420P(bool fullRange, bool sixteenBit, const Plane& bgr, const Plane& y, const Plane& u, const Plane& v,
                  void* stream) {
  cudaStream_t s = static_cast<cudaStream_t>(stream);
  const dim3 grid = GridFor(y.cols, y.rows);
  const dim3 block(kBlock, kBlock);
  if (sixteenBit) {
    kernel_BGRToYUVJ420P_10<<<grid, block, 0, s>>>(StepSzOf<ushort3>(bgr), StepSzOf<uint16_t>(y), StepSzOf<uint16_t>(u),
                                                   StepSzOf<uint16_t>(v));
  } else if (fullRange) {
    kernel_BGRToYUVJ420P<<<grid, block, 0, s>>>(StepSzOf<uchar3>(bgr), StepSzOf<uint8_t>(y), StepSzOf<uint8_t>(u),
                                                StepSzOf<uint8_t>(v));
  } else {
    kernel_BGRToYUV420P<<<grid, block, 0, s>>>(StepSzOf<uchar3>(bgr), StepSzOf<uint8_t>(y), StepSzOf<uint8_t>(u),
                                               StepSzOf<uint8_t>(v));
  }
  if (!s) cudaDeviceSynchronize();
}

int Arith(int op, int depth, int channels, const void* a, int aStep, const void* b, int bStep, void* dst,
          int dstStep, int width, int height, int scale) {
  const dim3 grid = GridFor(width, height), block(kBlock, kBlock);
  return Launched(ForDepth(depth, [&](auto sample) {
    kernelArith<decltype(sample)><<<grid, block>>>(op, channels, Bytes(a), aStep, Bytes(b), bStep, Bytes(dst), dstStep,
                                                   width, height, scale);
  }));
}

int Convert(int srcDepth, int dstDepth, int channels, const void* src, int srcStep, void* dst, int dstStep, int width,
            int height, int round) {
  const dim3 grid = GridFor(width, height), block(kBlock, kBlock);
#define ZUV_CONVERT_CASE(sd, dd, S, D)                                                                          \
  if (srcDepth == sd && dstDepth == dd) {                                                                       \
    kernelConvert<S, D><<<grid, block>>>(channels, Bytes(src), srcStep, Bytes(dst), dstStep, width, height,     \
                                         round);                                                                \
    return LastError();                                                                                         \
  }
  ZUV_CONVERT_CASE(0, 2, uint8_t, uint16_t)
  ZUV_CONVERT_CASE(0, 3, uint8_t, int16_t)
  ZUV_CONVERT_CASE(0, 5, uint8_t, float)
  ZUV_CONVERT_CASE(2, 0, uint16_t, uint8_t)
  ZUV_CONVERT_CASE(2, 5, uint16_t, float)
  ZUV_CONVERT_CASE(5, 0, float, uint8_t)
  ZUV_CONVERT_CASE(5, 2, float, uint16_t)
#undef ZUV_CONVERT_CASE
  return static_cast<int>(cudaErrorInvalidValue);
}

int SwapChannels(int depth, const void* src, int srcStep, void* dst, int dstStep, int width, int height,
                 const int order[3]) {
  const dim3 grid = GridFor(width, height), block(kBlock, kBlock);
  const Order o{{order[0], order[1], order[2]}};
  return Launched(ForDepth(depth, [&](auto sample) {
    kernelSwap<decltype(sample)><<<grid, block>>>(Bytes(src), srcStep, Bytes(dst), dstStep, width, height, o);
  }));
}

int ColorToGray(int depth, const void* src, int srcStep, void* dst, int dstStep, int width, int height,
                const float coeffs[3]) {
  const dim3 grid = GridFor(width, height), block(kBlock, kBlock);
  const Coeffs k{{coeffs[0], coeffs[1], coeffs[2]}};
  return Launched(ForDepth(depth, [&](auto sample) {
    kernelGray<decltype(sample)><<<grid, block>>>(Bytes(src), srcStep, Bytes(dst), dstStep, width, height, k);
  }));
}

int Resize(int depth, int channels, const void* src, int srcStep, const px::Rect& srcRoi, void* dst, int dstStep,
           const px::Rect& dstRoi, int mode) {
  const dim3 grid = GridFor(dstRoi.width, dstRoi.height), block(kBlock, kBlock);
  return Launched(ForDepth(depth, [&](auto sample) {
    kernelResize<decltype(sample)><<<grid, block>>>(channels, Bytes(src), srcStep, srcRoi, Bytes(dst), dstStep, dstRoi,
                                                    mode);
  }));
}

int FilterMask(int depth, int channels, const void* src, int srcStep, int srcWidth, int srcHeight, int offX, int offY,
               void* dst, int dstStep, int width, int height, const px::Mask& mask) {
  const dim3 grid = GridFor(width, height), block(kBlock, kBlock);
  return Launched(ForDepth(depth, [&](auto sample) {
    kernelMask<decltype(sample)><<<grid, block>>>(channels, Bytes(src), srcStep, srcWidth, srcHeight, offX, offY,
                                                  Bytes(dst), dstStep, width, height, mask);
  }));
}

}  // namespace launch
}  // namespace zuv
