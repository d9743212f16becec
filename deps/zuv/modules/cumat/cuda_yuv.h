#pragma once

// BGR to NV12 / planar YUV 4:2:0 on the GPU (CUDA), BT.601 limited range
// ("YUV") or full range ("YUVJ"). The BGR image is a device matrix of
// CV_8UC3; the planes are host memory (kind 0) or device memory (kind 2).
// Calls are synchronous on the default stream.

#include <cstdint>

#include <opencv2/core/cuda.hpp>

namespace zuv {

enum YuvMemoryKind : int {
  kYuvMemoryHost = 0,
  kYuvMemoryCuda = 2,
  kYuvMemoryOpenCL = 3,  // OpenCL entries only
};

// A CUDA stream handle (cudaStream_t); null is the default stream.
using CudaStream = void*;

// NV12: Y plane and interleaved UV plane sharing one line size in bytes.
// No result: a failed CUDA call is one error line. An unsupported kind or
// a refused argument converts nothing. Bytes of host planes the conversion
// does not write (row padding) keep their content.
void cuBGRToNV12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                 CudaStream stream = nullptr);
void cuBGRToNVJ12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                  CudaStream stream = nullptr);

// Planar: planes[0..2] are Y, U, V, lineSizes their line sizes in bytes.
// Returns the CUDA runtime's last error after the conversion (0 success).
int cuBGRToYUV420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                   int height, int kind, CudaStream stream = nullptr);
int cuBGRToYUVJ420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                    int height, int kind, CudaStream stream = nullptr);

// The same with an OpenCV stream. This OpenCV has no CUDA module, so its
// streams carry no CUDA handle: the work runs on the default stream.
void cuBGRToNV12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                 cv::cuda::Stream& stream);
void cuBGRToNVJ12(const cv::cuda::GpuMat& bgr, uint8_t* y, uint8_t* uv, int width, int lineSize, int height, int kind,
                  cv::cuda::Stream& stream);
int cuBGRToYUV420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                   int height, int kind, cv::cuda::Stream& stream);
int cuBGRToYUVJ420P(const cv::cuda::GpuMat& bgr, uint8_t* const planes[3], int width, const int lineSizes[3],
                    int height, int kind, cv::cuda::Stream& stream);

}  // namespace zuv
