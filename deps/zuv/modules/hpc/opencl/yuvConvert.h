#pragma once

// BGR <-> NV12 and planar YUV 4:2:0 on the GPU through OpenCV's OpenCL layer
// (its own context, not the session framework). YUV names BT.601 limited
// range, YUVJ full range; the "10" variants hold 10-bit samples in 16-bit
// words (CV_16UC3 BGR, 16-bit planes, saturated to 1023).
//
// kind: kYuvHostMemory - plane pointers are host memory, line sizes in bytes;
//       kYuvOpenclBuffer - planes are cl_mem buffers of OpenCV's default
//       context, line sizes in samples.
// The BGR image has `height` rows and `width` columns, is continuous and
// starts at its buffer's beginning. Chroma comes from the top-left pixel of
// each 2x2 block; decoding repeats it over the block.
//
// Results: kYuvOk, kYuvBadArgument (geometry, kind, sizes: nothing written)
// or kYuvNoOpencl (OpenCL unavailable, kernel build or launch failed:
// callers fall back to the CPU twin in yuvConvertCpu.h).

#include <cstdint>

#include <opencv2/core.hpp>

namespace zuv {

enum OclYuvMemoryKind : int32_t { kYuvHostMemory = 0, kYuvCudaMemory = 2, kYuvOpenclBuffer = 3 };
enum OclYuvResult : int32_t { kYuvOk = 0, kYuvBadArgument = -1, kYuvNoOpencl = -2 };

// NV12: one line size for both planes; the UV plane has ceil(height/2) rows
// of 2*ceil(width/2) samples.
int32_t oclBGR2YUV420sp(const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize, int32_t height,
                        int32_t kind);
int32_t oclBGR2YUVJ420sp(const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize, int32_t height,
                         int32_t kind);
int32_t oclBGR2YUVJ420sp10(const cv::UMat& bgr, void* y, void* uv, int32_t width, int32_t lineSize, int32_t height,
                           int32_t kind);
int32_t oclYUV420sp2BGR(const void* y, const void* uv, cv::UMat& bgr, int32_t width, int32_t lineSize, int32_t height,
                        int32_t kind);
int32_t oclYUVJ420sp2BGR(const void* y, const void* uv, cv::UMat& bgr, int32_t width, int32_t lineSize,
                         int32_t height, int32_t kind);
int32_t oclYUVJ420sp2BGR10(const void* y, const void* uv, cv::UMat& bgr, int32_t width, int32_t lineSize,
                           int32_t height, int32_t kind);

// Planar: lineSizes = {Y, U, V}; U and V have ceil(height/2) rows of
// ceil(width/2) samples.
int32_t oclBGRToYUV420P(const cv::UMat& bgr, void* y, void* u, void* v, int32_t width, const int32_t* lineSizes,
                        int32_t height, int32_t kind);
int32_t oclBGRToYUVJ420P(const cv::UMat& bgr, void* y, void* u, void* v, int32_t width, const int32_t* lineSizes,
                         int32_t height, int32_t kind);
int32_t oclBGRToYUVJ420P10(const cv::UMat& bgr, void* y, void* u, void* v, int32_t width, const int32_t* lineSizes,
                           int32_t height, int32_t kind);
int32_t oclYUV420PToBGR(const void* y, const void* u, const void* v, cv::UMat& bgr, int32_t width,
                        const int32_t* lineSizes, int32_t height, int32_t kind);
int32_t oclYUVJ420PToBGR(const void* y, const void* u, const void* v, cv::UMat& bgr, int32_t width,
                         const int32_t* lineSizes, int32_t height, int32_t kind);
int32_t oclYUVJ420PToBGR10(const void* y, const void* u, const void* v, cv::UMat& bgr, int32_t width,
                           const int32_t* lineSizes, int32_t height, int32_t kind);

}  // namespace zuv
