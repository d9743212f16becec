#pragma once

// Gradient-domain exposure fusion of three 8-bit colour exposures.
//
//   zuv::GDF_HDR fusion;
//   fusion.deghost = true;
//   cv::Mat merged;
//   int r = fusion.run(exposures, merged);   // 0, or -1 refused
//
// At a quarter of the input width it finds moving objects between adjacent
// exposures and takes every such region from one exposure, weighs the
// exposures, and rebuilds a fused luminance from the weighted intensities
// and gradients of their greys with a screened Poisson solver; the weights
// are then fitted to that luminance and the full-size exposures blended.
// The caller's exposures are only read.
//
// The steps are public so that each can be checked on its own; `run` calls
// them in order.

#include <vector>

#include <opencv2/core.hpp>

namespace zuv {

class GDF_HDR {
 public:
  using Region = std::vector<cv::Point>;  // (x, y) in quarter-image pixels

  GDF_HDR();
  ~GDF_HDR();

  // 0 after a merge. -1, logged, with the output untouched: not exactly three
  // continuous CV_8UC3 exposures of one size, narrower than 16 pixels, or a
  // quarter height below 1.
  int run(const std::vector<cv::Mat>& exposures, cv::Mat& output);

  // Input indices from darkest to brightest by the blue mean of a 200 x 200 thumbnail.
  void orderByBrightness(const std::vector<cv::Mat>& exposures);
  // Each exposure at W / 4 x round(H * (W / 4) / W), area-resized.
  void makeQuarterImages(const std::vector<cv::Mat>& exposures);
  void detectGhostRegions();
  void computeWeights();
  void normalizeWeights();
  // Every region of at least 25 pixels takes all its weight from one exposure:
  // the middle one when its region mean lies strictly inside (20, 100), else
  // the one whose mean is nearest 70.
  void resolveGhostRegions();
  void smoothWeights(int size);
  void fuseLuminance();

  // 255 where the two exposures, brought to one brightness, disagree.
  static cv::Mat motionMask(const cv::Mat& darker, const cv::Mat& brighter);
  // Maps every byte of `image` so that its sampled histogram follows the reference's.
  static void matchHistogram(const cv::Mat& reference, cv::Mat& image);
  // 4-connected components of the mask's interior: labels 2, 3, ... in raster
  // order of their first pixel; foreground on the one-pixel frame keeps 1.
  // Returns the highest label (1 when there is no component).
  static int labelComponents(const cv::Mat& mask, cv::Mat& labels);
  // One pixel list per label 0 .. highest, pixels in raster order.
  static std::vector<Region> collectRegions(const cv::Mat& labels, int highest);
  // Intensity, forward column and row differences, and those shifted by one
  // column and one row with wrap-around.
  static std::vector<cv::Mat> gradientMaps(const cv::Mat& image);
  // dst(y, x) = src((y - dy) mod H, (x - dx) mod W).
  static void circularShift(const cv::Mat& src, cv::Mat& dst, int dy, int dx);

  std::vector<cv::Mat> quarterImages;
  std::vector<cv::Mat> weights;
  std::vector<cv::Mat> greys;
  std::vector<Region> ghostRegions;
  cv::Mat luminance;
  std::vector<int> order;
  bool deghost = true;
  float blendScale = 1.2f;
  float blendOffset = 255.f - 255.f / 1.2f;

 private:
  void gradientFusion();
};

}  // namespace zuv
