#pragma once

// Per-frame lens alphas along a graph-cut seam. The panorama is turned by
// 90 degrees about Y so that the lens boundary runs along the middle row;
// OpenCV's graph-cut seam finder splits the overlap of neighbouring lenses
// there; each lens's share, turned back, becomes a 100-pixel ramp away from
// the cut, never above the template alpha as it stood at set-up.
//
//   kor::SeamFinder seams;
//   seams.setDirectionImage(sphereMap);
//   seams.setAlphas(alphaViews);   // shared: rewritten in place by updateAlphas
//   seams.setMaps(mapViews);
//   seams.updateAlphas(lensImages);  // per frame, 8-bit BGR, before blending
//
// Callers using OpenCV's T-API should keep it off (cv::ocl::setUseOpenCL(false)).

#include <vector>

#include <opencv2/core.hpp>

namespace kor {

class SeamFinder {
 public:
  SeamFinder();

  void setDirectionImage(const cv::Mat& directions);
  // Normalises the alphas in place (they sum to 1 where their sum is above 0).
  void setAlphas(const std::vector<cv::Mat>& alphas);
  void setMaps(const std::vector<cv::Mat>& maps);
  // One 8-bit 3-channel frame per lens (at most as many as set up); other
  // frames are refused (false) and the alphas stay as they are.
  bool updateAlphas(const std::vector<cv::Mat>& frames);

  const cv::Mat& forwardMap() const { return forwardMap_; }
  const cv::Mat& backwardMap() const { return backwardMap_; }
  const std::vector<cv::Mat>& rotatedMasks() const { return rotatedMasks_; }
  const std::vector<cv::Mat>& templateAlphas() const { return templateAlphas_; }

  // Steps, public for tests.
  static void normalizeAlphas(std::vector<cv::Mat>& alphas, int threads);
  static void alphaToMask(const cv::Mat& alpha, cv::Mat& mask, int threads);
  void buildRotationMap(cv::Mat& map, const float* rotation, int threads) const;
  static void findSeamPair(const cv::Mat& a, const cv::Mat& b, cv::Mat& maskA, cv::Mat& maskB);
  // Lens alpha from its share (in the turned panorama) and its bound.
  void alphaFromShare(const cv::Mat& share, cv::Mat& alpha, const cv::Mat& bound) const;

 private:
  cv::Mat forwardMap_;
  cv::Mat backwardMap_;
  cv::Mat directionImage_;
  cv::Mat kernel_;
  std::vector<cv::Mat> templateAlphas_;
  std::vector<cv::Mat> alphaImages_;
  std::vector<cv::Mat> rotatedMasks_;
  std::vector<cv::Mat> rotatedMaps_;
};

}  // namespace kor
