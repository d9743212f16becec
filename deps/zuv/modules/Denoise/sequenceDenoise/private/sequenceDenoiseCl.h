#pragma once

// The OpenCL implementation of zuv::sequenceDenoise: the window's luma stays
// on the device, the flows of each output frame are uploaded, and one launch
// warps and averages; the CPU computes the next frame's flows meanwhile.
// Windows of 5, 7, 8 or 9 frames. The mean is truncated (the CPU class
// rounds), and each frame leaves one call later than on the CPU.

#include <memory>

#include "Denoise/sequenceDenoise/private/sequenceDenoiseBase.h"

namespace zuv {

class sequenceDenoiseClImpl;

class sequenceDenoiseCl : public sequenceDenoiseBase {
 public:
  ~sequenceDenoiseCl() override;
  // -10 for another window length, -1 "opecl error" when the device side
  // cannot be set up.
  Status init(int lumaWidth, int lumaHeight, int mediaType) override;
  // -1 "opecl error" (and no frame) when a device step fails.
  Status denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) override;
  Status denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) override;

  // Denoises window position `reference` and appends it in the caller's
  // format; with `newFlow`, slides the flow window onto it for the next call.
  int32_t denoiseFrame(unsigned reference, std::vector<cv::Mat>& out, const cv::Mat* newFlow);

  std::shared_ptr<sequenceDenoiseClImpl> clImpl;
  cv::Mat denoisedLuma;

 private:
  // A stream shorter than the window: its frames averaged on the CPU.
  void flushShortWindow(std::vector<cv::Mat>& out);
};

}  // namespace zuv
