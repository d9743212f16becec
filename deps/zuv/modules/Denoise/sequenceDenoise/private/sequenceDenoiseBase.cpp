/*
 * Provides the steps that the denoisers share: a weight table built from the noise level,
 * conversion of frames to I420 with a reduced luma image, optical flow on the reduced images, and
 * the way back to the caller's format. noiseLevel, flowScale and frameCount have to be set before
 * init, which derives the table, the flow size and the flow fields from them. calcFlows then fills
 * `flows` from `flowFrames`, one field per window position, for the reference it is given.
 */
#include "Denoise/sequenceDenoise/private/sequenceDenoiseBase.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "ZidaDuzuvuvaViv/common/RunThreads.h"
#include "llog/llog.h"

namespace zuv {

Status sequenceDenoiseBase::init(int lumaWidth, int lumaHeight, int mediaType) {
  width = lumaWidth;
  height = lumaHeight;
  flowWidth = int(float(width) / flowScale);
  flowHeight = int(float(height) / flowScale);
  initWeightTable();
  flows.resize(frameCount);
  for (cv::Mat& flow : flows) flow.create(flowHeight, flowWidth, CV_32FC2);
  return Status();
}

Status sequenceDenoiseBase::setPixelFormat(int format) {
  if (format != kPixelBGR24 && format != kPixelBGRA32 && format != kPixelYUV420) {
    LOG(ERROR) << "unsupport pixexl format:" << PixelFormatName(format);
    return Status(kInvalidParam, "unsupport pixel format");
  }
  pixelFormat = format;
  return Status();
}

void sequenceDenoiseBase::initWeightTable() {
  weightTable.assign(512, 0.f);
  // A level of 0 or below weighs every neighbour 0: the output is the reference.
  if (!(noiseLevel > 0.f)) return;
  // Entry 256 stands for no difference. With noiseLevel 6, distances below 6 weigh 1, a distance
  // of 12 gives 18 / 24 - 0.5 = 0.25, and from 18 on the weight is 0. Distance 0 takes the first
  // branch, so nothing divides by zero.
  for (int k = 0; k < 512; ++k) {
    const float d = float(std::abs(k - 256));
    weightTable[k] = noiseLevel > d ? 1.f : std::max(0.f, 3.f * noiseLevel / (2.f * d) - 0.5f);
  }
}

Status sequenceDenoiseBase::checkFrameSize(const cv::Mat& frame) const {
  const int rows = pixelFormat == kPixelYUV420 ? height * 3 / 2 : height;
  if (frame.cols != width || frame.rows != rows) {
    LOG(ERROR) << "frame size change: " << frame.cols << "x" << frame.rows << ", want " << width << "x" << rows;
    return Status(kInvalidParam, "frame size change");
  }
  return Status();
}

void sequenceDenoiseBase::convertToYuvImage(const cv::Mat& source, cv::Mat& yuv, cv::Mat& flowImage) const {
  switch (pixelFormat) {
    case kPixelBGR24:
      cv::cvtColor(source, yuv, cv::COLOR_BGR2YUV_I420);
      break;
    case kPixelBGRA32:
      cv::cvtColor(source, yuv, cv::COLOR_BGRA2YUV_I420);
      break;
    case kPixelYUV420:
      source.copyTo(yuv);
      break;
    default:
      LOG(ERROR) << "image type error!";
      return;
  }
  const cv::Mat luma = yuv(cv::Rect(0, 0, yuv.cols, yuv.rows * 2 / 3));
  cv::resize(luma, flowImage, cv::Size(flowWidth, flowHeight), 0, 0, cv::INTER_AREA);
}

void sequenceDenoiseBase::convertFromYuvImage(const cv::Mat& yuv, const cv::Mat& luma, cv::Mat& out) const {
  // Works on a clone because the window's own frame still serves later outputs. Only the luma is
  // replaced; the chroma stays that of `yuv`.
  cv::Mat copy = yuv.clone();
  luma.copyTo(copy(cv::Rect(0, 0, luma.cols, luma.rows)));
  switch (pixelFormat) {
    case kPixelBGR24:
      cv::cvtColor(copy, out, cv::COLOR_YUV2BGR_I420);
      break;
    case kPixelBGRA32:
      cv::cvtColor(copy, out, cv::COLOR_YUV2BGRA_I420);
      break;
    case kPixelYUV420:
      out = copy;
      break;
    default:
      break;
  }
}

void sequenceDenoiseBase::calcFlow(const cv::Mat& reference, const cv::Mat& other, cv::Mat& flow) const {
  flow.create(reference.size(), CV_32FC2);
  // calc takes `flow` as input too, so the scaled field of an earlier call must not seed it.
  flow.setTo(0);
  cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_ULTRAFAST)->calc(reference, other, flow);
  // From reduced to full-size pixels: at scale 4 a shift of 2.5 becomes 10.
  flow *= flowScale;
}

void sequenceDenoiseBase::calcFlows(unsigned reference) {
  const unsigned n = unsigned(flowFrames.size());
  if (flows.size() < n) flows.resize(n);
  // Each index writes its own field, and `flows` has grown beforehand. flows[reference] keeps its
  // old contents, so readers must skip it.
  detail::runThreads(int(n), [&](int i) {
    if (unsigned(i) != reference) calcFlow(flowFrames[reference], flowFrames[i], flows[i]);
  });
}

}  // namespace zuv
