/*
 * Compares boxes on a panorama whose x wraps round, and measures the solid angle of one. Both
 * overlap measures work on copies that are first brought to the same side of the seam, so the
 * caller's boxes stay unchanged.
 */
#include "detection/panorama_boxes.h"

#include <algorithm>
#include <cmath>

namespace bva {

namespace {

// Moves the box further left by one width. At width 2000, centres 1950 and 30 differ by 1920, so b
// goes to 2030 and the distance becomes 80.
void alignAcrossSeam(cv::Rect2d& a, cv::Rect2d& b, int width) {
  const double d = (a.x + a.width / 2) - (b.x + b.width / 2);
  if (d > width / 2.0) {
    b.x += width;
  } else if (d < -width / 2.0) {
    a.x += width;
  }
}

// Negative when the intervals are apart, so callers check each sign: two negative factors would
// multiply to a positive area.
double overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

}  // namespace

double panoramaIoU(const cv::Rect2d& boxA, const cv::Rect2d& boxB, int panoramaWidth) {
  cv::Rect2d a = boxA, b = boxB;
  alignAcrossSeam(a, b, panoramaWidth);
  const double iw = overlap(a.x, a.x + a.width, b.x, b.x + b.width);
  if (iw <= 0) return 0;
  const double ih = overlap(a.y, a.y + a.height, b.y, b.y + b.height);
  if (ih <= 0) return 0;
  return iw * ih / (a.width * a.height + b.width * b.height - iw * ih);
}

double panoramaGIoU(const cv::Rect2d& boxA, const cv::Rect2d& boxB, int panoramaWidth) {
  cv::Rect2d a = boxA, b = boxB;
  alignAcrossSeam(a, b, panoramaWidth);
  const double iw = overlap(a.x, a.x + a.width, b.x, b.x + b.width);
  const double ih = overlap(a.y, a.y + a.height, b.y, b.y + b.height);
  const double intersection = iw <= 0 || ih <= 0 ? 0 : iw * ih;
  const double unionArea = a.width * a.height + b.width * b.height - intersection;
  double cw, ch;
  // A box without area would still stretch the enclosing box by its position, so the other box
  // alone serves.
  if (a.width <= 0 || a.height <= 0) {
    cw = b.width;
    ch = b.height;
  } else if (b.width <= 0 || b.height <= 0) {
    cw = a.width;
    ch = a.height;
  } else {
    cw = std::max(a.x + a.width, b.x + b.width) - std::min(a.x, b.x);
    ch = std::max(a.y + a.height, b.y + b.height) - std::min(a.y, b.y);
  }
  const double enclosing = cw * ch;
  return intersection / unionArea - (enclosing - unionArea) / enclosing;
}

double sphericalArea(const cv::Rect2d& box, int panoramaWidth, int panoramaHeight) {
  // Latitude of the top edge; row 0 is pi/2. The full panorama gives 2 pi x (1 + 1) = 4 pi.
  const double top = CV_PI / 2 - box.y * CV_PI / panoramaHeight;
  return box.width * 2 * CV_PI / panoramaWidth * (std::sin(top) - std::sin(top - box.height * CV_PI / panoramaHeight));
}

}  // namespace bva
