#pragma once

// Resampling of 8-bit camera images through a Steadix map of normalised
// fisheye positions (two floats u, v, or three with a weight).

#include <opencv2/core.hpp>

namespace steadix {

// Bilinear colour of an 8-bit 3- or 4-channel image at (x, y) pixels; the
// 2x2 neighbourhood must lie inside the image.
cv::Vec3b sampleBilinearC3(const uint8_t* first, float x, float y, size_t stepBytes);
cv::Vec4b sampleBilinearC4(const uint8_t* first, float x, float y, size_t stepBytes);

// source 8UC3 / 8UC4, map 32FC2 / 32FC3 (at least 2 x 2). Destination:
//   3 ch + 3 floats, 4 ch + 3 floats -> 8UC4, alpha = weight * 255
//   4 ch + 2 floats                  -> 8UC4, alpha 255
//   3 ch + 2 floats                  -> 8UC3
// An empty destination is created with the map's size; a non-empty one keeps
// its size (the map stretches over it) and must have that type. Other
// layouts throw cv::Exception -15 ("Not supported channel"); nothing is written.
void remap(const cv::Mat& source, cv::Mat& destination, const cv::Mat& map);

}  // namespace steadix
