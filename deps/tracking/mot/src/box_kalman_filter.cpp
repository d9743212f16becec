/*
 * Tracks a box by a linear Kalman filter on centre, area and aspect ratio. init sets the matrices
 * and must precede the rest, predict advances the state one frame, and update pulls it towards a
 * measured box; both return the state as a box.
 */
#include "mot/box_kalman_filter.h"

#include <cmath>

namespace bva {

BoxKFTrackerPNM::BoxKFTrackerPNM(const cv::Rect2d& box, int wrapWidth) { init(box, wrapWidth); }

double BoxKFTrackerPNM::wrap(double c) const {
  if (wrapWidth <= 0) return c;
  // floor, unlike truncation, also brings negative values into range: at width 2000, -10 becomes
  // 1990 and 2010 becomes 10.
  return c - static_cast<double>(static_cast<int64_t>(std::floor(c / wrapWidth))) * wrapWidth;
}

void BoxKFTrackerPNM::init(const cv::Rect2d& box, int width) {
  wrapWidth = width;
  F_ = cv::Matx<double, 7, 7>::eye();
  F_(0, 4) = F_(1, 5) = F_(2, 6) = 1;
  H_ = cv::Matx<double, 4, 7>::zeros();
  for (int i = 0; i < 4; ++i) H_(i, i) = 1;
  K_ = cv::Matx<double, 7, 4>::zeros();
  P_ = 10 * cv::Matx<double, 7, 7>::eye();
  Q_ = cv::Matx<double, 7, 7>::eye();
  Q_(6, 6) *= 0.01;
  for (int i = 4; i < 7; ++i) {
    // Velocities are not measured, so they start with variance 10000 and the first corrections can
    // move them far.
    P_(i, i) *= 1000;
    Q_(i, i) *= 0.01;
  }
  R_ = 10 * cv::Matx<double, 4, 4>::eye();
  x_ = State(wrap(box.x + box.width / 2), box.y + box.height / 2, box.width * box.height, box.width / box.height, 0, 0,
             0);
}

cv::Rect2d BoxKFTrackerPNM::stateToBox(double cx, double cy, double s, double r) {
  // s = w h and r = w / h, so s / r = h squared.
  const double h = std::sqrt(s / r), w = r * h;
  return cv::Rect2d(cx - w / 2, cy - h / 2, w, h);
}

cv::Rect2d BoxKFTrackerPNM::predict() {
  if (x_[6] + x_[2] < 0) x_[6] = 0;
  x_ = F_ * x_;
  x_[0] = wrap(x_[0]);
  P_ = F_ * P_ * F_.t() + Q_;
  return stateToBox(x_[0], x_[1], x_[2], x_[3]);
}

cv::Rect2d BoxKFTrackerPNM::update(const cv::Rect2d& box) {
  cv::Vec4d z(box.x + box.width / 2, box.y + box.height / 2, box.width * box.height, box.width / box.height);
  cv::Vec4d predicted = H_ * x_;
  if (wrapWidth > 0) {
    predicted[0] = wrap(predicted[0]);
    z[0] = wrap(z[0]);
  }
  const cv::Matx44d S = H_ * P_ * H_.t() + R_;
  cv::Matx44d inverse;
  // A singular S gives a zero gain, which leaves the state as predicted.
  if (cv::invert(S, inverse, cv::DECOMP_LU) == 0) inverse = cv::Matx44d::zeros();
  K_ = P_ * H_.t() * inverse;
  cv::Vec4d y = z - predicted;
  if (wrapWidth > 0) {
    // Predicted 1990 and measured 10 differ by -1980, which becomes +20.
    if (y[0] > wrapWidth / 2.0) y[0] -= wrapWidth;
    else if (y[0] < -wrapWidth / 2.0) y[0] += wrapWidth;
  }
  x_ += K_ * y;
  x_[0] = wrap(x_[0]);
  P_ = (cv::Matx<double, 7, 7>::eye() - K_ * H_) * P_;
  return stateToBox(x_[0], x_[1], x_[2], x_[3]);
}

}  // namespace bva
