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
    impl = std::make_shared<superNightVideoCl>(automatic);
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

Status superNightVideo::continueOnCpu(cv::Mat& frame, std::vector<cv::Mat>& out) {
  // The failed call left the pending frame, its gain map and the denoiser's
  // window as it found them: the CPU class brightens the pending frame again
  // and goes on with the same denoiser, which leaves the device on its own.
  LOG(WARNING) << "opencl failed mid-stream, superNightVideo switches to cpu";
  fallBackToCpu = false;
  auto device = std::static_pointer_cast<superNightVideoCl>(impl);
  auto cpu = std::make_shared<superNightVideoCpu>(true);
  cpu->pixelFormat = device->pixelFormat;
  cpu->noiseLevel = device->noiseLevel;
  Status status = cpu->init(device->width, device->height);
  if (!status.ok()) return status;
  cpu->denoiser = device->denoiser;
  cpu->pendingFrame = device->pendingFrame;
  cpu->pendingGainMap = device->pendingGainMap;
  impl = cpu;
  out.clear();
  return impl->run(frame, out);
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
    // The device class converts `frame` in place; the CPU class starts again
    // from the caller's picture.
    const cv::Mat input = frame;
    Status status = impl->run(frame, out);
    if (status.code != -1 || !fallBackToCpu) return status;
    frame = input;
    return continueOnCpu(frame, out);
  });
}

}  // namespace zuv
