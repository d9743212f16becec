#pragma once

// OpenCV's Gaussian kernel rule, shared by the GPU backends; they differ only
// in how a window side derived from sigma rounds its halves.

#include <opencv2/core.hpp>

namespace zuv {
namespace imageProc {

enum class HalfRounding { kAwayFromZero, kToEven };

void gaussianKernels(cv::Mat& kx, cv::Mat& ky, int type, cv::Size& ksize, double sigma1, double sigma2,
                     HalfRounding rounding, const char* function);

}  // namespace imageProc
}  // namespace zuv
