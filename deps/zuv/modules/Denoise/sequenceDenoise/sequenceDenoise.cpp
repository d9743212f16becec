#include "Denoise/sequenceDenoise/sequenceDenoise.h"

#include "Denoise/sequenceDenoise/private/sequenceDenoiseCpu.h"
#include "llog/facade_status.h"
#include "llog/llog.h"

namespace zuv {

sequenceDenoise::sequenceDenoise() = default;
sequenceDenoise::~sequenceDenoise() = default;

std::vector<int> sequenceDenoise::supportedComputeTypes() const {
  // The OpenCL implementation joins the list once it is built.
  return {kComputeSimd, kComputeCpu};
}

Status sequenceDenoise::open(int computeType) {
  Status status = ResolveComputeType(computeType, supportedComputeTypes(), "denoise");
  if (!status.ok()) return status;
  impl = std::make_shared<sequenceDenoiseCpu>();
  return Status();
}

void sequenceDenoise::setNoiseLevel(float level) {
  if (impl) impl->noiseLevel = level;
}

void sequenceDenoise::setFlowScale(float scale) {
  if (impl) impl->flowScale = scale;
}

void sequenceDenoise::setFrameCount(int count) {
  if (!impl) return;
  // A window needs a frame: 0 would read an empty queue, a negative count a window that never fills.
  if (count < 1) {
    LOG(ERROR) << "invalid frame count:" << count;
    return;
  }
  impl->frameCount = unsigned(count);
}

Status sequenceDenoise::setPixelFormat(int format) {
  if (!impl) return Status(kUninited);
  return impl->setPixelFormat(format);
}

Status sequenceDenoise::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) {
  if (!impl) return NotOpenStatus();
  return CatchAsStatus([&]() -> Status {
    if (!inited) {
      if (frame.empty()) return Status(kEof);
      const int h = PictureHeight(frame.rows, impl->pixelFormat);
      Status status = impl->init(frame.cols, h, kMediaVideo);
      if (!status.ok()) return status;
      inited = true;
      mediaType = kMediaVideo;
    }
    if (mediaType != kMediaVideo) return Status(kInvalidParam, "video media type change");
    out.clear();
    return impl->denoiseVideoFrame(frame, out);
  });
}

Status sequenceDenoise::denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) {
  if (!impl) return NotOpenStatus();
  return CatchAsStatus([&]() -> Status {
    if (!inited) {
      if (images.empty()) return Status(kInvalidParam, "empty input noise images");
      impl->frameCount = unsigned(images.size());
      const cv::Mat& first = images.front();
      const int h = PictureHeight(first.rows, impl->pixelFormat);
      Status status = impl->init(first.cols, h, kMediaImage);
      if (!status.ok()) return status;
      inited = true;
      mediaType = kMediaImage;
    }
    if (mediaType != kMediaImage) return Status(kInvalidParam, "image media type change");
    return impl->denoiseImage(images, reference, out);
  });
}

}  // namespace zuv
