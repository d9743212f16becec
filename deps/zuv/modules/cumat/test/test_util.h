#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core/cuda.hpp>

namespace cumat_test {

// The error lines written to standard error while a scope runs.
class ErrorLines {
 public:
  ErrorLines() { testing::internal::CaptureStderr(); }
  // Stops capturing; returns the text of each error line after its prefix.
  const std::vector<std::string>& Take() {
    if (!taken_) {
      taken_ = true;
      const std::string all = testing::internal::GetCapturedStderr();
      size_t start = 0;
      while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(start, end - start);
        const size_t text = line.find(":  ");
        if (line.find(" E ") != std::string::npos && text != std::string::npos) lines_.push_back(line.substr(text + 3));
        start = end + 1;
      }
    }
    return lines_;
  }
  ~ErrorLines() { Take(); }

 private:
  bool taken_ = false;
  std::vector<std::string> lines_;
};

// A GpuMat header over host memory standing in for device memory: wrapping
// and views never touch the pixels, and with no device every copy fails
// before reading them.
inline cv::cuda::GpuMat FakeDeviceMat(std::vector<uint8_t>& storage, int rows, int cols, int type, size_t step) {
  storage.assign(step * rows + 64, 0);
  return cv::cuda::GpuMat(rows, cols, type, storage.data(), step);
}

}  // namespace cumat_test
