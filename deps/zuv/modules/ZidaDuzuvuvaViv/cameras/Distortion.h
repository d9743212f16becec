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

// What the models share: four coefficients exposed as a 4 x 1 parameter
// block, and the undistortion Jacobian as the inverse of the distortion's at
// the undistorted point. Model gives distort, distortWithJacobian and
// undistort.
template <class Model>
class FourCoefficientDistortion {
 public:
  // Undistorts p, then J = (d distort / d p)^-1 there; true always.
  bool undistortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& J) const;

  void getParameters(Eigen::MatrixXd& P) const;
  void setParameters(const Eigen::MatrixXd& P);
  void applyParameterStep(const double* step);
  int parameterCount() const { return 4; }
  Eigen::Vector2i parameterBlockShape() const { return {4, 1}; }

 protected:
  FourCoefficientDistortion(double k0, double k1, double k2, double k3) : k_{k0, k1, k2, k3} {}
  ~FourCoefficientDistortion() = default;

  double k_[4];
};

class RadialTangentialDistortion : public FourCoefficientDistortion<RadialTangentialDistortion> {
 public:
  RadialTangentialDistortion() : FourCoefficientDistortion(0.0, 0.0, 0.0, 0.0) {}
  RadialTangentialDistortion(double k1, double k2, double p1, double p2) : FourCoefficientDistortion(k1, k2, p1, p2) {}
  virtual ~RadialTangentialDistortion() = default;

  static RadialTangentialDistortion sample() { return {-0.2, 0.13, 0.0005, 0.0005}; }

  bool distort(Eigen::Vector2d& p) const;
  bool distortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& F) const;
  bool parameterJacobian(const Eigen::Vector2d& p, Eigen::MatrixXd& J) const;
  // Gauss-Newton from the distorted point, at most 5 iterations; true always.
  bool undistort(Eigen::Vector2d& p) const;
};

class PolynomialDistortion : public FourCoefficientDistortion<PolynomialDistortion> {
 public:
  PolynomialDistortion() : FourCoefficientDistortion(1.0, 0.0, 0.0, 0.0) {}
  PolynomialDistortion(double k1, double k2, double k3, double k4) : FourCoefficientDistortion(k1, k2, k3, k4) {}
  virtual ~PolynomialDistortion() = default;

  static PolynomialDistortion sample() { return {1.0, -0.001, 0.0005, 0.0005}; }
  void reset() {
    k_[0] = 1.0;
    k_[1] = k_[2] = k_[3] = 0.0;
  }

  // p = (theta, phi) on input, the image point on output.
  bool distort(Eigen::Vector2d& p) const;
  bool distortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& F) const;
  bool parameterJacobian(const Eigen::Vector2d& p, Eigen::MatrixXd& J) const;
  // Levenberg-Marquardt; true only when the solver stopped on the relative
  // error of consecutive iterates. The point holds the last estimate anyway.
  bool undistort(Eigen::Vector2d& p) const;

  double radius(double theta) const { return theta * (k_[0] + theta * (k_[1] + theta * (k_[2] + theta * k_[3]))); }
};

extern template class FourCoefficientDistortion<RadialTangentialDistortion>;
extern template class FourCoefficientDistortion<PolynomialDistortion>;

}  // namespace cameras
}  // namespace kor
