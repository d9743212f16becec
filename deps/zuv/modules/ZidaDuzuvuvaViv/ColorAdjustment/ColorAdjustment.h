#pragma once

// Colour adjustment between the two lenses, measured every frame in the
// overlap belt along the seam. The panorama is turned 90 degrees about Y so
// the seam becomes the equator row (lens 0 above, lens 1 below); per seam
// position the colours of both lenses are compared, and each lens gets a
// per-channel gain that ramps linearly towards the seam (adjust type 1), or
// one tone curve per lens is fitted (adjust type 2). The gains, back in
// panorama coordinates, are the BGR alpha: 2H x W, CV_32FC3, lens 0 on top.
//
//   kor::ColorAdjustment adjust;
//   adjust.setOffsetParams(params);
//   adjust.setSphereMap(sphereMap);
//   adjust.setAlphas({leftAlpha, 1 - leftAlpha});
//   adjust.setMaps({lens0Map, lens1Map});
//   adjust.setAdjustType(1);
//   adjust.setRadialCompensation(false);
//   adjust.calculate({frame, frame});   // per frame, 8-bit BGR or 16-bit
//   cv::Mat gains;
//   adjust.getResult(gains);

#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class ColorAdjustment {
 public:
  ColorAdjustment() = default;

  void setOffsetParams(const OffsetParams& params);
  void setSphereMap(const cv::Mat& sphereMap);
  void setAlphas(const std::vector<cv::Mat>& alphas);
  void setMaps(const std::vector<cv::Mat>& maps);
  void setAdjustType(int type) { adjustType_ = type; }
  void setRadialCompensation(bool on);
  void setRampRatio(float ratio) { rampRatio_ = ratio; }
  // Lens images of one frame, lens 0 first: 8-bit 3-channel, 16-bit 1- or
  // 3-channel. Seam positions without a measurement keep gain 1.
  void calculate(const std::vector<cv::Mat>& images);
  void getResult(cv::OutputArray out) const { out.assign(bgrAlpha_); }
  void getBGRAlphas(std::vector<cv::Mat>& out) const { out = bgrAlphas_; }
  void getLeftCurve(std::vector<cv::Vec3b>& out) const { out = leftCurve_; }
  void getRightCurve(std::vector<cv::Vec3b>& out) const { out = rightCurve_; }

  const cv::Mat& overlapMask() const { return overlapMask_; }
  const cv::Mat& radialGain() const { return radialGain_; }
  int adjustType() const { return adjustType_; }
  bool radialEnabled() const { return radialEnabled_; }

  // Means of A and B over the masked pixels of rows [from, to) (wrapped)
  // whose largest channel difference is below the threshold; zeros when
  // none counts. 8- and 16-bit images only.
  static void getWindowMeans(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, cv::Scalar& mA, cv::Scalar& mB,
                             int from, int to, double threshold);

 private:
  void calculateGainRamps(const std::vector<cv::Mat>& images);
  void calculateToneCurves(const std::vector<cv::Mat>& images);
  // The lens images in the rotated frame, inside the overlap.
  std::vector<cv::Mat> rotateOverlap(const std::vector<cv::Mat>& images) const;

  float rampRatio_ = 0.5f;
  int panoWidth_ = 1024, panoHeight_ = 512;
  std::vector<float> centerX_, centerY_, radius_;
  std::vector<int> imageWidth_, imageHeight_;
  cv::Mat sphereMap_;
  cv::Mat forwardMap_, backwardMap_;
  std::vector<cv::Mat> alphas_;
  std::vector<cv::Mat> rotAlphas_;
  std::vector<cv::Mat> masks_;
  cv::Mat overlapMask_;
  cv::Mat bgrAlpha_;
  std::vector<cv::Mat> bgrAlphas_;
  std::vector<cv::Mat> lensMaps_;
  std::vector<cv::Mat> rotLensMaps_;
  bool radialEnabled_ = false;
  cv::Mat radialGain_;
  int adjustType_ = 1;
  std::vector<cv::Vec3b> leftCurve_, rightCurve_;
};

}  // namespace kor
