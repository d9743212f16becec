/*
 * Declares the conversions that need no OpenCL device, six for NV12 and six for planar frames,
 * which callers can use when an OpenCL entry returns kYuvNoOpencl. There is no memory kind to
 * pass, and the result codes come from yuvConvert.h.
 */
#pragma once

// CPU twins of the GPU colour conversion (yuvConvert.h): the same formulas
// and layouts on host memory, line sizes in bytes. Results: kYuvOk or
// kYuvBadArgument (nothing written).

#include <cstdint>

#include <opencv2/core.hpp>

#include "hpc/opencl/yuvConvert.h"

namespace zuv {

// One line size serves both planes, so it must hold the wider UV row: at width 7 that is 8 bytes.
int32_t cpuBGR2YUV420sp(const cv::Mat& bgr, uint8_t* y, uint8_t* uv, int32_t width, int32_t lineSize, int32_t height);
int32_t cpuBGR2YUVJ420sp(const cv::Mat& bgr, uint8_t* y, uint8_t* uv, int32_t width, int32_t lineSize,
                         int32_t height);
// The pointers count 16-bit samples but lineSize counts bytes: width 8 needs at least 16, and an
// odd value is refused.
int32_t cpuBGR2YUVJ420sp10(const cv::Mat& bgr, uint16_t* y, uint16_t* uv, int32_t width, int32_t lineSize,
                           int32_t height);
// When decoding, bgr is the output and may be passed in empty.
int32_t cpuYUV420sp2BGR(const uint8_t* y, const uint8_t* uv, cv::Mat& bgr, int32_t width, int32_t lineSize,
                        int32_t height);
int32_t cpuYUVJ420sp2BGR(const uint8_t* y, const uint8_t* uv, cv::Mat& bgr, int32_t width, int32_t lineSize,
                         int32_t height);
int32_t cpuYUVJ420sp2BGR10(const uint16_t* y, const uint16_t* uv, cv::Mat& bgr, int32_t width, int32_t lineSize,
                           int32_t height);

// lineSizes must point to three values in the order Y, U, V; null is refused.
int32_t cpuBGRToYUV420P(const cv::Mat& bgr, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                        const int32_t* lineSizes, int32_t height);
int32_t cpuBGRToYUVJ420P(const cv::Mat& bgr, uint8_t* y, uint8_t* u, uint8_t* v, int32_t width,
                         const int32_t* lineSizes, int32_t height);
int32_t cpuBGRToYUVJ420P10(const cv::Mat& bgr, uint16_t* y, uint16_t* u, uint16_t* v, int32_t width,
                           const int32_t* lineSizes, int32_t height);
int32_t cpuYUV420PToBGR(const uint8_t* y, const uint8_t* u, const uint8_t* v, cv::Mat& bgr, int32_t width,
                        const int32_t* lineSizes, int32_t height);
int32_t cpuYUVJ420PToBGR(const uint8_t* y, const uint8_t* u, const uint8_t* v, cv::Mat& bgr, int32_t width,
                         const int32_t* lineSizes, int32_t height);
int32_t cpuYUVJ420PToBGR10(const uint16_t* y, const uint16_t* u, const uint16_t* v, cv::Mat& bgr, int32_t width,
                           const int32_t* lineSizes, int32_t height);

}  // namespace zuv
