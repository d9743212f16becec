#pragma once

// Stand-alone image operations beside the seam finder: fisheye disc <->
// polar strip conversions, disc and full masks, mask conversions, the extent
// of a run of positive values, a per-row run filter, and in-place 90-degree
// turns of panorama images.
//
// A disc image is C x C with its centre at ((C - 1)/2, (C - 1)/2). A polar
// image has radius down its rows (row i at i / (rows - 1) of the radius) and
// angle across its columns (column j at 2 pi - j 2 pi / columns). Panorama
// images are indexed by a direction image (three floats per pixel).
//
//   cv::Mat polar(256, 1024, CV_32F), back;
//   kor::discToPolarF32(disc, polar);
//   kor::polarToDiscF32(polar, back);  // 1024 x 1024 disc
//
// Every function runs on the caller's thread, keeps no state and reports no
// error of its own.

#include <opencv2/core.hpp>

namespace kor {

// Clears the 8-bit image, then sets to 255 every pixel (i, j), i, j < C and
// i < rows, within C/2 of the centre ((C - 1)/2, (C - 1)/2); C = columns.
void makeDiscMask(cv::Mat& mask);
void makeFullMask(cv::Mat& mask);
// out (CV_32F, the reference's size) = 1 where the 8-bit input is non-zero.
void maskToFloat(const cv::Mat& reference, cv::Mat& out, const cv::Mat& mask);
// 255 where the float value, widened to double, exceeds 0.2.
cv::Mat alphaToMaskSerial(const cv::Mat& alpha);

// (x, 0, width, rows) of the run of positive values in row 0 of a float
// image; a run through both ends wraps past the right edge (x + width > C).
// No positive value: x = -1, width 0. All positive: (0, 0, C, rows).
cv::Rect positiveRunExtent(const cv::Mat& values);

// Keeps one run of non-zero pixels per row of an 8-bit image, scanning from
// the initial `start`; `start` moves to the column before each row's run and
// carries into the next row, whose columns before it are cleared. The last
// column is left as it is.
void keepFirstRunPerRow(cv::Mat& mask, int& start);

// Disc (C x C) -> polar positions for a P x Q polar image (pixels within
// (C - 1)/2 of the centre; the others (0, 0)).
void makeDiscToPolarMap(cv::Mat& map, int polarWidth, int polarHeight);
// Polar (the map's size) -> positions in a discWidth x discHeight disc.
void makePolarToDiscMap(cv::Mat& map, int discWidth, int discHeight);

// Polar -> disc of C = polar columns, clamped bilinear samples.
void polarToDiscF32x2(const cv::Mat& polar, cv::Mat& disc);
void polarToDiscF32(const cv::Mat& polar, cv::Mat& disc);
// Disc -> the polar image's own size (it must be allocated).
void discToPolarF32(const cv::Mat& disc, cv::Mat& polar);
void discToPolarU8Max(const cv::Mat& disc, cv::Mat& polar);

// Panorama position of pixel `point` after turning its direction by R
// (9 row-major floats): column over width, row over height - 1.
cv::Point2f rotatedPosition(cv::Point2f point, const float* R, const cv::Mat& directions, int width, int height);

// Turn a panorama image in place by +90 degrees about Y.
void rotateImage90F32(cv::Mat& image, const cv::Mat& directions);
void rotateImage90U8Max(cv::Mat& image, const cv::Mat& directions);
void rotateImage90F32x2(cv::Mat& image, const cv::Mat& directions);

}  // namespace kor
