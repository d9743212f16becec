#pragma once

// The CPU implementation of zuv::sequenceDenoise: every neighbour's luma
// warped onto the reference through the upscaled flow, then the weighted
// mean on four threads.

#include "Denoise/sequenceDenoise/private/sequenceDenoiseBase.h"

namespace zuv {

class sequenceDenoiseCpu : public sequenceDenoiseBase {
 public:
  ~sequenceDenoiseCpu() override = default;
  Status init(int lumaWidth, int lumaHeight, int mediaType) override;
  Status denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) override;
  Status denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) override;

  // Denoises window position `reference` and appends it in the caller's format.
  void denoiseFrame(unsigned reference, std::vector<cv::Mat>& out);
  void weightAverage(unsigned reference, unsigned first, unsigned end, cv::Mat& luma) const;

  std::vector<cv::Mat> warpedFrames;
  int mediaType = kMediaVideo;
};

}  // namespace zuv
