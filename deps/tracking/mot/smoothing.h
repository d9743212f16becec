#pragma once

// Smoothing of directions on the sphere: a per-frame filter of a tracked
// subject's viewing direction, and the windowed average of a whole sequence
// of view rotations.

#include <array>
#include <vector>

#include <Eigen/Core>

namespace bva {

// An error-state Kalman filter whose state is a rotation of the first
// measured direction. Jitter is smoothed strongly; a jump far from the
// estimate is followed almost at once, as the measurement noise shrinks
// with the jump's angle.
class Track3DPositionSmoothEKF {
 public:
  Track3DPositionSmoothEKF();

  // Q = q I, R = diag(r s, r s, r).
  void setNoise(double q, double r, double s);
  // Random walk: P += Q. Returns the position.
  Eigen::Vector3d predict();
  // predict, then correct with z; the first call takes z as it is.
  Eigen::Vector3d update(const Eigen::Vector3d& z);
  void correct(const Eigen::Vector3d& z);
  Eigen::Vector3d position() const { return rotation * referenceDirection; }
  // The rotation vector taking M's direction onto z (zero when they agree).
  Eigen::Vector3d residual(const Eigen::Matrix3d& M, const Eigen::Vector3d& z) const;
  // 0.02 ^ ((angle to z / (2 gate))^1.2).
  double adaptWeight(const Eigen::Vector3d& z);

  bool initialized = false;
  double gateAngle = 0.392699081625;
  double measurementWeight = 1.0;
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d covariance = 10 * Eigen::Matrix3d::Identity();
  Eigen::Matrix3d jacobian = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d processNoise;
  Eigen::Matrix3d measurementNoise;
  Eigen::Matrix3d gain = Eigen::Matrix3d::Zero();
  Eigen::Vector3d referenceDirection = Eigen::Vector3d::Zero();
};

// A unit quaternion x, y, z, w.
using QuaternionXYZW = std::array<float, 4>;

// Each entry becomes the eigenvector mean of its neighbours within
// `radius` (signs do not matter); neighbouring rotation axes are kept on
// one side before and after.
void SmoothTransformSequence(std::vector<QuaternionXYZW>& sequence, int radius);
// Negates an entry whose rotation axis points away from its predecessor's.
void alignQuaternionSigns(std::vector<QuaternionXYZW>& sequence);

}  // namespace bva
