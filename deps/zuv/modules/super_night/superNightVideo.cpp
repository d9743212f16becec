#include "super_night/superNightVideo.h"

#include <exception>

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
  if (computeType == kComputeAuto) computeType = supportedComputeTypes().front();
  LOG(INFO) << "superNightVideo compute type:" << ComputeTypeName(computeType);
  if (computeType != kComputeCpu && computeType != kComputeSimd) return Status(kUnsupport);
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
  if (!impl) {
    LOG(ERROR) << "please open first";
    return Status(kUninited, "not open");
  }
  try {
    if (!inited) {
      if (frame.empty()) return Status(kEof);
      const int h = impl->pixelFormat == kPixelYUV420 ? 2 * frame.rows / 3 : frame.rows;
      Status status = impl->init(frame.cols, h);
      if (!status.ok()) return status;
      inited = true;
    }
    out.clear();
    return impl->run(frame, out);
  } catch (const std::exception& e) {
    LOG(ERROR) << "exception:" << e.what();
    return Status(kException, e.what());
  } catch (...) {
    LOG(ERROR) << "exception:unknown";
    return Status(kException, "unknown");
  }
}

}  // namespace zuv
