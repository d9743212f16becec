#pragma once

// Night-mode video on the CPU: the pending frame is brightened on a worker
// thread while the gain map of the next frame is estimated.

#include "super_night/private/superNightVideoBase.h"

namespace zuv {

class superNightVideoCpu : public superNightVideoBase {
 public:
  explicit superNightVideoCpu(bool useSimd) : useSimd(useSimd) {}
  Status init(int width, int height) override;
  Status run(cv::Mat& frame, std::vector<cv::Mat>& out) override;

  // -20 for the first frame (nothing pending yet), else 0.
  Status processFrame(cv::Mat& current);

  cv::Mat pendingFrame;
  cv::Mat pendingGainMap;
  const bool useSimd;
};

}  // namespace zuv
