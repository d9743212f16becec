#pragma once

// Demosaicing of 16-bit Bayer mosaics, the inverse (re-mosaicing a colour
// image), and (from its own header) defect-pixel correction.
//
// This is a small CPU stand-in: OpenCV's bilinear Bayer demosaic and a
// mosaic that keeps each site's own channel. Colour images are BGR.
//
//   auto d = zuv::isp::Demosaic::Create(/*RGGB*/ 0, 4095.f, 0, 0);
//   cv::Mat bgr;
//   d->Exec(mosaic, bgr);
//   cv::Mat back(bgr.size(), CV_16UC1);
//   d->Mosaic(bgr, back);

#include <memory>

#include <opencv2/core.hpp>

#include "isp/defect_pixel_correction/defect_pixel_correction.h"
#include "llog/status.h"

namespace zuv {
namespace isp {

// Colour filter layouts, by the colours of the top-left 2 x 2 cell read
// row by row.
enum RawType : int { kRGGB = 0, kGRBG = 1, kGBRG = 2, kBGGR = 3 };

class Demosaic {
 public:
  // Algorithm 0 (the only one) on target 0 (CPU); anything else logs
  // "not implemented yet." and gives an empty pointer.
  static std::shared_ptr<Demosaic> Create(int rawType, float whiteLevel, int algorithm, int target);

  // One-channel 16-bit mosaic -> three-channel 16-bit BGR of the same size.
  void Exec(cv::InputArray in, cv::OutputArray out);
  // Three-channel 16-bit BGR -> one-channel mosaic into `out`, which must
  // already be a CV_16UC1 image of the input's size ("output not
  // pre-allocated" is logged and nothing written otherwise).
  void Mosaic(cv::InputArray in, cv::OutputArray out);

  int rawType() const { return rawType_; }
  float whiteLevel() const { return whiteLevel_; }

 private:
  Demosaic(int rawType, float whiteLevel) : rawType_(rawType), whiteLevel_(whiteLevel) {}
  int rawType_;
  float whiteLevel_;
};

}  // namespace isp
}  // namespace zuv
