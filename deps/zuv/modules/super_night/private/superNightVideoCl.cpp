#include "super_night/private/superNightVideoCl.h"

#include "llog/llog.h"
#include "super_night/private/superNightVideoClImp.h"

namespace zuv {

superNightVideoCl::~superNightVideoCl() {
  pendingGainMap.release();
  pendingFrame.release();
  clImp.reset();
}

Status superNightVideoCl::init(int w, int h) {
  denoiser.open(denoiserMayFallBack ? kComputeAuto : kComputeOpencl);
  denoiser.setNoiseLevel(noiseLevel);
  denoiser.setFlowScale(4.f);
  superNightVideoBase::init(w, h);
  clImp.reset();
  clImp = std::make_shared<superNightVideoClImp>();
  int32_t result = -1;
  try {
    result = clImp->init(w, h, 0, 0);
  } catch (const CLException& e) {
    LOG(ERROR) << "CLException:" << e.message << " " << e.function;
  }
  if (result != 0) {
    LOG(ERROR) << "init failed! ret:" << result;
    clImp.reset();
    return Status(-1);
  }
  return Status();
}

Status superNightVideoCl::processFrame(cv::Mat& current, cv::Mat& adjusted) {
  const bool pending = !pendingFrame.empty();
  int32_t result = 0;
  if (pending) {
    result = clImp->uploadBrightnessAdjustmentTaskTextures(pendingFrame, pendingGainMap);
    for (int c = 0; c < 3 && result == 0; ++c) result = clImp->execBrightnessAdjustmentTask(c, strength);
  }
  if (!current.empty()) estimateGainMap(current, gainMap);
  if (!pending) {
    // Only a first frame waits; an empty frame with nothing pending goes on
    // to flush the denoiser.
    return current.empty() ? Status() : Status(kEagain);
  }
  if (result == 0) result = clImp->waitCompleted();
  if (result != 0) {
    // Nothing launched may still be reading the planes.
    clImp->waitCompleted();
    return Status(-1, "opecl error");
  }
  adjusted.create(pendingFrame.size(), CV_8UC3);
  if (clImp->downloadBrightnessAdjustmentTaskTextures(adjusted) != 0) return Status(-1, "opecl error");
  return Status();
}

Status superNightVideoCl::run(cv::Mat& frame, std::vector<cv::Mat>& out) {
  if (!clImp) return Status(-1, "opecl error");
  convertImgToBGR(frame);
  cv::Mat current = frame.clone();
  cv::Mat adjusted;
  Status status = processFrame(current, adjusted);
  if (status.code == kEagain) {
    pendingFrame = current;
    // A copy: the next frame's estimate writes into `gainMap`, and a failed
    // call must leave this one intact for the CPU class.
    pendingGainMap = gainMap.clone();
    return Status(kEagain);
  }
  if (!status.ok()) return status;
  Status result = denoiser.denoiseVideoFrame(adjusted, out);
  if (result.code == -1) return result;
  for (cv::Mat& image : out) convertBGRToImg(image);
  pendingFrame = current;
  pendingGainMap = current.empty() ? cv::Mat() : gainMap.clone();
  return result;
}

}  // namespace zuv
