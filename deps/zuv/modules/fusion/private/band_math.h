#pragma once

// Small helpers of the seam-band harmonisation, shared by the weight
// grading, the data rows and the apply step.

#include <opencv2/core.hpp>

namespace zuv {
namespace detail {

struct YCbCr {
  float y, cb, cr;
};

// Channel 0 is weighted as red.
inline YCbCr toYCbCr(const cv::Vec3b& p) {
  const float c0 = p[0], c1 = p[1], c2 = p[2];
  return {0.299f * c0 + 0.587f * c1 + 0.114f * c2,
          -0.168736f * c0 - 0.331264f * c1 + 0.5f * c2 + 128.f,
          0.5f * c0 - 0.418688f * c1 - 0.081312f * c2 + 128.f};
}

// Rounded to nearest (ties to even) and clamped to 0 .. 255.
inline cv::Vec3b fromYCbCr(float y, float cb, float cr) {
  const float c0 = y + 1.402f * (cr - 128.f);
  const float c1 = y - 0.34414f * (cb - 128.f) - 0.71414f * (cr - 128.f);
  const float c2 = y + 1.772f * (cb - 128.f);
  return {cv::saturate_cast<uchar>(c0), cv::saturate_cast<uchar>(c1), cv::saturate_cast<uchar>(c2)};
}

// Percentile bins of a histogram of `total` counts: kLo is the smallest bin
// whose prefix sum exceeds a tenth of the total, kHi the largest bin whose
// suffix sum does. False (both untouched) when no bin qualifies.
bool tenthPercentileBins(const float* bins, int count, int total, int& kLo, int& kHi);

}  // namespace detail
}  // namespace zuv
