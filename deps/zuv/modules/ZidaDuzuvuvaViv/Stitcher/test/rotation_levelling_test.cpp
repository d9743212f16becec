// Levelling and spreading of lens rotations.

#include "ZidaDuzuvuvaViv/Stitcher/RotationLevelling.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

namespace {

// Checks that levelling a set of rotation vectors turns their summed axis as intended, and that a
// relative rotation is spread evenly. This helper turns a rotation vector into a matrix and
// applies it to (-1, 0, 0); the levelling test sums these axes before the call and compares each
// one afterwards.
cv::Vec3d axisOf(const cv::Mat& v) {
  cv::Mat R;
  cv::Rodrigues(v, R);
  return cv::Vec3d(cv::Mat(R * (cv::Mat_<double>(3, 1) << -1, 0, 0)));
}

TEST(RotationLevelling, SummedAxisBecomesMinusX) {
  // Six slightly different rotations: each becomes R_i C, C the shortest
  // arc from (-1, 0, 0) to the sum of their axes.
  std::vector<cv::Mat> six, copy;
  for (int k = 0; k < 6; ++k) {
    six.push_back((cv::Mat_<double>(3, 1) << 0.01 * k, 0.05, 0.02 - 0.003 * k));
  }
  // Copying a cv::Mat shares its data, so without clone levelling one set could change the other.
  for (const cv::Mat& v : six) copy.push_back(v.clone());
  cv::Vec3d before(0, 0, 0);
  for (const cv::Mat& v : six) before += axisOf(v);
  kor::levelRotationVectors(six);
  kor::levelSixRotations(copy);
  for (size_t k = 0; k < six.size(); ++k) EXPECT_LT(cv::norm(six[k], copy[k]), 1e-9) << k;
  // R_i C (-1, 0, 0) = R_i (sum / |sum|).
  const cv::Vec3d unit = before / cv::norm(before);
  for (int k = 0; k < 6; ++k) {
    cv::Mat R0, R1;
    // The input vector is built again from its formula because six now holds the levelled values.
    const cv::Mat v0 = (cv::Mat_<double>(3, 1) << 0.01 * k, 0.05, 0.02 - 0.003 * k);
    cv::Rodrigues(v0, R0);
    cv::Rodrigues(six[k], R1);
    const cv::Vec3d want(cv::Mat(R0 * cv::Mat(unit)));
    EXPECT_LT(cv::norm(axisOf(six[k]) - want), 1e-9) << k;
  }
  std::vector<cv::Mat> five, kept;
  for (int k = 0; k < 5; ++k) {
    five.push_back(copy[k].clone());
    kept.push_back(copy[k].clone());
  }
  // Five vectors instead of six must come back untouched, hence the exact comparison with 0.
  kor::levelSixRotations(five);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(cv::norm(five[k], kept[k]), 0);
}

TEST(RotationLevelling, SpreadShareTheRelativeRotation) {
  cv::Mat Rz;
  const cv::Mat turn = (cv::Mat_<double>(3, 1) << 0, 0, 0.3);
  cv::Rodrigues(turn, Rz);
  const std::vector<cv::Mat> A = {cv::Mat::eye(3, 3, CV_64F), cv::Mat::eye(3, 3, CV_64F)};
  std::vector<cv::Mat> B = {Rz.clone(), cv::Mat::eye(3, 3, CV_64F)};
  kor::spreadRelativeRotation(A, B);
  // M = Rz(0.3): each B turns by Rz(0.15).
  cv::Mat v;
  cv::Rodrigues(B[1], v);
  EXPECT_NEAR(v.at<double>(2), 0.15, 1e-9);
  // B[0] starts at 0.3 about Z, and turns about one axis add up: 0.3 + 0.15 = 0.45.
  cv::Rodrigues(B[0], v);
  EXPECT_NEAR(v.at<double>(2), 0.45, 1e-9);
}

}  // namespace
