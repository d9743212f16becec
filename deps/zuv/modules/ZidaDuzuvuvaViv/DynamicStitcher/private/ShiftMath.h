#pragma once

// Small helpers shared by the stitcher's steps.

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

namespace kor {
namespace stitch {

inline float length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// Cosine of the angle between two shifts; `fallback` when a length is not
// above `minLength`.
inline float cosine(float ax, float ay, float bx, float by, float fallback, float minLength = 1e-8f) {
  const float la = length(ax, ay), lb = length(bx, by);
  if (!(la > minLength) || !(lb > minLength)) return fallback;
  return (ax * bx + ay * by) / (la * lb);
}

// Nearest integer, halves to even.
inline int roundEven(float v) { return int(std::nearbyint(v)); }

// The part of `area` whose image under the rounded shift lies inside the
// w x h belt.
inline cv::Rect keepInsideAfterShift(const cv::Rect& area, float dx, float dy, int w, int h) {
  const int rx = roundEven(dx), ry = roundEven(dy);
  const cv::Rect moved = (area + cv::Point(rx, ry)) & cv::Rect(0, 0, w, h);
  if (moved.width < area.width || moved.height < area.height) return moved - cv::Point(rx, ry);
  return area;
}

// Widens every narrowed score matrix back to its whole parent.
inline void restoreFullSize(std::vector<cv::Mat>& results) {
  for (cv::Mat& m : results) {
    cv::Size whole;
    cv::Point ofs;
    m.locateROI(whole, ofs);
    m.adjustROI(ofs.y, whole.height - m.rows - ofs.y, ofs.x, whole.width - m.cols - ofs.x);
  }
}

// Descending order of a candidate's quality.
template <typename C>
bool byQuality(const C& a, const C& b) {
  return a.quality > b.quality;
}

}  // namespace stitch
}  // namespace kor
