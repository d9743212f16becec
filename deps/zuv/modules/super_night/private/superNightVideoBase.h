#pragma once

// What the night-mode video implementations share: parameters, the gain
// map estimation, the brightness law and the format conversions.

#include <vector>

#include <opencv2/core.hpp>

#include "Denoise/sequenceDenoise/sequenceDenoise.h"
#include "fusion/FusionContext.h"
#include "super_night/private/chromaSmoothing.h"
#include "llog/status.h"

namespace zuv {

class superNightVideoBase {
 public:
  virtual ~superNightVideoBase() = default;
  virtual Status init(int width, int height);
  virtual Status run(cv::Mat& frame, std::vector<cv::Mat>& out) = 0;

  Status setPixelFormat(int format);
  void setNoiseLevel(float level);

  // Gain map (CV_32F, the frame's size) of an 8-bit BGR or BGRA frame; an
  // empty frame leaves everything as it was.
  void estimateGainMap(const cv::Mat& frame, cv::Mat& gainMap);
  // v' + K = g (v + K), K = (1 - strength) 255 / strength, rounded and
  // clamped: the same affine law as the gain.
  void brightnessAdjustment(cv::Mat& frame, const cv::Mat& gainMap) const;

  // 0, or -1 for a pixel format outside BGR24, BGRA32, YUV420; an empty
  // image is left alone.
  int convertImgToBGR(cv::Mat& image) const;
  int convertBGRToImg(cv::Mat& image) const;
  int convertImgToBGRA(const cv::Mat& input, cv::Mat& output) const;
  int convertBGRAToImg(cv::Mat& image) const;
  // Edge-preserving smoothing of the colour planes of a BGR frame, in place.
  void smoothChroma(cv::Mat& frame);

  sequenceDenoise denoiser;
  float noiseLevel = 3.f;
  float strength = 0.8f;
  int width = 0, height = 0;
  int gainMapWidth = 160, gainMapHeight = 90;
  cv::Mat smallImage, brightImage, darkImage;
  cv::Mat smallWeight, brightWeight, darkWeight;
  float wellExposedLevel = 80.f;
  cv::Mat smallGray, brightGray, darkGray;
  FusionContext fusion;
  cv::Mat fusedGray;
  cv::Mat smallGainMap;
  cv::Mat gainMap;
  ChromaSmoothing chroma;
  int pixelFormat = kPixelBGR24;
  int imageWidth = 1920, imageHeight = 1080;
};

}  // namespace zuv
