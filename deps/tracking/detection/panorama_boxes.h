#pragma once

// Boxes on an equirectangular panorama: x is cyclic with the panorama's
// width, so two boxes are compared after moving one by a whole width when
// their centres lie more than half a width apart.

#include <opencv2/core.hpp>

namespace bva {

// Intersection over union across the seam.
double panoramaIoU(const cv::Rect2d& a, const cv::Rect2d& b, int panoramaWidth);
// Generalized intersection over union across the seam: IoU minus the share
// of the enclosing box that neither covers.
double panoramaGIoU(const cv::Rect2d& a, const cv::Rect2d& b, int panoramaWidth);
// The solid angle (steradians) the box covers on the unit sphere.
double sphericalArea(const cv::Rect2d& box, int panoramaWidth, int panoramaHeight);

}  // namespace bva
