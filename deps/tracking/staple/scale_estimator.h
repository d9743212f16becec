#pragma once

// The tracker's scale filter: a one-dimensional correlation filter over a
// stack of patches whose sizes grow geometrically round the current scale,
// described by their FHOG features; its best scale multiplies the running
// scale factor, kept between limits fixed at initialisation.

#include "staple/staple_params.h"

#include <opencv2/core.hpp>

namespace bva {

class StapleScaleEstimator {
 public:
  explicit StapleScaleEstimator(const StapleParams& params);

  // Target size and normalised target size, background area (frame pixels)
  // and the first frame. Lowers the model factor for large targets; later
  // calls start from the lowered value.
  void init(cv::Size targetSize, cv::Size normTargetSize, cv::Size bgArea, const cv::Mat& frame);
  // One column per scale: the windowed FHOG values of that scale's patch
  // round `centre` (d x scale count, CV_32FC2, imaginary parts 0).
  cv::Mat sample(const cv::Mat& frame, cv::Point2f centre) const;
  // `first` replaces the model; otherwise it is blended in at the learning
  // rate, or kept on an occluded frame.
  void train(const cv::Mat& frame, cv::Point2f centre, bool first, bool occluded);
  // Multiplies the scale factor by the best scale, within the limits, and
  // returns it.
  float estimate(const cv::Mat& frame, cv::Point2f centre);

  float scaleFactor() const { return scaleFactor_; }
  float sigma() const { return sigma_; }
  double modelFactor() const { return modelFactor_; }
  cv::Size sampleSize() const { return sampleSize_; }
  float minScaleFactor() const { return minScale_; }
  float maxScaleFactor() const { return maxScale_; }
  const cv::Mat& label() const { return label_; }          // 1 x n CV_32F
  const cv::Mat& window() const { return window_; }        // 1 x n CV_32F
  const cv::Mat& scaleFactors() const { return factors_; } // 1 x n CV_32F
  const cv::Mat& numerator() const { return numerator_; }
  const cv::Mat& denominator() const { return denominator_; }

 private:
  int cellSize_;
  double learningRate_;
  double sigmaFactor_;
  int count_;
  double modelFactor_;
  double step_;
  double maxArea_;
  double lambda_;

  float scaleFactor_ = 1.0f;
  float sigma_ = 0.0f;
  cv::Mat label_, labelSpectrum_;  // 1 x n; the spectrum CV_32FC2
  cv::Mat window_, factors_;
  cv::Size sampleSize_;
  float minScale_ = 0.0f, maxScale_ = 0.0f;
  cv::Size baseTargetSize_;
  cv::Mat denominator_;  // 1 x n CV_32F
  cv::Mat numerator_;    // d x n CV_32FC2
};

}  // namespace bva
