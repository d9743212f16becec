/*
 * Runs a sliding window of frames through an OpenCL denoiser and hands the results back in the
 * caller's format. With a window of 7, the first six calls return kEagain, the seventh gives
 * positions 0 to 2, each later frame gives position 3, and the empty frame that ends the stream
 * gives positions 3 to 6. `flows` must already hold the fields of the position about to be
 * denoised, so denoiseFrame computes those of the next one while the device is busy. A stream
 * shorter than the window is averaged on the CPU instead.
 */
#include "Denoise/sequenceDenoise/private/sequenceDenoiseCl.h"

#include "Denoise/sequenceDenoise/private/sequenceDenoiseClImpl.h"
#include "Denoise/sequenceDenoise/private/sequenceDenoiseCpu.h"
#include "llog/llog.h"

namespace zuv {
namespace {

Status deviceError() { return Status(-1, "opecl error"); }

}  // namespace

sequenceDenoiseCl::~sequenceDenoiseCl() = default;

Status sequenceDenoiseCl::init(int lumaWidth, int lumaHeight, int mediaType) {
  if (frameCount != 5 && frameCount != 7 && frameCount != 8 && frameCount != 9) {
    LOG(ERROR) << "no support refcount:" << frameCount;
    return Status(kInvalidParam);
  }
  sequenceDenoiseBase::init(lumaWidth, lumaHeight, mediaType);
  if (denoisedLuma.rows != height || denoisedLuma.cols != width || denoisedLuma.type() != CV_8UC1) {
    denoisedLuma.create(height, width, CV_8UC1);
  }
  // The old device objects are let go before new ones are made. An exception leaves `result` at -1
  // and so ends in the same reset as an error code; the denoise methods test for the null clImpl
  // this leaves.
  clImpl.reset();
  clImpl = std::make_shared<sequenceDenoiseClImpl>();
  int32_t result = -1;
  try {
    result = clImpl->init(width, height, flowWidth, flowHeight, weightTable, frameCount);
  } catch (const CLException& e) {
    LOG(ERROR) << "CLException:" << e.message << " " << e.function;
  }
  if (result != 0) {
    clImpl.reset();
    return deviceError();
  }
  return Status();
}

int32_t sequenceDenoiseCl::denoiseFrame(unsigned reference, std::vector<cv::Mat>& out, const cv::Mat* newFlow) {
  int32_t result = clImpl->uploadScaleFlowTextures(reference, flows);
  if (result == 0) result = clImpl->weightAverage(reference);
  if (result != 0) return result;
  // The next call's flows while the device averages.
  if (newFlow) {
    // Only the flow window slides here: yuvFrames[reference] is still needed below for its chroma,
    // so the caller moves yuvFrames afterwards. The same position is computed again because it now
    // holds the next frame.
    flowFrames.pop_front();
    flowFrames.push_back(*newFlow);
    calcFlows(reference);
  } else if (reference + 1 < frameCount) {
    calcFlows(reference + 1);
  }
  result = clImpl->waitCompleted();
  if (result == 0) result = clImpl->downloadDenoiseTexture(denoisedLuma);
  if (result != 0) return result;
  cv::Mat frame;
  convertFromYuvImage(yuvFrames[reference], denoisedLuma, frame);
  out.push_back(frame);
  return 0;
}

Status sequenceDenoiseCl::denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) {
  if (eof) return Status(kEof);
  if (!clImpl) return deviceError();
  // A failed device step gives no frame and leaves the window as the call
  // found it, so that the CPU class can take the stream over.
  const std::deque<cv::Mat> yuvBefore = yuvFrames, flowBefore = flowFrames;
  const unsigned outputBefore = outputIndex;
  // Frames already appended in this call are dropped too, or a class taking over the restored
  // window would deliver them twice.
  auto failed = [&]() {
    out.clear();
    yuvFrames = yuvBefore;
    flowFrames = flowBefore;
    outputIndex = outputBefore;
    eof = false;
    return deviceError();
  };
  if (!frame.empty()) {
    Status status = checkFrameSize(frame);
    if (!status.ok()) return status;
    cv::Mat yuv, flowImage;
    convertToYuvImage(frame, yuv, flowImage);
    if (yuv.empty()) return Status(kInvalidParam, "unsupport pixel format");
    if (yuvFrames.size() < frameCount) {
      if (clImpl->uploadNoiseTexture(yuv) != 0) return failed();
      flowFrames.push_back(flowImage);
      yuvFrames.push_back(yuv);
      if (yuvFrames.size() < frameCount) return Status(kEagain);
      calcFlows(0);
      for (outputIndex = 0; outputIndex < frameCount / 2; ++outputIndex) {
        if (denoiseFrame(outputIndex, out, nullptr) != 0) return failed();
      }
      return Status();
    }
    if (denoiseFrame(frameCount / 2, out, &flowImage) != 0) return failed();
    // Overwrites the oldest texture, so it has to follow denoiseFrame, which has waited for the
    // kernel that reads it.
    if (clImpl->uploadNoiseTexture(yuv) != 0) return failed();
    yuvFrames.pop_front();
    yuvFrames.push_back(yuv);
    return Status();
  }
  eof = true;
  if (yuvFrames.size() < frameCount) {
    flushShortWindow(out);
    return out.empty() ? Status(kEof) : Status();
  }
  for (; outputIndex < frameCount; ++outputIndex) {
    if (denoiseFrame(outputIndex, out, nullptr) != 0) return failed();
  }
  return Status();
}

void sequenceDenoiseCl::flushShortWindow(std::vector<cv::Mat>& out) {
  if (yuvFrames.empty()) return;
  sequenceDenoiseCpu tail;
  // init builds the weight table and the flow size from these parameters, so they are copied
  // first. Each frame is then the reference once, averaged with the few there are.
  tail.noiseLevel = noiseLevel;
  tail.flowScale = flowScale;
  tail.frameCount = frameCount;
  tail.pixelFormat = pixelFormat;
  tail.init(width, height, kMediaVideo);
  tail.yuvFrames = yuvFrames;
  tail.flowFrames = flowFrames;
  for (unsigned i = 0; i < unsigned(yuvFrames.size()); ++i) tail.denoiseFrame(i, out);
  yuvFrames.clear();
  flowFrames.clear();
}

Status sequenceDenoiseCl::denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) {
  if (reference >= images.size()) {
    LOG(ERROR) << "refindex:" << reference << " >= image count:" << images.size();
    return Status(kInvalidParam);
  }
  if (!clImpl) return deviceError();
  // All sizes are checked before the loop below releases the first input, so a refused call leaves
  // `images` intact.
  for (const cv::Mat& image : images) {
    Status status = checkFrameSize(image);
    if (!status.ok()) return status;
  }
  flowFrames.clear();
  cv::Mat kept;
  int32_t result = 0;
  // Uploads stop at the first device error but the loop goes on, so the caller's images come back
  // empty either way.
  for (size_t i = 0; i < images.size(); ++i) {
    cv::Mat yuv, flowImage;
    convertToYuvImage(images[i], yuv, flowImage);
    flowFrames.push_back(flowImage);
    if (i == reference) kept = yuv;
    if (result == 0) result = clImpl->uploadNoiseTexture(yuv);
    images[i].release();
  }
  if (result == 0) {
    calcFlows(reference);
    result = clImpl->uploadScaleFlowTextures(reference, flows);
  }
  if (result == 0) result = clImpl->weightAverage(reference);
  if (result == 0) result = clImpl->waitCompleted();
  if (result == 0) result = clImpl->downloadDenoiseTexture(denoisedLuma);
  flowFrames.clear();
  if (result != 0) return deviceError();
  convertFromYuvImage(kept, denoisedLuma, out);
  return Status();
}

}  // namespace zuv
