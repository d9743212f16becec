#pragma once

// The filter behind zuv::dctDenoise, and its 8 x 8 transform.

#include <opencv2/core.hpp>

namespace zuv {

// The orthonormal 2-D DCT-II of an 8 x 8 block (row after row) and its inverse.
void dct8x8Forward(const float* in, float* out);
void dct8x8Inverse(const float* in, float* out);

class dctDenoiseImpl {
 public:
  void process(const cv::Mat& source, cv::Mat& destination, float sigma);
  void release();

  int blockWidth = 8, blockHeight = 8;
  cv::Mat padded;
  cv::Mat paddedFloat;
  cv::Mat accumulator;
  cv::Mat weightMap;
  cv::Mat blockMask;

 private:
  void drawGrid();
  // Adds every block's filtered samples to `accumulator` and, with
  // `count`, one to `weightMap` under each of them.
  void filterBlocks(float threshold, bool count);
};

}  // namespace zuv
