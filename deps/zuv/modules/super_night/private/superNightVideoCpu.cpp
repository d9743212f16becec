/*
 * Works one frame behind its input: once a frame is pending, a call brightens it with the gain map
 * saved beside it while estimating the map of the new frame, then passes the brightened frame to
 * the denoiser and makes the new one pending.
 */
#include "super_night/private/superNightVideoCpu.h"

#include <exception>
#include <thread>

namespace zuv {

Status superNightVideoCpu::init(int w, int h) {
  denoiser.open(useSimd ? kComputeSimd : kComputeCpu);
  denoiser.setFlowScale(4.f);
  denoiser.setNoiseLevel(noiseLevel);
  return superNightVideoBase::init(w, h);
}

Status superNightVideoCpu::processFrame(cv::Mat& current) {
  std::exception_ptr error;
  std::thread worker;
  if (!pendingFrame.empty()) {
    worker = std::thread([this, &error] {
      try {
        brightnessAdjustment(pendingFrame, pendingGainMap);
      } catch (...) {
        error = std::current_exception();
      }
    });
  }
  try {
    if (!current.empty()) estimateGainMap(current, gainMap);
  } catch (...) {
    // A std::thread destroyed while joinable ends the program, and the worker may still write to
    // `error` on this stack, so it is joined before the exception leaves.
    if (worker.joinable()) worker.join();
    throw;
  }
  if (!worker.joinable()) {
    // Only a first frame waits; an empty frame with nothing pending goes on
    // to flush the denoiser.
    return current.empty() ? Status() : Status(kEagain);
  }
  worker.join();
  if (error) std::rethrow_exception(error);
  return Status();
}

Status superNightVideoCpu::run(cv::Mat& frame, std::vector<cv::Mat>& out) {
  convertImgToBGR(frame);
  cv::Mat current = frame.clone();
  Status status = processFrame(current);
  if (status.code == kEagain) {
    pendingFrame = current;
    // A copy of its own, as the worker reads this map while the next estimate is given gainMap.
    pendingGainMap = gainMap.clone();
    return Status(kEagain);
  }
  Status result = denoiser.denoiseVideoFrame(pendingFrame, out);
  for (cv::Mat& image : out) convertBGRToImg(image);
  pendingFrame = current;
  pendingGainMap = current.empty() ? cv::Mat() : gainMap.clone();
  return result;
}

}  // namespace zuv
