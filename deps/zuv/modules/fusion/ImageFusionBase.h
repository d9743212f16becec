#pragma once

// The interface of the seam fusion implementations.

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class ImageFusionBase {
 public:
  virtual ~ImageFusionBase() = default;
  virtual Status init(int width, int height) = 0;
  virtual Status fuse(cv::InputArray src1, cv::InputArray src2, cv::OutputArray gain1, cv::OutputArray gain2) = 0;
};

}  // namespace zuv
