#pragma once

// SURF (Speeded-Up Robust Features; Bay, Tuytelaars and Van Gool 2006, Bay,
// Ess, Tuytelaars and Van Gool 2008) as an OpenCV Feature2D: box-filter
// Hessian key points over octaves of scale layers, a dominant orientation
// from Haar responses, and 64- or 128-value unit descriptors. CPU only.
//
//   auto surf = cv::kor::features2d::SURF::create(100, 4, 3, false, false);
//   surf->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
//
// Broken preconditions raise cv::Exception with code cv::Error::StsAssert.

#include <opencv2/features2d.hpp>

namespace cv {
namespace kor {
namespace features2d {

class SURF : public cv::Feature2D {
 public:
  static Ptr<SURF> create(double hessianThreshold = 100, int nOctaves = 4, int nOctaveLayers = 3,
                          bool extended = false, bool upright = false);

  virtual void setHessianThreshold(double hessianThreshold) = 0;
  virtual double getHessianThreshold() const = 0;
  virtual void setNOctaves(int nOctaves) = 0;
  virtual int getNOctaves() const = 0;
  virtual void setNOctaveLayers(int nOctaveLayers) = 0;
  virtual int getNOctaveLayers() const = 0;
  virtual void setExtended(bool extended) = 0;
  virtual bool getExtended() const = 0;
  virtual void setUpright(bool upright) = 0;
  virtual bool getUpright() const = 0;
};

}  // namespace features2d
}  // namespace kor
}  // namespace cv
