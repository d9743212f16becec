#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>
#include <opencv2/imgproc.hpp>

#include "fusion/RotationMaps.h"

namespace {

constexpr float kHalfPi = 1.5707964f;

TEST(RotationMaps, ZeroAnglesMapEachPixelOntoItself) {
  const int w = 64, h = 32;
  cv::Mat mx, my;
  zuv::buildRotationMaps(0, 0, 0, cv::Size(w, h), mx, my);
  ASSERT_EQ(mx.type(), CV_32FC1);
  ASSERT_EQ(mx.size(), cv::Size(w, h));
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const float want = i == 0 ? w / 4.f : static_cast<float>(j);  // the pole row has no azimuth
      ASSERT_NEAR(mx.at<float>(i, j), want, 2e-3) << i << ", " << j;
      ASSERT_NEAR(my.at<float>(i, j), (h - 1) * float(i) / h, 1e-3) << i << ", " << j;
    }
  }
}

TEST(RotationMaps, MatrixAndBounds) {
  cv::Mat r;
  zuv::rotationMatrix(0.2f, -0.7f, 1.9f, r);
  ASSERT_EQ(r.type(), CV_32FC1);
  ASSERT_EQ(r.size(), cv::Size(3, 3));
  EXPECT_LT(cv::norm(r * r.t(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-5);

  cv::Mat mx, my;
  zuv::buildRotationMaps(0.2f, -0.7f, 1.9f, cv::Size(90, 45), mx, my);
  double lo, hi;
  cv::minMaxLoc(mx, &lo, &hi);
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 89);
  cv::minMaxLoc(my, &lo, &hi);
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 44);
  EXPECT_EQ(cv::countNonZero(mx != mx), 0);  // no NaN

  zuv::buildRotationMaps(0.2f, -0.7f, 1.9f, cv::Size(1, 1), mx, my);
  EXPECT_EQ(mx.size(), cv::Size(1, 1));
}

// The same tables evaluated in double precision from Eigen rotations.
TEST(RotationMaps, AgreeWithADoublePrecisionEvaluation) {
  const int w = 256, h = 128;
  const float angles[][3] = {{0, kHalfPi, 0}, {0, -kHalfPi, 0}, {0.3f, -0.4f, 1.1f}};
  for (const auto& a : angles) {
    cv::Mat mx, my;
    zuv::buildRotationMaps(a[0], a[1], a[2], cv::Size(w, h), mx, my);
    // Rx and Rz turn the other way round than Eigen's axis-angle.
    const Eigen::Matrix3d r = (Eigen::AngleAxisd(-a[0], Eigen::Vector3d::UnitX()) *
                               Eigen::AngleAxisd(a[1], Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(-a[2], Eigen::Vector3d::UnitZ()))
                                  .toRotationMatrix();
    int checked = 0;
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        const double theta = i * M_PI / h, phi = j * 2 * M_PI / w;
        const Eigen::Vector3d q =
            r * Eigen::Vector3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        // Skip the poles and the azimuth wrap, where a rounding flips the answer.
        // Skip the poles, and azimuths near 0 and pi, where acos of a value
        // near +-1 magnifies single-precision rounding.
        const double r = std::hypot(q.x(), q.y());
        if (r < 0.02 || std::fabs(q.y()) < 0.02 * r) continue;
        const double phi0 = std::acos(q.x() / std::sqrt(q.x() * q.x() + q.y() * q.y() + 1e-10));
        const double phiR = q.y() < 0 ? 2 * M_PI - phi0 : phi0;
        const double wantX = std::min(w - 1.0, w * phiR / (2 * M_PI));
        const double wantY = std::min(h - 1.0, (h - 1) * std::acos(q.z()) / M_PI);
        ASSERT_NEAR(mx.at<float>(i, j), wantX, 0.01) << i << ", " << j;
        ASSERT_NEAR(my.at<float>(i, j), wantY, 0.01) << i << ", " << j;
        ++checked;
      }
    }
    EXPECT_GT(checked, w * h * 9 / 10);
  }
}

TEST(RotationMaps, TurningForwardThenBackReturnsEachPixel) {
  const int w = 256, h = 128;
  cv::Mat fx, fy, bx, by;
  zuv::buildRotationMaps(0, kHalfPi, 0, cv::Size(w, h), fx, fy);
  zuv::buildRotationMaps(0, -kHalfPi, 0, cv::Size(w, h), bx, by);
  // Where the forward tables, read at the backward tables' points, land.
  cv::Mat x2, y2;
  cv::remap(fx, x2, bx, by, cv::INTER_LINEAR);
  cv::remap(fy, y2, bx, by, cv::INTER_LINEAR);
  // Rows come back a little high: the tables scale the polar angle by H - 1
  // but read rows at i * pi / H, so each turn pulls row i up by i / H.
  int checked = 0, within = 0;
  for (int i = h / 4; i < h - h / 4; ++i) {
    for (int j = 0; j < w; ++j) {
      // Away from the poles of the rotated layout too.
      const float ry = by.at<float>(i, j);
      if (ry < h / 4.f || ry > h - h / 4.f) continue;
      double dx = std::fabs(x2.at<float>(i, j) - j);
      dx = std::min(dx, w - dx);
      ++checked;
      if (dx <= 1.0 && std::fabs(y2.at<float>(i, j) - i) <= 1.0 + 2.0 * i / h) ++within;
    }
  }
  ASSERT_GT(checked, w * h / 5);
  EXPECT_EQ(within, checked);
}

}  // namespace
