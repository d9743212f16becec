#pragma once

// FHOG features of a colour patch: per square cell, 18 contrast-sensitive
// and 9 contrast-insensitive orientation channels and 4 gradient-energy
// channels, each block-normalised and truncated (Felzenszwalb et al.).

#include <opencv2/core.hpp>

namespace bva {

// Both take an 8-bit BGR image and fill `output` with a (rows / cellSize) x
// (cols / cellSize) CV_32F map. An image under two cells on a side has no
// block to normalise with and gives an empty map. `orientations` is 9.
//
// 28 channels: channel 0 is zero (left for the caller's intensity), then the
// 18 sensitive and 9 insensitive orientation channels.
void fhogMap28(cv::Mat& output, const cv::Mat& image, int cellSize, int orientations, float truncation);
// 31 channels: the 18 sensitive, 9 insensitive and 4 energy channels.
void fhogMap31(cv::Mat& output, const cv::Mat& image, int cellSize, int orientations, float truncation);

}  // namespace bva
