#pragma once

// Evens out the colour difference of two lenses along the seam on the GPU.
// It works in the seam frame (the panorama turned 90 degrees about Y), where
// every column crosses the seam once: per column it measures both lenses'
// mean colour in their overlap and gives each lens a gain that rises from 1
// at 45 degrees from its pole to the common mean at the equator. The result
// holds, per lens, a blue, green and red gain for every panorama pixel.
//
//   kor::OpenclColorAdjustment adjust;
//   adjust.setOffset(params);
//   adjust.setSphereMap(sphereMap);
//   adjust.setAlphas({alpha0, alpha1});
//   adjust.setFisheye2SphereMap(stackedMap);
//   adjust.calculate({lens0, lens1});   // per frame
//   adjust.getResult(gains);            // W x 2H, CV_32FC3

#include <vector>

#include <opencv2/core.hpp>

namespace kor {

class OffsetParams;

namespace opencl_color_adjustment {
// Kernel wrappers: 0, or -2/-3/-4 (-5 for an unsupported type) with an error line.
int getMaskFromAlpha(const cv::UMat& alpha, cv::UMat& mask);
int getMean(const cv::UMat& left, const cv::UMat& right, const cv::UMat& mask, cv::UMat& leftMean,
            cv::UMat& rightMean, int leftIndex, int rightIndex);
int getBGRAlpha(const cv::UMat& leftMeans, const cv::UMat& rightMeans, cv::UMat& BGRAlpha, int topIndex,
                int bottomIndex, int width, int height);
int openclMulCompensate(cv::UMat& bgrAlpha, const cv::UMat& compensate);
int openclGetRotMap(cv::UMat& map, const cv::UMat& sphereMap, const cv::UMat& rotation);
int openclGetImage(const cv::UMat& in, cv::UMat& out, const cv::UMat& map);
int openclBGRAlphaCompensate(const cv::UMat& fisheyeMap, cv::UMat& left, cv::UMat& right, int offsetWidth,
                             int offsetHeight, float cx0, float cy0, float radius0, float cx1, float cy1,
                             float radius1, float minRadius);
}  // namespace opencl_color_adjustment

class OpenclColorAdjustment {
 public:
  OpenclColorAdjustment() = default;

  void setOffset(const OffsetParams& params);
  void setSphereMap(const cv::UMat& sphereMap);
  void setAlphas(const std::vector<cv::UMat>& alphas);
  void setFisheye2SphereMap(const cv::UMat& map);
  // Brightens what a lens sees near the rim of its image circle.
  void setCompensate(bool on);
  // Lens images CV_8UC3 or CV_16UC1, both of one type; any other leaves every
  // gain at 1 after one error line.
  void calculate(const std::vector<cv::UMat>& images);
  void getResult(cv::UMat& out) const { out = result_; }

 private:
  int mapWidth_ = 1024;
  int mapHeight_ = 512;
  std::vector<float> cx_, cy_, radius_;
  std::vector<int> widths_, heights_;
  int lensCount_ = 0;
  bool compensate_ = false;
  cv::UMat edgeFactors_;
  std::vector<cv::UMat> rotatedAlphas_, masks_, rotatedMaps_, gains_;
  cv::UMat result_;
  cv::UMat fisheyeMap_, sphereMap_;
  cv::UMat toSeam_, fromSeam_;
};

}  // namespace kor
