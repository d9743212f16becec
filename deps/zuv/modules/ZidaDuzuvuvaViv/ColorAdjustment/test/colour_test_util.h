#pragma once

// Direction images for the colour and seam tests.

#include <cmath>

#include <opencv2/core.hpp>

namespace colourtest {

// Directions of a W x H equirectangular grid, theta = i pi / (H - 1).
inline cv::Mat directions(int W, int H) {
  cv::Mat d(H, W, CV_32FC3);
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const double t = i * M_PI / (H - 1), p = 2 * M_PI - j * 2 * M_PI / W;
      d.at<cv::Vec3f>(i, j) = cv::Vec3f(static_cast<float>(std::cos(p) * std::sin(t)),
                                        static_cast<float>(std::sin(p) * std::sin(t)), static_cast<float>(std::cos(t)));
    }
  return d;
}

}  // namespace colourtest
