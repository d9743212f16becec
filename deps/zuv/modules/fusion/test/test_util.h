#pragma once

#include <opencv2/core.hpp>

namespace fusion_test {

// The largest absolute element difference, compared in double.
inline double maxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat a64, b64;
  a.convertTo(a64, CV_64F);
  b.convertTo(b64, CV_64F);
  return cv::norm(a64, b64, cv::NORM_INF);
}

}  // namespace fusion_test
