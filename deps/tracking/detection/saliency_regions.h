#pragma once

// The saliency detector's two image steps around its network run: sizing
// the input (a panorama gets a wrapped margin on the right, so an object cut
// by the seam is seen whole once), and turning the saliency map into scored
// regions in the source image's pixels.

#include <vector>

#include <opencv2/core.hpp>

namespace bva {

struct SalientRegion {
  float score = 0;  // position-weighted mean saliency of the region's pixels
  cv::Rect2d box;   // source pixels; in a panorama x may run past the right edge
};

// The network input of an 8-bit BGR source: a panorama is resized to
// 2 th x th and extended on the right by trunc(2 th x marginRatio) rounded
// down to a multiple of `alignment` wrapped columns; another image is scaled
// down to the target's height (landscape) or width, or kept, with both sides
// rounded down to a multiple of `alignment`. 0, or kEmptyImage when nothing
// of that size is left.
int sizeSaliencyInput(const cv::Mat& source, cv::Size target, float marginRatio, int alignment, cv::Mat& out,
                      bool panorama);

// Regions of a saliency map (one-channel float, positive = salient) scoring
// at least `threshold`, ordered by contour length except that the better of
// the first two comes first. Only the source's size is read. The map is
// replaced by its closed 8-bit binary mask. 0, or kNoSalientRegion when no
// region is found.
int extractSalientRegions(const cv::Mat& source, float threshold, cv::Mat& saliency, bool panorama,
                          std::vector<SalientRegion>& out);

// The steps of extractSalientRegions.
// Thresholds the map at 0 and closes it (in place, 8-bit); `scoreMap` gets
// the float map before. The outer contours, longest first (equal lengths in
// the order found). kNoSalientRegion when there is none.
int salientContours(cv::Mat& saliency, bool panorama, cv::Mat& scoreMap, std::vector<std::vector<cv::Point>>& contours);
void contoursToRegions(const std::vector<std::vector<cv::Point>>& contours, const cv::Mat& mask,
                       const cv::Mat& scoreMap, cv::Size source, float threshold, bool panorama,
                       std::vector<SalientRegion>& out);
// Mean of the map over the mask's pixels in `rect`, rows outside the middle
// third weighted down.
float regionSaliencyScore(const cv::Mat& mask, const cv::Mat& scoreMap, const cv::Rect& rect, bool panorama);

}  // namespace bva
