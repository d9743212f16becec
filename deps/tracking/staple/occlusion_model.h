#pragma once

// Whether the tracker's target looks occluded: coarse HSV colour codes of the
// foreground region against those of the surrounding ring, and how much less
// the centred target window resembles the foreground than at the last reset.

#include "staple/staple_params.h"

#include <opencv2/core.hpp>

namespace bva {

class StapleOcclusionModel {
 public:
  explicit StapleOcclusionModel(const StapleParams& params);

  // Target t, background B, foreground F (frame pixels) and the normalised
  // background size N of the patches.
  void setAreas(cv::Size targetSize, cv::Size bgArea, cv::Size fgArea, cv::Size normBgArea);
  // `patch`: 8-bit BGR of size N round the box centre; `window`: the
  // normalised target size. A reset takes both histograms and the reference
  // score from this patch and answers false; otherwise the answer is whether
  // the score rose by more than the threshold since the reset.
  bool check(const cv::Mat& patch, cv::Size window, bool reset);

  // hue bin x 16 + saturation bin x 4 + value bin of each 8-bit HSV pixel.
  static cv::Mat quantize(const cv::Mat& hsv);
  // The step of `check` after quantising: the background histogram always
  // taken from `codes`, the foreground one on a reset, blended in while
  // adapting, else kept.
  void updateHistograms(const cv::Mat& codes, bool reset);

  const cv::Mat& backgroundHistogram() const { return background_; }
  const cv::Mat& foregroundHistogram() const { return foreground_; }
  float referenceScore() const { return referenceScore_; }
  float lastScore() const { return lastScore_; }
  bool adapting() const { return adapt_; }

 private:
  cv::Mat logLikelihood(const cv::Mat& codes) const;
  float score(const cv::Mat& likelihood, cv::Size window) const;

  float threshold_;
  float learningRate_;
  float updateRatio_;
  cv::Size targetSize_, bgArea_, fgArea_, normBgArea_;
  int codeCount_ = 256;
  cv::Mat background_, foreground_;  // 256 x 1 CV_32F, each summing to 1
  float referenceScore_ = 0;
  float lastScore_ = 0;
  bool adapt_ = false;
  cv::Size lastSize_;
};

}  // namespace bva
