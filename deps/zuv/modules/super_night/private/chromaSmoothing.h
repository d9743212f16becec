#pragma once

// The chroma smoothing the night modes share: the U and V planes of an
// 8-bit BGR picture (I420, so width and height must be even) halved,
// smoothed by a self-guided filter (radius 11, eps 0.0002) and enlarged
// back. Keeps its working images for the next picture of the same size.

#include <opencv2/core.hpp>

namespace zuv {

class ChromaSmoothing {
 public:
  // In place; OpenCV's error for an odd size.
  void apply(cv::Mat& bgr);

 private:
  cv::Mat yuv, u, v, uHalf, vHalf;
};

}  // namespace zuv
