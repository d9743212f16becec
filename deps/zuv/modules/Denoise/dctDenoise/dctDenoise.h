#pragma once

// Single-image denoising by hard thresholding in the 8 x 8 DCT domain:
// overlapping blocks on a jittered grid of step 4, coefficients of at most
// 2.7 sigma dropped (the DC kept), every pixel the mean of the filtered
// blocks over it. Colour images are denoised on their luma.
//
//   zuv::dctDenoise denoiser;
//   denoiser.denoise(bgr, 10.f);                  // in place, 8-bit BGR
//   denoiser.denoiseGrayscale(gray, gray, 10.f);  // 8-bit single channel
//
// The blocks are filtered in row bands on a pool of workers the denoisers
// share (the calling thread takes bands too), joined before each call
// returns; the result is that of one pass. One object must not be used from
// two threads at once; objects may be used side by side.

#include <memory>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class dctDenoiseImpl;

class dctDenoise {
 public:
  dctDenoise();
  ~dctDenoise();

  // Keeps its working images for the next call of the same size.
  Status denoise(cv::Mat& bgr, float sigma);
  // Releases its working images afterwards; `destination` may be `source`.
  Status denoiseGrayscale(const cv::Mat& source, cv::Mat& destination, float sigma);

 private:
  std::shared_ptr<dctDenoiseImpl> impl;
};

}  // namespace zuv
