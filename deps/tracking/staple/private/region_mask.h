#pragma once

#include <opencv2/core.hpp>

#include <algorithm>

namespace bva {

// An `area`-sized 8-bit mask of `border`, with `inside` on the rectangle
// that leaves a margin of (pad.x, pad.y) on each side; each margin is at
// least 1 pixel. The models' foreground regions and background rings.
inline cv::Mat regionMask(cv::Size area, cv::Point pad, uchar inside, uchar border) {
  pad.x = std::max(pad.x, 1);
  pad.y = std::max(pad.y, 1);
  cv::Mat mask(area, CV_8U, cv::Scalar(border));
  const cv::Rect inner = cv::Rect(pad.x, pad.y, area.width - 2 * pad.x, area.height - 2 * pad.y) &
                         cv::Rect(0, 0, area.width, area.height);
  if (!inner.empty()) mask(inner).setTo(inside);
  return mask;
}

}  // namespace bva
