#pragma once

// Shared pieces of the GPU blender kernel tests: the OpenCL device check,
// host copies, the panorama directions and a log capture.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include "llog/llog.h"

namespace kor_test {

// Skips the test when OpenCV finds no OpenCL device (the tests run on PoCL).
#define KOR_REQUIRE_OPENCL()                                              \
  do {                                                                    \
    if (!cv::ocl::haveOpenCL() || !cv::ocl::useOpenCL())                  \
      GTEST_SKIP() << "no OpenCL device for OpenCV (PoCL is expected here)"; \
  } while (0)

inline cv::Mat host(const cv::UMat& u) {
  cv::Mat m;
  u.copyTo(m);
  return m;
}

inline cv::UMat device(const cv::Mat& m) {
  cv::UMat u;
  m.copyTo(u);
  return u;
}

// The panorama direction of pixel (x, y), rows from the zenith.
inline cv::Vec3d direction(double x, double y, int width, int height) {
  const double theta = y * M_PI / (height - 1);
  const double phi = 2 * M_PI - x * 2 * M_PI / width;
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// The panorama pixel of a direction (inverse of `direction`).
inline cv::Point2d pixelOf(const cv::Vec3d& d, int width, int height) {
  const double theta = std::acos(std::max(-1.0, std::min(1.0, d[2])));
  double phi = std::atan2(d[1], d[0]);
  if (phi < 0) phi += 2 * M_PI;
  double x = (2 * M_PI - phi) / (2 * M_PI) * width;
  if (x >= width) x -= width;
  return {x, theta / M_PI * (height - 1)};
}

// Captures the log lines written while it lives (the program log's stderr
// and stdout copies go to the test output too).
class LogCapture {
 public:
  LogCapture() {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
  }
  std::string text() {
    if (!done_) {
      text_ = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
      done_ = true;
    }
    return text_;
  }
  ~LogCapture() { text(); }

 private:
  bool done_ = false;
  std::string text_;
};

}  // namespace kor_test
