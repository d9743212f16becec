#pragma once

// Pixels of a marker view (a small rectilinear view rendered from a fisheye
// lens with FisheyeLens::getSideViewMap) back to pixels of the lens image:
// the inverse of the view map, point by point.

#include <vector>

#include <opencv2/core.hpp>

#include "ZidaDuzuvuvaViv/geometry/FisheyeLens.h"

namespace kor {

// `out` gets one lens pixel per view point, in order. The view is width x
// height pixels with view angle `viewAngle` (focal width * 90 / viewAngle),
// turned by `viewRotation` (3 x 3 float) after the lens rotation and the
// extra turn `extraZ` (degrees) about Z.
void planeToFisheye(std::vector<cv::Point2f>& out, const std::vector<cv::Point2f>& viewPoints,
                    const FisheyeLens& lens, const LensAngles& lensRotation, const cv::Mat& viewRotation, int width,
                    int height, float viewAngle, float extraZ);

// One view point through the conversion matrix M (row-major 3 x 3).
cv::Point2f planeToFisheyePoint(const cv::Point2f& viewPoint, const float M[9], int width, int height,
                                float viewAngle, float fov, float cx, float cy, float radius, int lensType);

}  // namespace kor
