#pragma once

// Building blocks of exposure fusion: per-pixel exposure weights, the
// self-guided smoothing filter and the tail stretch of a fused luminance.
//
//   cv::Mat w;
//   zuv::exposureWeightMap(bgr, w, 127.5f);        // CV_32F, one weight a pixel
//   float low, high;
//   zuv::tailBoundsLow50(fused, 0.001f, 0.001f, low, high);
//   zuv::kneeStretch(fused, 64, 192, low, high);   // [low, 64] -> [0, 64], [192, high] -> [192, 255]

#include <opencv2/core.hpp>

namespace zuv {

// weight = (max - min of the three channels) + 255 * 2.71828^(-(m - centre)^2 / 5202),
// m the integer mean of the channels. `weights` becomes CV_32F of the
// image's size. Three-channel 8-bit input; runs on the calling thread.
void exposureWeightMap(const cv::Mat& image, cv::Mat& weights, float centre);
// The same from the first three bytes of each four-byte pixel, on four threads.
void exposureWeightMapBgra(const cv::Mat& image, cv::Mat& weights, float centre);

// The guided filter of `input` steered by `guide` (box means of side
// 2 radius + 1, values scaled by 1/255, `eps` on that scale); CV_32F output
// on the 0..1 scale. Both images are taken by value: the caller's stay unchanged.
void guidedFilterNormalized(cv::Mat guide, cv::Mat input, int radius, double eps, cv::Mat& output);
// Edge-preserving smoothing of an 8-bit image with itself as guide, in place.
void selfGuidedFilter(cv::Mat& image, int radius, double eps);

// Dark and bright tails of a float image on a sample grid (every
// max(1, cols / 400)-th row and column): low is the sample a fraction
// `lowFraction` of the grid's size from the dark end among the samples
// below 0 (tailBounds) or below 50 (tailBoundsLow50), else 0; high likewise
// from the bright end among the samples above 255, else 255.
void tailBounds(const cv::Mat& image, float lowFraction, float highFraction, float& low, float& high);
void tailBoundsLow50(const cv::Mat& image, float lowFraction, float highFraction, float& low, float& high);

// In place: v < lowKnee maps [low, lowKnee] onto [0, lowKnee]; v > highKnee
// maps [highKnee, high] onto [highKnee, 255]; the rest stays.
void kneeStretch(cv::Mat& image, float lowKnee, float highKnee, float low, float high);

}  // namespace zuv
