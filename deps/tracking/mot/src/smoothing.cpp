/*
 * Smooths directions with a Kalman filter, and rotation sequences by averaging neighbouring
 * quaternions. The filter's state is a rotation that carries the first measured direction to the
 * current estimate; update widens the uncertainty, then turns that rotation toward the
 * measurement. The quaternion part works on a whole sequence at once.
 */
#include "mot/smoothing.h"

#include <cmath>

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <opencv2/core.hpp>

namespace bva {

namespace {

// Rotation matrix for a rotation vector. A zero or NaN length yields the identity, which avoids
// dividing by it.
Eigen::Matrix3d exponential(const Eigen::Vector3d& delta) {
  const double angle = delta.norm();
  if (!(angle > 0)) return Eigen::Matrix3d::Identity();
  return Eigen::AngleAxisd(angle, delta / angle).toRotationMatrix();
}

// Angle and rotation vector of the shortest rotation from a to b (Eigen's
// angle 2 atan2(|v|, |w|), its axis turned with the sign of w).
Eigen::Vector3d shortestTurn(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double* angle) {
  const Eigen::AngleAxisd turn(Eigen::Quaterniond::FromTwoVectors(a, b));
  *angle = turn.angle();
  return turn.angle() > 0 ? Eigen::Vector3d(turn.angle() * turn.axis()) : Eigen::Vector3d::Zero();
}

}  // namespace

Track3DPositionSmoothEKF::Track3DPositionSmoothEKF() { setNoise(5.5, 40, 1); }

void Track3DPositionSmoothEKF::setNoise(double q, double r, double s) {
  processNoise = q * identity;
  measurementNoise = Eigen::Vector3d(r * s, r * s, r).asDiagonal();
}

Eigen::Vector3d Track3DPositionSmoothEKF::predict() {
  covariance += processNoise;
  return position();
}

Eigen::Vector3d Track3DPositionSmoothEKF::update(const Eigen::Vector3d& z) {
  predict();
  correct(z);
  return position();
}

Eigen::Vector3d Track3DPositionSmoothEKF::residual(const Eigen::Matrix3d& M, const Eigen::Vector3d& z) const {
  double angle;
  return shortestTurn(M * referenceDirection, z, &angle);
}

// The weight scales the measurement noise in correct: 1 at no deviation, about 0.18 at gateAngle
// and 0.02 at twice that. Small jitter is thus smoothed while a large move is followed quickly.
double Track3DPositionSmoothEKF::adaptWeight(const Eigen::Vector3d& z) {
  double theta;
  shortestTurn(position(), z, &theta);
  measurementWeight = std::pow(0.02, std::pow(theta / (2 * gateAngle), 1.2));
  return measurementWeight;
}

void Track3DPositionSmoothEKF::correct(const Eigen::Vector3d& z) {
  if (!initialized) {
    referenceDirection = z;
    rotation.setIdentity();
    initialized = true;
    return;
  }
  const Eigen::Vector3d r0 = residual(rotation, z);
  adaptWeight(z);
  // Numeric derivative with a step of 1e-7 about each axis. Subtracting the moved residual from r0
  // gives the change of the predicted direction, not that of the residual.
  for (int i = 0; i < 3; ++i) {
    const Eigen::Matrix3d Mi = exponential(1e-7 * Eigen::Vector3d::Unit(i)) * rotation;
    jacobian.col(i) = (r0 - residual(Mi, z)) * 1e7;
  }
  const Eigen::Matrix3d S = measurementWeight * measurementNoise + jacobian * covariance * jacobian.transpose();
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d inverseSigma = Eigen::Matrix3d::Zero();
  // The tiny addend keeps the division finite for a singular value of 0.
  for (int k = 0; k < 3; ++k) inverseSigma(k, k) = 1 / (svd.singularValues()[k] + 2.220446049250313e-16);
  const Eigen::Matrix3d inverse = svd.matrixV() * inverseSigma * svd.matrixU().transpose();
  gain = covariance * jacobian.transpose() * inverse;
  covariance = (identity - gain * jacobian) * covariance;
  const Eigen::Matrix3d E = exponential(gain * r0);
  // Applied from the left, as in the derivative above; the covariance is then turned by the same
  // E.
  rotation = E * rotation;
  covariance = E * covariance * E.transpose();
}

// q and -q are the same rotation, so a quaternion whose axis points against its predecessor's is
// negated: (0, 0, -0.6, -0.8) after (0, 0, 0.6, 0.8) becomes equal to it.
void alignQuaternionSigns(std::vector<QuaternionXYZW>& sequence) {
  auto axis = [](const QuaternionXYZW& q) -> Eigen::Vector3d {
    const double alpha = std::acos(std::max(-1.0, std::min(1.0, static_cast<double>(q[3]))));
    if (std::abs(2 * alpha) < 1e-6) return Eigen::Vector3d(1, 0, 0);
    return Eigen::Vector3d(q[0], q[1], q[2]) / std::sin(alpha);
  };
  for (size_t i = 0; i + 1 < sequence.size(); ++i) {
    const Eigen::Vector3d a = axis(sequence[i]), b = axis(sequence[i + 1]);
    if ((a + b).norm() < (a - b).norm()) {
      for (float& v : sequence[i + 1]) v = -v;
    }
  }
}

void SmoothTransformSequence(std::vector<QuaternionXYZW>& sequence, int radius) {
  alignQuaternionSigns(sequence);
  const std::vector<QuaternionXYZW> copy = sequence;
  const int n = static_cast<int>(sequence.size());
  for (int i = 0; i < n; ++i) {
    // The average is the main eigenvector of the mean of v * v^T, in which the sign of v cancels
    // out. cv::eigen sorts eigenvalues in descending order, so row 0 belongs to the largest. The
    // window shrinks at the ends of the sequence.
    cv::Matx44d M = cv::Matx44d::zeros();
    int count = 0;
    for (int j = std::max(0, i - radius); j <= std::min(n - 1, i + radius); ++j) {
      const cv::Vec4d v(copy[j][0], copy[j][1], copy[j][2], copy[j][3]);
      M += v * v.t();
      ++count;
    }
    M *= 1.0 / count;
    cv::Mat values, vectors;
    cv::eigen(cv::Mat(M), values, vectors);
    cv::Mat top = vectors.row(0) / cv::norm(vectors.row(0));
    for (int k = 0; k < 4; ++k) sequence[i][k] = static_cast<float>(top.at<double>(k));
  }
  // The sign of an eigenvector is arbitrary, so neighbours have to be aligned again.
  alignQuaternionSigns(sequence);
}

}  // namespace bva
