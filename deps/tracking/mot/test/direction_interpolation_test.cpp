// Interpolated directions lie on the great circle, and match the gyro
// code's own interpolation.

#include "mot/direction_interpolation.h"

#include <gtest/gtest.h>

#include <random>

#include <Eigen/Geometry>

#include "gyro_stabilization/rotation_math.h"

namespace {

TEST(SlerpDirection, LiesOnTheGreatCircleAtTheFractionsAngle) {
  std::mt19937 random(3);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> fraction(0, 1);
  for (int i = 0; i < 200; ++i) {
    const Eigen::Vector3d a = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
    const Eigen::Vector3d b = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
    const double angle = std::acos(std::clamp(a.dot(b), -1.0, 1.0));
    // Off the linear blend, and away from the antipode, where the dot
    // product's single rounding moves the angle by more than 1e-6.
    if (angle < 0.05 || angle > 2.5) continue;
    const double t = fraction(random);
    const Eigen::Vector3d want = Eigen::AngleAxisd(t * angle, a.cross(b).normalized()) * a;
    const Eigen::Vector3d got = bva::slerpDirection(a, b, t);
    EXPECT_LT((got - want).norm(), 1e-6) << "angle " << angle << " t " << t;
    // The gyro code's interpolation, to single rounding.
    EXPECT_LT((got - kor::slerpDirection(a, b, t)).norm(), 1e-6);
  }
}

TEST(SlerpDirection, EndPointsEqualDirectionsAndExtrapolation) {
  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0);
  const Eigen::Vector3d half = bva::slerpDirection(x, y, 0.5);
  EXPECT_NEAR(0.7071068, half.x(), 1e-6);
  EXPECT_NEAR(0.7071068, half.y(), 1e-6);
  EXPECT_EQ(0, half.z());
  EXPECT_LT((bva::slerpDirection(x, y, 0) - x).norm(), 1e-7);
  EXPECT_LT((bva::slerpDirection(x, y, 1) - y).norm(), 1e-7);
  for (double t : {0.0, 0.3, 1.0, 2.0}) EXPECT_EQ(x, bva::slerpDirection(x, x, t));
  // Past the end: on along the circle (90 degrees on from y is -x).
  EXPECT_LT((bva::slerpDirection(x, y, 2) - Eigen::Vector3d(-1, 0, 0)).norm(), 1e-6);
  // Nearly equal directions blend linearly: the result is not renormalised.
  const Eigen::Vector3d near = Eigen::AngleAxisd(0.02, Eigen::Vector3d::UnitZ()) * x;
  EXPECT_LT(bva::slerpDirection(x, near, 0.5).norm(), 1 - 1e-5);
}

}  // namespace
