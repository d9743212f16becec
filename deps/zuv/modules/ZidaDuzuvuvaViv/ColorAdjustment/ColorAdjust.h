#pragma once

// Per-lens gain images of a two-lens panorama, from its geometry alone:
// weights that fade from 0 near a lens axis to 1 towards the lens boundary,
// radial gains that rise once a pixel is more than 72 degrees off the axis
// (lens types 17 and 27), and each lens's map over a thin equatorial band.
// Entry 0 is built around the direction image's +X axis, entry 1 around -X.
//
//   kor::ColorAdjust adjust;
//   adjust.setOffset(offset);
//   adjust.setImage(sphereMap);               // H x W, CV_32FC3 directions
//   adjust.setMaps({lens0Map, lens1Map});     // H x W, CV_32FC2 each
//   adjust.calculate();
//   cv::Mat gains = adjust.getResult();       // 2H x W, CV_32FC3

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"

namespace kor {

class ColorAdjust {
 public:
  ColorAdjust() = default;

  void setOffset(std::string offset);
  void setImage(const cv::Mat& directions);
  void setSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // Both append deep copies (only the first two entries are read).
  void setAlphas(const std::vector<cv::Mat>& alphas);
  void setMaps(const std::vector<cv::Mat>& maps);
  void calculate();
  // Radial gains of lens 0 over lens 1; empty for lens types without them.
  cv::Mat getResult() const;
  // Lens 0 brought to lens 1's level from a frame (8-bit BGR, the image the
  // maps index); a channel without signal keeps gain 1.
  void estimateGains(const cv::Mat& frame);
  void getGainImages(std::vector<cv::Mat>& out) const;
  void getGainImage(cv::Mat& out) const;

  const std::vector<cv::Mat>& weightImages() const { return weightImages_; }
  const std::vector<cv::Mat>& radialGainImages() const { return radialGainImages_; }
  const std::vector<cv::Mat>& bandMaps() const { return bandMaps_; }
  const std::vector<cv::Mat>& mapImages() const { return mapImages_; }
  const cv::Mat& angleImage() const { return angleImage_; }
  const std::array<cv::Vec3f, 2>& lensGains() const { return lensGains_; }
  int lensType() const { return lensType_; }

 private:
  std::vector<cv::Mat> weightImages_;
  std::vector<cv::Mat> radialGainImages_;
  std::vector<cv::Mat> alphaImages_;
  std::vector<cv::Mat> mapImages_;
  std::vector<cv::Mat> bandMaps_;
  std::string offset_;
  OffsetParams offsetParams_;
  int lensType_ = 0;
  cv::Mat directionImage_;
  cv::Mat angleImage_;
  int width_ = 0, height_ = 0;
  int bandWidth_ = 0, bandHeight_ = 0;
  std::array<cv::Vec3f, 2> lensGains_{cv::Vec3f(0, 0, 0), cv::Vec3f(0, 0, 0)};
};

// v -> v g[c] + (1 - v) on every value of channel c, in place.
void applyLensGains(cv::Mat& image, const cv::Vec3f& gains);

}  // namespace kor
