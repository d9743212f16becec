// Direction smoothing against the gyro code's twin filter, and the
// quaternion window mean against Eigen's eigen solver.

#include "mot/smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include "gyro_stabilization/sliding_window_filters.h"

namespace {

double AngleDeg(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  return std::acos(std::clamp(a.normalized().dot(b.normalized()), -1.0, 1.0)) * 180 / M_PI;
}

Eigen::Vector3d Turned(const Eigen::Vector3d& v, double degrees, const Eigen::Vector3d& axis) {
  return Eigen::AngleAxisd(degrees * M_PI / 180, axis.normalized()) * v;
}

TEST(DirectionFilter, FollowsTheTwinFilterOfTheGyroCode) {
  bva::Track3DPositionSmoothEKF filter;
  filter.setNoise(0.5, 40, 1);
  kor::SpherePositionEKFilter twin;
  std::mt19937 random(9);
  std::normal_distribution<double> jitter(0, 3);
  Eigen::Vector3d z = Eigen::Vector3d(1, 0.2, 0.1).normalized();
  for (int i = 0; i < 200; ++i) {
    // Slow drift with jitter, and a jump now and then.
    z = Turned(z, (i % 50 == 49 ? 60 : 0.5) + jitter(random), Eigen::Vector3d(0.1, 0.3, 1));
    Eigen::Vector3d out;
    twin.filter(out, z);
    ASSERT_LT((filter.update(z) - out).norm(), 1e-9) << "step " << i;
  }
}

TEST(DirectionFilter, SmoothsJitterAndFollowsJumps) {
  const Eigen::Vector3d x(1, 0, 0);
  bva::Track3DPositionSmoothEKF still;
  EXPECT_EQ(x, still.update(x));  // the first measurement, exactly
  for (int i = 0; i < 20; ++i) EXPECT_LT(AngleDeg(still.update(x), x), 1e-9);

  bva::Track3DPositionSmoothEKF jittery;
  jittery.update(x);
  double worst = 0;
  for (int i = 0; i < 100; ++i) worst = std::max(worst, AngleDeg(jittery.update(Turned(x, i % 2 ? 2 : -2, {0, 0, 1})), x));
  EXPECT_LT(worst, 1.0);

  bva::Track3DPositionSmoothEKF jumping;
  jumping.update(x);
  const Eigen::Vector3d y(0, 1, 0);
  EXPECT_NEAR(std::pow(0.02, std::pow(2.0, 1.2)), jumping.adaptWeight(y), 1e-12);
  EXPECT_NEAR(1.25e-4, jumping.measurementWeight, 1e-5);
  EXPECT_LT(AngleDeg(jumping.update(y), y), 10);  // most of the 90 degrees at once
}

bva::QuaternionXYZW Q(const Eigen::Quaterniond& q) {
  return {static_cast<float>(q.x()), static_cast<float>(q.y()), static_cast<float>(q.z()), static_cast<float>(q.w())};
}

// The eigenvector mean of the entries in [from, to].
Eigen::Vector4d EigenMean(const std::vector<bva::QuaternionXYZW>& s, int from, int to) {
  Eigen::Matrix4d M = Eigen::Matrix4d::Zero();
  for (int j = from; j <= to; ++j) {
    const Eigen::Vector4d v(s[j][0], s[j][1], s[j][2], s[j][3]);
    M += v * v.transpose();
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix4d> solver(M / (to - from + 1));
  return solver.eigenvectors().col(3).normalized();  // ascending eigenvalues: the last is the largest
}

TEST(TransformSmoothing, EachEntryIsTheWindowsEigenvectorMean) {
  std::mt19937 random(4);
  std::normal_distribution<double> wobble(0, 0.1);
  std::vector<bva::QuaternionXYZW> input;
  for (int i = 0; i < 40; ++i) {
    input.push_back(Q(Eigen::Quaterniond(Eigen::AngleAxisd(0.05 * i + wobble(random),
                                                           Eigen::Vector3d(0.2, wobble(random), 1).normalized()))));
  }
  std::vector<bva::QuaternionXYZW> aligned = input, smoothed = input;
  bva::alignQuaternionSigns(aligned);
  bva::SmoothTransformSequence(smoothed, 10);
  for (int i = 0; i < 40; ++i) {
    const Eigen::Vector4d want = EigenMean(aligned, std::max(0, i - 10), std::min(39, i + 10));
    const Eigen::Vector4d got(smoothed[i][0], smoothed[i][1], smoothed[i][2], smoothed[i][3]);
    EXPECT_LT(std::min((got - want).norm(), (got + want).norm()), 1e-5) << "entry " << i;
  }

  // Every second entry negated: the same result.
  std::vector<bva::QuaternionXYZW> flipped = input;
  for (size_t i = 1; i < flipped.size(); i += 2)
    for (float& v : flipped[i]) v = -v;
  bva::SmoothTransformSequence(flipped, 10);
  for (size_t i = 0; i < flipped.size(); ++i)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(smoothed[i][k], flipped[i][k], 1e-6);

  // Five entries with radius 10: every entry is the mean of all five.
  std::vector<bva::QuaternionXYZW> five(input.begin(), input.begin() + 5);
  bva::SmoothTransformSequence(five, 10);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(five[0][k], five[4][k], 1e-6);

  // A constant sequence stays.
  std::vector<bva::QuaternionXYZW> constant(7, input[3]);
  bva::SmoothTransformSequence(constant, 2);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::abs(input[3][k]), std::abs(constant[6][k]), 1e-6);
}

TEST(TransformSmoothing, AlignsNeighbouringAxes) {
  // The identity's axis counts as (1, 0, 0): a following turn about -x is negated.
  const auto turn = Q(Eigen::Quaterniond(Eigen::AngleAxisd(0.3, Eigen::Vector3d(-1, 0, 0))));
  std::vector<bva::QuaternionXYZW> s = {{0, 0, 0, 1}, turn};
  bva::alignQuaternionSigns(s);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(-turn[k], s[1][k]);
}

}  // namespace
