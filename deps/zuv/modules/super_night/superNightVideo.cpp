#include "super_night/superNightVideo.h"

#include "llog/facade_status.h"
#include "llog/llog.h"
#include "super_night/private/superNightVideoCpu.h"

namespace zuv {

superNightVideo::superNightVideo() = default;
superNightVideo::~superNightVideo() = default;

std::vector<int> superNightVideo::supportedComputeTypes() const {
  // The OpenCL implementation joins the list once it is built.
  return {kComputeSimd, kComputeCpu};
}

Status superNightVideo::open(int computeType) {
  Status status = ResolveComputeType(computeType, supportedComputeTypes(), "superNightVideo");
  if (!status.ok()) return status;
  impl = std::make_shared<superNightVideoCpu>(computeType == kComputeSimd);
  return Status();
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
      Status status = impl->init(frame.cols, PictureHeight(frame.rows, impl->pixelFormat));
      if (!status.ok()) return status;
      inited = true;
    }
    out.clear();
    return impl->run(frame, out);
  });
}

}  // namespace zuv
