#include "super_night/superNightVideo.h"

#include "llog/facade_status.h"
#include "llog/llog.h"
#include "hpc/opencl/oclUtils.h"
#include "super_night/private/superNightVideoCl.h"
#include "super_night/private/superNightVideoCpu.h"

namespace zuv {

superNightVideo::superNightVideo() = default;
superNightVideo::~superNightVideo() = default;

std::vector<int> superNightVideo::supportedComputeTypes() const {
  if (isOpencl2Avaliable()) return {kComputeOpencl, kComputeSimd, kComputeCpu};
  return {kComputeSimd, kComputeCpu};
}

Status superNightVideo::open(int computeType) {
  const bool automatic = computeType == kComputeAuto;
  // Only auto and opencl need the device probe (which loads the OpenCL runtime).
  const bool probe = computeType == kComputeAuto || computeType == kComputeOpencl;
  const std::vector<int> types = probe ? supportedComputeTypes() : std::vector<int>{kComputeSimd, kComputeCpu};
  Status status = ResolveComputeType(computeType, types, "superNightVideo");
  if (!status.ok()) return status;
  if (computeType == kComputeOpencl) {
    impl = std::make_shared<superNightVideoCl>();
  } else {
    impl = std::make_shared<superNightVideoCpu>(computeType == kComputeSimd);
  }
  fallBackToCpu = automatic && computeType == kComputeOpencl;
  return Status();
}

Status superNightVideo::initImpl(int width, int height) {
  Status status = impl->init(width, height);
  if (status.ok() || !fallBackToCpu) return status;
  // The device passed the probe but could not be set up: the CPU serves.
  LOG(WARNING) << "opencl set-up failed (" << status.code << "), superNightVideo switches to cpu";
  fallBackToCpu = false;
  std::shared_ptr<superNightVideoBase> cpu = std::make_shared<superNightVideoCpu>(true);
  cpu->pixelFormat = impl->pixelFormat;
  cpu->noiseLevel = impl->noiseLevel;
  impl = cpu;
  return impl->init(width, height);
}

Status superNightVideo::setPixelFormat(int format) {
  if (!impl) return Status(kUninited);
  return impl->setPixelFormat(format);
}

Status superNightVideo::setNoiseLevel(float level) {
  if (!impl) return Status(kUninited);
  impl->setNoiseLevel(level);
  return Status();
}

Status superNightVideo::run(cv::Mat& frame, std::vector<cv::Mat>& out) {
  if (!impl) return NotOpenStatus();
  return CatchAsStatus([&]() -> Status {
    if (!inited) {
      if (frame.empty()) return Status(kEof);
      Status status = initImpl(frame.cols, PictureHeight(frame.rows, impl->pixelFormat));
      if (!status.ok()) return status;
      inited = true;
    }
    out.clear();
    return impl->run(frame, out);
  });
}

}  // namespace zuv
