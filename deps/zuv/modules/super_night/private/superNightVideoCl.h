#pragma once

// Night-mode video on OpenCL: while the device brightens the pending frame
// with its gain map (one launch per colour plane), the CPU estimates the
// gain map of the frame that just arrived; the brightened frame then goes to
// the OpenCL temporal denoiser. The brightness law is truncated (the CPU
// class rounds).

#include <memory>

#include "super_night/private/superNightVideoBase.h"

namespace zuv {

class superNightVideoClImp;

class superNightVideoCl : public superNightVideoBase {
 public:
  // Under auto the denoiser may leave the device on its own (it hands its
  // window to its CPU class); an explicit opencl keeps its failures.
  explicit superNightVideoCl(bool denoiserMayFallBack = false) : denoiserMayFallBack(denoiserMayFallBack) {}
  ~superNightVideoCl() override;
  // -1 when the device side cannot be set up ("init failed! ret:").
  Status init(int width, int height) override;
  // -1 "opecl error" (and no frame) when a device step fails; the pending
  // frame, its gain map and the denoiser's window are then as the call found
  // them.
  Status run(cv::Mat& frame, std::vector<cv::Mat>& out) override;

  // -20 for the first frame, 0 once the pending frame is adjusted into
  // `adjusted` (left empty with nothing pending), -1 on a device failure.
  Status processFrame(cv::Mat& current, cv::Mat& adjusted);

  std::shared_ptr<superNightVideoClImp> clImp;
  cv::Mat pendingFrame;
  cv::Mat pendingGainMap;
  bool denoiserMayFallBack = false;
};

}  // namespace zuv
