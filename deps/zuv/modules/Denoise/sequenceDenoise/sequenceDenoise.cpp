/*
 * Puts one interface over the OpenCL and CPU denoisers: open picks the implementation, and the
 * first frame or image set initialises it with the picture size and fixes the kind of media for
 * the object's life. Settings are stored in the implementation itself, so open has to come before
 * them. Under auto, fallBackToCpu permits a single switch from the device to the CPU, either at
 * set-up or in the middle of a stream.
 */
#include "Denoise/sequenceDenoise/sequenceDenoise.h"

#include "Denoise/sequenceDenoise/private/sequenceDenoiseCl.h"
#include "Denoise/sequenceDenoise/private/sequenceDenoiseCpu.h"
#include "hpc/opencl/oclUtils.h"
#include "llog/facade_status.h"
#include "llog/llog.h"

namespace zuv {

sequenceDenoise::sequenceDenoise() = default;
sequenceDenoise::~sequenceDenoise() = default;

std::vector<int> sequenceDenoise::supportedComputeTypes() const {
  if (isOpencl2Avaliable()) return {kComputeOpencl, kComputeSimd, kComputeCpu};
  return {kComputeSimd, kComputeCpu};
}

Status sequenceDenoise::open(int computeType) {
  // Noted before ResolveComputeType, which may replace computeType with the type it settled on.
  const bool automatic = computeType == kComputeAuto;
  // Only auto and opencl need the device probe (which loads the OpenCL runtime).
  const bool probe = computeType == kComputeAuto || computeType == kComputeOpencl;
  const std::vector<int> types = probe ? supportedComputeTypes() : std::vector<int>{kComputeSimd, kComputeCpu};
  Status status = ResolveComputeType(computeType, types, "denoise");
  if (!status.ok()) return status;
  if (computeType == kComputeOpencl) {
    impl = std::make_shared<sequenceDenoiseCl>();
  } else {
    impl = std::make_shared<sequenceDenoiseCpu>();
  }
  // A caller who asked for opencl by name gets the device's errors back instead of a switch.
  fallBackToCpu = automatic && computeType == kComputeOpencl;
  return Status();
}

// Carries over the settings but no frames and no set-up, so the result needs init before use. impl
// must not be null.
std::shared_ptr<sequenceDenoiseBase> sequenceDenoise::cpuTwin() const {
  auto cpu = std::make_shared<sequenceDenoiseCpu>();
  cpu->frameCount = impl->frameCount;
  cpu->noiseLevel = impl->noiseLevel;
  cpu->flowScale = impl->flowScale;
  cpu->pixelFormat = impl->pixelFormat;
  return cpu;
}

Status sequenceDenoise::continueOnCpu(const cv::Mat& frame, std::vector<cv::Mat>& out) {
  // The device window as it stood before the failed call: frames before
  // the middle were returned; the CPU class returns the rest, and the frame
  // of the failed call, each once and in order.
  LOG(WARNING) << "opencl failed mid-stream, denoise switches to cpu";
  fallBackToCpu = false;
  // Holds on to the device object after impl is replaced, since its outputIndex is still read
  // below.
  std::shared_ptr<sequenceDenoiseBase> device = impl;
  auto cpu = std::static_pointer_cast<sequenceDenoiseCpu>(cpuTwin());
  Status status = cpu->init(device->width, device->height, kMediaVideo);
  if (!status.ok()) return status;
  cpu->yuvFrames = device->yuvFrames;
  cpu->flowFrames = device->flowFrames;
  const unsigned count = cpu->frameCount;
  impl = cpu;
  out.clear();
  // Nothing has been returned from a window that never filled, so the ordinary path can queue the
  // frame, or flush, from the start.
  if (cpu->yuvFrames.size() < count) return cpu->denoiseVideoFrame(frame, out);
  cpu->outputIndex = device->outputIndex;
  // At the flush the copied outputIndex makes the CPU resume after the positions already returned.
  if (frame.empty()) return cpu->denoiseVideoFrame(frame, out);
  // The middle of the copied window is still owed. With a count of 5 and frames 0 to 4 queued,
  // frame 2 is returned here; outputIndex 3 then selects the steady path, where frame 5 shifts the
  // window and frame 3 follows. The caller gets both in one call.
  cpu->denoiseFrame(count / 2, out);
  cpu->outputIndex = count / 2 + 1;
  return cpu->denoiseVideoFrame(frame, out);
}

Status sequenceDenoise::initImpl(int width, int height, int media) {
  Status status = impl->init(width, height, media);
  if (status.ok()) return status;
  if (!fallBackToCpu) return status;
  // The device passed the probe but could not be set up: the CPU serves.
  LOG(WARNING) << "opencl set-up failed (" << status.code << "), denoise switches to cpu";
  fallBackToCpu = false;
  // cpuTwin reads the settings from the failed device object before the assignment lets go of it.
  impl = cpuTwin();
  return impl->init(width, height, media);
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
      // An empty frame gives no size to set up with. inited stays false, so a real frame can still
      // start the stream later.
      if (frame.empty()) return Status(kEof);
      // An I420 matrix of 1080 rows holds a picture 720 lines high.
      const int h = PictureHeight(frame.rows, impl->pixelFormat);
      Status status = initImpl(frame.cols, h, kMediaVideo);
      if (!status.ok()) return status;
      inited = true;
      mediaType = kMediaVideo;
    }
    if (mediaType != kMediaVideo) return Status(kInvalidParam, "video media type change");
    out.clear();
    Status status = impl->denoiseVideoFrame(frame, out);
    // Code -1 alone triggers the switch; the codes for a filling window, the end of the stream or
    // a changed size go to the caller.
    if (status.code == -1 && fallBackToCpu) return continueOnCpu(frame, out);
    return status;
  });
}

Status sequenceDenoise::denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) {
  if (!impl) return NotOpenStatus();
  return CatchAsStatus([&]() -> Status {
    if (!inited) {
      if (images.empty()) return Status(kInvalidParam, "empty input noise images");
      // The window is the whole set, whatever setFrameCount was given.
      impl->frameCount = unsigned(images.size());
      const cv::Mat& first = images.front();
      const int h = PictureHeight(first.rows, impl->pixelFormat);
      Status status = initImpl(first.cols, h, kMediaImage);
      if (!status.ok()) return status;
      inited = true;
      mediaType = kMediaImage;
    }
    if (mediaType != kMediaImage) return Status(kInvalidParam, "image media type change");
    // Here the CPU can step in at set-up only: a later failure is returned as it is, when images
    // may already have been released.
    return impl->denoiseImage(images, reference, out);
  });
}

}  // namespace zuv
