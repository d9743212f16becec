#pragma once

// Helpers of the adjustment tests: generated pictures, the captured error
// log and level comparisons.

#include <gtest/gtest.h>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/scene.h"
#include "kor_test/captured_stderr.h"

namespace imageproc_test {

// A generated 8-bit BGR picture with hue bands, sky, ground, a grid and
// shapes; `rows` x 2 rows.
inline cv::Mat picture(int rows = 96, uint64_t seed = 7) { return korv::MakeScene(rows * 2, rows, seed); }

using ErrorText = kor_test::CapturedStderr;

// The largest absolute difference of two images of one size and type.
inline double maxDiff(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  if (a.empty()) return 0;
  return cv::norm(a, b, cv::NORM_INF);
}

inline bool same(const cv::Mat& a, const cv::Mat& b) { return maxDiff(a, b) == 0; }

}  // namespace imageproc_test
