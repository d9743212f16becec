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
//
// The same class adjusts a whole side-by-side dual-fisheye frame (lens 0
// left, lens 1 right) before stitching: vignetting for lens types 15 and 23,
// the darker half's lightness, and lens 1's white balance, all measured on
// two 30 x 900 seam strips that show the same seam points through each lens.
//
//   adjust.setOffsetAndSize(offsetText, 3840, 1920);
//   adjust.adjust(frame);  // CV_8UC3, 3840 x 1920, in place

#include <string>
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

  // Dual-fisheye adjustment. An image of another size or type is refused
  // (logged, left unchanged); a zero strip mean skips that correction.
  void setOffsetAndSize(const std::string& offset, int width, int height);
  void adjust(cv::Mat& image);

  void parseOffset(const std::string& offset);
  void buildVignetteGain(int bands);
  void buildStripMaps();
  // x of every entry becomes 0.5 - x (unseen (0, 0) entries too).
  static void flipLeftMap(cv::Mat& map, int bands);
  // Panorama positions of the seam strip as seen from side 0 or 1.
  void buildSeamStrip(cv::Mat& strip, int side, int bands) const;
  // Means over the pixels whose largest channel difference is below the
  // threshold; zeros when none counts.
  static void getStripMeans(const cv::Mat& A, const cv::Mat& B, cv::Scalar& mA, cv::Scalar& mB, double threshold);
  static void compensateVignette(cv::Mat& image, const cv::Mat& gain, int bands);
  static void mulCompensate(cv::Mat& image, const float gains[3], int bands);
  // Gains of two images from OpenCV's two-image gain compensation system.
  static cv::Mat solveGains(const cv::Mat& first, const cv::Mat& second);
  void compensateRadialRamp(cv::Mat& lens0, cv::Mat& lens1, float rimGain0, float rimGain1) const;
  void buildDirectionMap(cv::Mat& directions, int bands) const;

  const std::vector<cv::Mat>& stripMaps() const { return stripMaps_; }
  const std::vector<cv::Mat>& panoLensMaps() const { return panoLensMaps_; }
  const cv::Mat& vignetteGain() const { return vignetteGain_; }

  const cv::Mat& overlapMask() const { return overlapMask_; }
  const cv::Mat& radialGain() const { return radialGain_; }
  int adjustType() const { return adjustType_; }
  bool radialEnabled() const { return radialEnabled_; }

  // Means of A and B over the masked pixels of rows [from, to) (wrapped)
  // whose largest channel difference is below the threshold; zeros when
  // none counts. 8- and 16-bit images only.
  static void getWindowMeans(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, cv::Scalar& mA, cv::Scalar& mB,
                             int from, int to, double threshold);
  // getWindowMeans over all rows, for 8-bit images (zeros for any other).
  static void getMeans(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, cv::Scalar& mA, cv::Scalar& mB,
                       double threshold);
  // Appends to listA and listB the pixels of A and B at the masked pixels
  // of rows [from, to) (wrapped) whose largest channel difference is below
  // the threshold; the lists' element type names the image type (8-bit
  // 3-channel, 16-bit 1-channel, 16-bit 3-channel).
  static void collectPairs(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, std::vector<cv::Vec3b>& listA,
                           std::vector<cv::Vec3b>& listB, int from, int to, double threshold);
  static void collectPairs(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, std::vector<uint16_t>& listA,
                           std::vector<uint16_t>& listB, int from, int to, double threshold);
  static void collectPairs(const cv::Mat& A, const cv::Mat& B, const cv::Mat& M, std::vector<cv::Vec3w>& listA,
                           std::vector<cv::Vec3w>& listB, int from, int to, double threshold);
  // Clamps every channel of a 3-channel float image to [lo, hi], in `bands`
  // row bands on threads.
  static void clampChannels(cv::Mat& image, float lo, float hi, int bands);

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

  int srcWidth_ = 0, srcHeight_ = 0;
  int stripWidth_ = 30, stripHeight_ = 900;
  float stripLatMin_ = -150.0f, stripLatMax_ = 150.0f;
  std::vector<int> lensTypes_;
  int version_ = 0;
  std::vector<float> rotX_, rotY_, rotZ_;
  int lensCount_ = 0;
  std::vector<cv::Mat> panoLensMaps_;
  std::vector<cv::Mat> stripMaps_;
  cv::Mat vignetteGain_;
};

}  // namespace kor
