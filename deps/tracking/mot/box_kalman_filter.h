#pragma once

// Constant-velocity Kalman filter of a panorama box: centre, area and
// aspect ratio with their changes per frame (the ratio held constant). The
// centre's x wraps with the panorama's width and its innovation is taken
// the short way round; a width of 0 or less switches the wrap off.

#include <opencv2/core.hpp>

namespace bva {

class BoxKFTrackerPNM {
 public:
  using State = cv::Vec<double, 7>;  // cx, cy, s, r, vcx, vcy, vs

  BoxKFTrackerPNM(const cv::Rect2d& box, int wrapWidth);

  // Restarts from `box`.
  void init(const cv::Rect2d& box, int wrapWidth);
  // One frame ahead; an area velocity that would take the area below 0 is
  // dropped first.
  cv::Rect2d predict();
  // Corrects with a measured box.
  cv::Rect2d update(const cv::Rect2d& box);
  const State& state() const { return x_; }
  static cv::Rect2d stateToBox(double cx, double cy, double s, double r);

  int32_t wrapWidth = 0;

 private:
  double wrap(double c) const;

  State x_;
  cv::Matx<double, 7, 7> F_;
  cv::Matx<double, 4, 7> H_;
  cv::Matx<double, 7, 4> K_;
  cv::Matx<double, 7, 7> P_;
  cv::Matx<double, 7, 7> Q_;
  cv::Matx<double, 4, 4> R_;
};

}  // namespace bva
