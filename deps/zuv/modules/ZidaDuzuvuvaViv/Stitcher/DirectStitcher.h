#pragma once

// The photometric calibration stage: refines a two-lens offset by making
// the seam bands of both lenses agree pixel for pixel. Nine parameters (lens
// 0 centre x, y, radius; lens 1 centre x, y, radius; lens 1 rotation about X,
// Y, Z) move by damped Gauss-Newton steps on finite-difference Jacobians of
// re-rendered, blurred bands; lens 0's rotation is the reference.

#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class DirectStitcher {
 public:
  static constexpr float kTableStep = 0.0036f;

  DirectStitcher() = default;

  void setOffset(const OffsetParams& offset);
  // Two lens images (8-bit, 1 or 3 channels), shared: run rewrites one of
  // them (histogram matching).
  void setImages(const std::vector<cv::Mat>& images) { images_ = images; }
  void run();
  OffsetParams getOffset() const { return offset_; }

  // Maps the brighter lens image onto the darker one's histogram over their
  // seam bands, in place; a tie maps image 1.
  void matchHistograms(cv::Mat& image0, cv::Mat& image1) const;
  // The residual of two bands; only the middle half takes part, the rest is
  // filled with 1e6.
  static cv::Mat computeResidual(const cv::Mat& bandA, const cv::Mat& bandB);
  // Mean |r| over entries up to 255, divided by (count + 1).
  static float meanAbsResidual(const cv::Mat& r);
  // Robust weights on r and J: t = min(0.5 mean |r|, 30); |r| > t gets t/|r|,
  // |r| > 300 gets 0.
  static void weightRows(cv::Mat& r, cv::Mat& J);
  void computeJacobian(const OffsetParams& current, cv::Mat& J, cv::Mat& r) const;

  // Blurred float band of one lens (the Jacobian's bands).
  cv::Mat band(const OffsetParams& offset, int lens) const;
  // Number of cost evaluations of the last run.
  int evaluations() const { return evaluations_; }

 private:
  OffsetParams offset_;
  std::vector<cv::Mat> images_;
  std::vector<float> table_;
  int evaluations_ = 0;
};

// Replaces every byte of an 8-bit image (all channels) by table[byte].
void applyLookupTable(cv::Mat& image, const int table[256]);

// Runs the stage over every image set in order, each from the previous
// set's result.
void directStitch(OffsetParams& offset, const std::vector<std::vector<cv::Mat>>& imageSets);

}  // namespace kor
