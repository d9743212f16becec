/*
 * Converts between 3D points and pixels by way of two angles, so the distance of an image point
 * from the centre follows the incidence angle and not its tangent. The distortion model takes
 * (theta, phi) and returns Cartesian plane coordinates, which means one call does both the polar
 * conversion and the radial mapping. Back-projection runs its numerical inverse and rebuilds the
 * ray from sines and cosines. The Jacobian methods chain the derivatives of these same stages.
 */
#pragma once

// Angle-based fisheye camera: a point's incidence angle theta and azimuth phi
// go through the distortion model (theta, phi) -> normalised image point,
// then the focal lengths and principal point map it to pixels. Parameters
// (fu, fv, cu, cv). project succeeds for z > 0 inside the image and always
// writes the keypoint; backProject always writes a unit ray and tells whether
// the keypoint was inside the image.

#include <cmath>

#include <Eigen/Core>

#include "ZidaDuzuvuvaViv/cameras/private/ProjectionBase.h"

namespace kor {
namespace cameras {
namespace fisheye {

template <class Distortion>
class PinholeProjection : public detail::ProjectionBase<PinholeProjection<Distortion>, Distortion> {
  using Base = detail::ProjectionBase<PinholeProjection<Distortion>, Distortion>;
  // Gives the base class access to the private updateDerived.
  friend Base;
  using Base::cu_, Base::cv_, Base::distortion_, Base::fu_, Base::fv_, Base::inverseFu_, Base::inverseFv_;

 public:
  PinholeProjection(double fu, double fv, double cu, double cv, int width, int height, const Distortion& distortion)
      : Base(fu, fv, cu, cv, width, height, distortion) {
    updateDerived();
  }
  PinholeProjection(const PinholeProjection&) = default;
  virtual ~PinholeProjection() = default;

  // With coefficients (1, 0, 0, 0), fu = 300 and cu = 320, the point (1, 0, 1) has theta = 0.7854
  // and phi = 0, so it lands at u = 320 + 235.6 = 555.6 and v = cv.
  bool project(const Eigen::Vector3d& p, Eigen::VectorXd& k) const {
    k.resize(2);
    Eigen::Vector2d a(std::atan2(std::hypot(p.x(), p.y()), p.z()), std::atan2(p.y(), p.x()));
    distortion_.distort(a);
    k << fu_ * a(0) + cu_, fv_ * a(1) + cv_;
    return this->keypointInImage(k) && p.z() > 0;
  }

  bool projectWithJacobian(const Eigen::Vector3d& p, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    k.resize(2);
    J.setZero(2, 3);
    const double x = p.x(), y = p.y(), z = p.z();
    const double rxy = std::hypot(x, y);
    const double rho2 = x * x + y * y + z * z;
    Eigen::Vector2d a(std::atan2(rxy, z), std::atan2(y, x));
    Eigen::Matrix<double, 2, 3> Ja;
    // Rows are the gradients of theta and phi by (x, y, z). At (3, 4, 0) they are (0, 0, -0.2) and
    // (-0.16, 0.12, 0); phi never depends on z.
    Ja << x * z / (rho2 * rxy), y * z / (rho2 * rxy), -rxy / rho2, -y / (rxy * rxy), x / (rxy * rxy), 0.0;
    Eigen::Matrix2d Jd;
    distortion_.distortWithJacobian(a, Jd);
    // J is computed whatever the returned flag says, so it is also filled for points outside the
    // image.
    J = Eigen::Vector2d(fu_, fv_).asDiagonal() * Jd * Ja;
    k << fu_ * a(0) + cu_, fv_ * a(1) + cv_;
    return this->keypointInImage(k) && z > 0;
  }

  bool backProject(const Eigen::VectorXd& k, Eigen::Vector3d& P) const {
    Eigen::Vector2d a((k(0) - cu_) / fu_, (k(1) - cv_) / fv_);
    // Turns a from plane coordinates into (theta, phi). Its convergence flag is not used; the
    // return value reflects the image bounds alone.
    distortion_.undistort(a);
    P << std::cos(a(1)) * std::sin(a(0)), std::sin(a(1)) * std::sin(a(0)), std::cos(a(0));
    return this->keypointInImage(k);
  }

  // Chains pixel to plane, plane to angles and angles to ray, written right to left in the product
  // for J.
  bool backProjectWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& P, Eigen::MatrixXd& J) const {
    P.resize(3);
    Eigen::Vector2d a((k(0) - cu_) / fu_, (k(1) - cv_) / fv_);
    Eigen::Matrix2d Ju;
    distortion_.undistortWithJacobian(a, Ju);
    const double ct = std::cos(a(0)), st = std::sin(a(0)), cp = std::cos(a(1)), sp = std::sin(a(1));
    P << cp * st, sp * st, ct;
    Eigen::Matrix<double, 3, 2> Jp;
    // The first column is the derivative of the unit ray by theta, the second by phi.
    Jp << cp * ct, -sp * st, sp * ct, cp * st, -st, 0.0;
    J = Jp * Ju * Eigen::Vector2d(inverseFu_, inverseFv_).asDiagonal();
    return this->keypointInImage(k);
  }

  bool backProjectHomogeneousWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& h, Eigen::MatrixXd& J) const {
    J.setZero(4, 2);
    h.resize(4);
    // A fourth component of 0 makes h a pure direction. It is constant, so the last row of J stays
    // zero.
    h(3) = 0.0;
    Eigen::VectorXd P;
    Eigen::MatrixXd J3;
    const bool ok = backProjectWithJacobian(k, P, J3);
    h.head<3>() = P;
    // Copied without looking at ok, because P and J3 are computed for keypoints outside the image
    // too.
    J.topRows(3) = J3;
    return ok;
  }

  // Columns follow the order fu, fv, cu, cv. The focal derivatives are the distorted plane
  // coordinates, rebuilt here from radius and phi; this needs a distortion model that offers
  // radius.
  void projectionParameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J) const {
    const double theta = std::atan2(std::hypot(p.x(), p.y()), p.z()), phi = std::atan2(p.y(), p.x());
    const double rr = distortion_.radius(theta);
    J.setZero(2, 4);
    J(0, 0) = rr * std::cos(phi);
    J(1, 1) = rr * std::sin(phi);
    J(0, 2) = 1.0;
    J(1, 3) = 1.0;
  }
  void distortionParameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J) const {
    const Eigen::Vector2d a(std::atan2(std::hypot(p.x(), p.y()), p.z()), std::atan2(p.y(), p.x()));
    distortion_.parameterJacobian(a, J);
    // The model differentiates plane coordinates, so each row is scaled by its focal length to
    // give pixels.
    J.row(0) *= fu_;
    J.row(1) *= fv_;
  }

  void getProjectionParameters(Eigen::MatrixXd& P) const {
    P.resize(4, 1);
    P << fu_, fv_, cu_, cv_;
  }
  // Expects contiguous values in the order fu, fv, cu, cv, and refreshes the inverse focal lengths
  // that the back-projection Jacobian uses.
  void setProjectionParameters(const Eigen::MatrixXd& P) {
    this->setFocalParameters(P.data());
    updateDerived();
  }
  void applyParameterStep(const double* d) {
    this->addFocalStep(d);
    updateDerived();
  }
  int projectionParameterCount() const { return 4; }

 private:
  void updateDerived() { this->updateInverseFocals(); }
};

}  // namespace fisheye
}  // namespace cameras
}  // namespace kor
