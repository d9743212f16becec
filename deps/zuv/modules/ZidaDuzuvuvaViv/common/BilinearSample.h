#pragma once

// Clamped bilinear sample of a float image.

#include <opencv2/core.hpp>

namespace kor {

// Writes the cn channels of `src` (CV_32F, cn channels) at p, with p
// clamped into the image and the neighbours past the last column or row
// clamped to it.
void bilinearSample(const cv::Mat& src, cv::Point2f p, float* out, int cn);

}  // namespace kor
