#pragma once

// Follows one target through a frame sequence: a correlation filter on FHOG
// features blended with a colour-histogram likelihood, a separate scale
// filter, a lost test on the response's peak and APCE, and an occlusion
// colour model that tells an occluded target from a lost one.

#include "staple/colour_model.h"
#include "staple/occlusion_model.h"
#include "staple/scale_estimator.h"
#include "staple/staple_params.h"
#include "staple/translation_filter.h"

#include <opencv2/core.hpp>

#include <memory>

namespace bva {

// Result codes of init and track.
enum StapleResult : int {
  kStapleTracking = 0,
  kStapleLost = 31,
  kStapleOccluded = 32,
  kStapleFailure = 34,
};

class StapleTracker {
 public:
  StapleTracker();

  // `frame`: 8-bit BGR. 0, or 34 (with an error line) for an empty frame, a
  // box whose width + height is at most 10 or a frame of another format.
  int init(const cv::Mat& frame, const cv::Rect2d& box);
  // 0 tracking or 31 lost: `box` holds the new box. 32 occluded or 34
  // failure (not initialised, wrong frame format): `box` is unchanged.
  int track(const cv::Mat& frame, cv::Rect2d& box);

  const StapleParams& params() const { return params_; }
  cv::Point2f position() const { return pos_; }
  cv::Size targetSize() const { return targetSize_; }
  cv::Size bgArea() const { return bgArea_; }
  cv::Size fgArea() const { return fgArea_; }
  double areaResizeFactor() const { return areaResizeFactor_; }
  cv::Size normBgArea() const { return normBgArea_; }
  cv::Size normTargetSize() const { return normTargetSize_; }
  cv::Size responseSize() const { return responseSize_; }
  int searchSize() const { return searchSize_; }
  cv::Size colourSearchSize() const { return colourSearchSize_; }
  // The filter's label width in cells, the side of the filter response's
  // centre crop, the index of the zero shift in the blended response, and
  // the frame pixels the colour patch is cut from.
  double labelSigma() const;
  int responseCropSide() const;
  int centreIndex() const { return (searchSize_ + 1) / 2 - 1; }
  cv::Size colourCropSize() const;
  int frameCount() const { return frameCount_; }
  double peakMean() const { return peakMean_; }
  double apceMean() const { return apceMean_; }

 private:
  void computeAreas(const cv::Mat& frame);
  void updateAreas(const cv::Mat& frame, double width, double height);
  bool occlusionCheck(const cv::Mat& frame, const cv::Rect2d& box, bool reset);
  // The filter's patch round `centre`: contrast-equalised, then sharpened.
  cv::Mat enhancedPatch(const cv::Mat& frame, cv::Point2f centre) const;
  int step(const cv::Mat& frame, cv::Rect2d& box);
  void train(const cv::Mat& frame, bool first, bool occluded);

  StapleParams params_;
  StapleColourModel colour_;
  StapleTranslationFilter filter_;
  std::unique_ptr<StapleScaleEstimator> scale_;
  StapleOcclusionModel occlusion_;

  cv::Point2f pos_;
  cv::Size targetSize_, baseTargetSize_, bgArea_, fgArea_;
  double areaResizeFactor_ = 0;
  cv::Size normBgArea_, normTargetSize_, responseSize_, colourSearchSize_;
  int searchSize_ = 0;
  int frameCount_ = 0;
  double peakSum_ = 0, apceSum_ = 0, peakMean_ = 0, apceMean_ = 0;
};

// Average peak-to-correlation energy of a response with extremes max, min.
double apce(const cv::Mat& response, float max, float min);

// The response's centre crop (zero shift at the last row and column in the
// input, at the crop centre in the output), wrapping cyclically.
cv::Mat cropResponse(const cv::Mat& response, int width, int height);

// Background and foreground sizes round a box of w x h (the steps shared by
// a scale change and the occlusion check): sides above the frame's become the
// frame's minus 1, background and target differ by an even count.
void stapleRegions(double w, double h, const cv::Mat& frame, double innerPadding, cv::Size& bgArea, cv::Size& fgArea);

}  // namespace bva
