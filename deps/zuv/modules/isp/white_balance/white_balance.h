#pragma once

// White balance of one-channel 16-bit Bayer mosaics and its inverse.
//
// Forward: every sample loses the black level and is divided by the camera
// neutral of its colour, limited to [0, white - black]. Inverse: multiplied
// by the neutral, the black level added back, limited to [black, white].
// Host matrices run in eight row bands on the module's workers, OpenCL
// matrices through a host copy, CUDA matrices on the device. Input and
// output may be the same matrix.
//
//   const float neutral[3] = {0.5f, 1.f, 0.5f};              // red, green, blue
//   zuv::isp::RawWhiteBalancing(mosaic, mosaic, zuv::RGGB, 64, 1023, neutral);
//   ...
//   zuv::isp::InvRawWhiteBalancing(mosaic, mosaic, zuv::RGGB, 64, 1023, neutral);
//
// Failures: -3 "unsupported data type." for other containers, -10 "input
// output data type not matched. " unless both are CV_16UC1 of one kind,
// -11 "output not initilized. " for an output of another size, -1 with the
// CUDA error text after a failed kernel. A failure leaves the output as it
// was. An unknown raw type logs "unknown raw type." and balances every
// sample with neutral[0].

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"
#include "llog/status.h"

namespace zuv {
namespace isp {

Status RawWhiteBalancing(cv::InputArray in, cv::OutputArray out, int rawType, float blackLevel, float whiteLevel,
                         const float* neutral);
Status InvRawWhiteBalancing(cv::InputArray in, cv::OutputArray out, int rawType, float blackLevel,
                            float whiteLevel, const float* neutral);
// The same with rawType, blackLevel, whiteLevel and wbGains of the record.
Status RawWhiteBalancingByParams(cv::InputArray in, cv::OutputArray out, const DngParams& params);
Status InvRawWhiteBalancingByParams(cv::InputArray in, cv::OutputArray out, const DngParams& params);

// Automatic balance is not available: "not implemented yet.", -3.
Status AutoWhiteBalancing();

// Grey-world balance of a CV_16UC1 mosaic in place: red and blue are scaled
// so that their sums over the 2 x 2 cells match green's, limited to white;
// green stays. An invalid raw type prints "whiteBalance: invailid raw type"
// and changes nothing.
void whiteBalance(cv::Mat& mosaic, int black, int white, int rawType);

// Stretches every channel of a CV_16UC3 image in place between the bins
// where its histogram (of `bins` bins) reaches the fractions `low` and
// `high`, onto [0, bins - 2].
void StretchLevels(cv::Mat& image, float low, float high, int bins);

namespace internal {

Status RawWhiteBalancingCPU(const cv::Mat& in, cv::Mat& out, int rawType, float blackLevel, float whiteLevel,
                            const float* neutral);
Status InvRawWhiteBalancingCPU(const cv::Mat& in, cv::Mat& out, int rawType, float blackLevel, float whiteLevel,
                               const float* neutral);
// Without a driver (or without a CUDA build) this ends in "cuda error: "
// and -1, the output untouched.
Status RawWhiteBalancingCUDA(const cv::cuda::GpuMat& in, cv::cuda::GpuMat& out, int rawType, float blackLevel,
                             float whiteLevel, const float* neutral, bool inverse);

}  // namespace internal
}  // namespace isp
}  // namespace zuv
