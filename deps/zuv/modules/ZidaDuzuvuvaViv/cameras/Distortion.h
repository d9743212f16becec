#pragma once

// Lens distortion models of the camera geometries.
//   RadialTangentialDistortion: on the normalised image plane, (x, y) ->
//     distorted (x, y); coefficients k1, k2 (r^2, r^4), p1, p2 (tangential).
//   PolynomialDistortion: (theta, phi) -> (r cos phi, r sin phi) with
//     r = k1 theta + k2 theta^2 + k3 theta^3 + k4 theta^4.
// Each gives the Jacobians with respect to the point and the coefficients,
// inverts itself numerically and exposes its coefficients as a 4 x 1 block.

#include <Eigen/Core>

namespace kor {
namespace cameras {

class RadialTangentialDistortion {
 public:
  RadialTangentialDistortion() = default;
  RadialTangentialDistortion(double k1, double k2, double p1, double p2) : k1_(k1), k2_(k2), p1_(p1), p2_(p2) {}
  virtual ~RadialTangentialDistortion() = default;

  static RadialTangentialDistortion sample() { return {-0.2, 0.13, 0.0005, 0.0005}; }

  bool distort(Eigen::Vector2d& p) const;
  bool distortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& F) const;
  bool parameterJacobian(const Eigen::Vector2d& p, Eigen::MatrixXd& J) const;
  // Gauss-Newton from the distorted point, at most 5 iterations; true always.
  bool undistort(Eigen::Vector2d& p) const;
  bool undistortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& J) const;

  void getParameters(Eigen::MatrixXd& P) const;
  void setParameters(const Eigen::MatrixXd& P);
  void applyParameterStep(const double* step);
  int parameterCount() const { return 4; }
  Eigen::Vector2i parameterBlockShape() const { return {4, 1}; }

 private:
  double k1_ = 0.0, k2_ = 0.0, p1_ = 0.0, p2_ = 0.0;
};

class PolynomialDistortion {
 public:
  PolynomialDistortion() = default;
  PolynomialDistortion(double k1, double k2, double k3, double k4) : k1_(k1), k2_(k2), k3_(k3), k4_(k4) {}
  virtual ~PolynomialDistortion() = default;

  static PolynomialDistortion sample() { return {1.0, -0.001, 0.0005, 0.0005}; }
  void reset() { k1_ = 1.0, k2_ = k3_ = k4_ = 0.0; }

  // p = (theta, phi) on input, the image point on output.
  bool distort(Eigen::Vector2d& p) const;
  bool distortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& F) const;
  bool parameterJacobian(const Eigen::Vector2d& p, Eigen::MatrixXd& J) const;
  // Levenberg-Marquardt; true only when the solver stopped on the relative
  // error of consecutive iterates. The point holds the last estimate anyway.
  bool undistort(Eigen::Vector2d& p) const;
  bool undistortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& J) const;

  void getParameters(Eigen::MatrixXd& P) const;
  void setParameters(const Eigen::MatrixXd& P);
  void applyParameterStep(const double* step);
  int parameterCount() const { return 4; }
  Eigen::Vector2i parameterBlockShape() const { return {4, 1}; }

  double radius(double theta) const { return theta * (k1_ + theta * (k2_ + theta * (k3_ + theta * k4_))); }

 private:
  double k1_ = 1.0, k2_ = 0.0, k3_ = 0.0, k4_ = 0.0;
};

}  // namespace cameras
}  // namespace kor
