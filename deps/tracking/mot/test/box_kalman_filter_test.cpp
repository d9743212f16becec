// The box filter against OpenCV's Kalman filter, and its panorama wrap.

#include "mot/box_kalman_filter.h"

#include <gtest/gtest.h>

#include <random>

#include <opencv2/video/tracking.hpp>

namespace {

TEST(BoxKalmanFilter, EqualsOpenCvsKalmanFilterWithoutTheWrap) {
  const cv::Rect2d first(300, 200, 60, 40);
  bva::BoxKFTrackerPNM filter(first, 0);
  cv::KalmanFilter reference(7, 4, 0, CV_64F);
  cv::Mat F = cv::Mat::eye(7, 7, CV_64F);
  F.at<double>(0, 4) = F.at<double>(1, 5) = F.at<double>(2, 6) = 1;
  reference.transitionMatrix = F;
  reference.measurementMatrix = cv::Mat::eye(4, 7, CV_64F);
  reference.errorCovPost = cv::Mat::diag((cv::Mat_<double>(7, 1) << 10, 10, 10, 10, 1e4, 1e4, 1e4));
  reference.processNoiseCov = cv::Mat::diag((cv::Mat_<double>(7, 1) << 1, 1, 1, 1, 0.01, 0.01, 0.0001));
  reference.measurementNoiseCov = cv::Mat::diag((cv::Mat_<double>(4, 1) << 10, 10, 10, 10));
  reference.statePost = (cv::Mat_<double>(7, 1) << 330, 220, 2400, 1.5, 0, 0, 0);

  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-6, 6);
  cv::Rect2d box = first;
  for (int step = 0; step < 50; ++step) {
    box = cv::Rect2d(box.x + 4 + jitter(random), box.y + jitter(random), 60 + jitter(random), 40 + jitter(random));
    filter.predict();
    reference.predict();
    if (step % 5 == 4) continue;  // a frame without a detection
    filter.update(box);
    reference.correct((cv::Mat_<double>(4, 1) << box.x + box.width / 2, box.y + box.height / 2,
                       box.width * box.height, box.width / box.height));
    for (int i = 0; i < 7; ++i) {
      ASSERT_NEAR(reference.statePost.at<double>(i), filter.state()[i],
                  1e-9 * std::max(1.0, std::abs(filter.state()[i])))
          << "step " << step << " element " << i;
    }
  }
}

TEST(BoxKalmanFilter, StartsFromTheBoxAndWrapsAcrossTheSeam) {
  const bva::BoxKFTrackerPNM plain({0, 0, 40, 20}, 2000);
  EXPECT_EQ(800, plain.state()[2]);
  EXPECT_EQ(2, plain.state()[3]);
  const auto& x = plain.state();
  EXPECT_EQ(cv::Rect2d(0, 0, 40, 20), bva::BoxKFTrackerPNM::stateToBox(x[0], x[1], x[2], x[3]));

  bva::BoxKFTrackerPNM seam({1990, 100, 100, 50}, 2000);
  EXPECT_EQ(40, seam.state()[0]);  // 2040 wrapped
  // Prediction right after the start keeps the box.
  EXPECT_EQ(cv::Rect2d(-10, 100, 100, 50), seam.predict());

  // A measured centre at 5 against a prediction at 1995: the innovation is
  // +10 (-1990 would pull the centre back towards 1000).
  bva::BoxKFTrackerPNM left({1945, 100, 100, 50}, 2000);
  left.predict();
  left.update({-45, 100, 100, 50});
  EXPECT_GT(left.state()[4], 0);
  EXPECT_LT(left.state()[0], 10);  // past the seam, wrapped
  const double centre = left.state()[0];
  const cv::Rect2d next = left.predict();
  EXPECT_GT(next.x + next.width / 2, centre);  // moving on

  // Without the wrap the centre may leave [0, W).
  bva::BoxKFTrackerPNM open({1990, 100, 100, 50}, 0);
  EXPECT_EQ(2040, open.state()[0]);
}

TEST(BoxKalmanFilter, AreaVelocityCannotTakeTheAreaBelowZero) {
  // A box collapsing at once: the area's velocity outruns the area itself.
  bva::BoxKFTrackerPNM shrinking({0, 0, 100, 100}, 0);
  shrinking.predict();
  shrinking.update({50, 50, 1, 1});
  const double s = shrinking.state()[2], vs = shrinking.state()[6];
  ASSERT_LT(s + vs, 0);
  ASSERT_GT(s, 0);
  shrinking.predict();
  EXPECT_EQ(0, shrinking.state()[6]);
  EXPECT_EQ(s, shrinking.state()[2]);
}

}  // namespace
