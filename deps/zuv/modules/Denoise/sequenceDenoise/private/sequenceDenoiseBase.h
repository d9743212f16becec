#pragma once

// What the implementations of zuv::sequenceDenoise share: the frame
// window, the parameters, the weight table, the conversions to and from
// the working I420 format and the optical-flow step.

#include <deque>
#include <vector>

#include <opencv2/core.hpp>

#include "llog/status.h"

namespace zuv {

class sequenceDenoiseBase {
 public:
  virtual ~sequenceDenoiseBase() = default;
  // Luma size and media type; sizes the flow images, fills the weight table.
  virtual Status init(int lumaWidth, int lumaHeight, int mediaType);
  virtual Status denoiseVideoFrame(const cv::Mat& frame, std::vector<cv::Mat>& out) = 0;
  virtual Status denoiseImage(std::vector<cv::Mat>& images, unsigned reference, cv::Mat& out) = 0;

  Status setPixelFormat(int format);
  void initWeightTable();
  // -10 "frame size change" unless `frame` has the size init fixed.
  Status checkFrameSize(const cv::Mat& frame) const;
  void convertToYuvImage(const cv::Mat& source, cv::Mat& yuv, cv::Mat& flowImage) const;
  void convertFromYuvImage(const cv::Mat& yuv, const cv::Mat& luma, cv::Mat& out) const;
  void calcFlows(unsigned reference);
  void calcFlow(const cv::Mat& reference, const cv::Mat& other, cv::Mat& flow) const;

  std::vector<cv::Mat> flows;
  std::deque<cv::Mat> yuvFrames;
  std::deque<cv::Mat> flowFrames;
  int width = 0, height = 0;
  int flowWidth = 0, flowHeight = 0;
  unsigned frameCount = 7;
  bool eof = false;
  unsigned outputIndex = 0;
  std::vector<float> weightTable;
  float noiseLevel = 6.f;
  float flowScale = 4.f;
  int pixelFormat = kPixelBGR24;
};

}  // namespace zuv
