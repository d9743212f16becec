#pragma once

// Sweep optical flow between two 8-bit grey images, at half resolution on
// a fine pyramid (scale step 0.9): a block search on the coarsest level,
// then on every level two sweeps in which each pixel adopts a neighbour's
// vector when that lowers a gradient-based matching error and takes one
// gradient step, each sweep followed by a 5 x 5 median filter.
//
//   kor::SweepFlow().calc(I0, I1, flow, cv::Mat());   // flow: output
//   kor::SweepFlow().calc(I0, I1, flow, mask);        // flow: previous field in, new out
//
// Where the mask is 0 the result stays close to the previous field.

#include <opencv2/core.hpp>

namespace kor {

class SweepFlow {
 public:
  SweepFlow() = default;
  // Half size 0 in a dimension, or a mask without a previous flow of the
  // image size: -215.
  void calc(const cv::Mat& I0, const cv::Mat& I1, cv::Mat& flow, const cv::Mat& mask);

  // Initial block search window: kind 5 is offsets -5 .. 4 in x and y.
  int searchWindow = 5;
};

}  // namespace kor
