/*
 * Maps points to pixels and back for wide-angle lenses, including rays that point behind the image
 * plane. Forward calls test visibility, divide by z + xi * norm, distort and scale; backward calls
 * undo this in reverse order and recover the ray's z from the radius on the normalised plane. Both
 * directions rely on limits derived from xi, so each way of changing the parameters ends in
 * updateDerived. The Jacobian methods follow the same steps and apply the chain rule.
 */
#pragma once

// Unified omnidirectional camera: a point is projected onto the unit sphere,
// then from a centre xi above it onto the normalised plane, distorted and
// mapped to pixels. Parameters (xi, fu, fv, cu, cv); the image size is not a
// parameter.

#include <cmath>
#include <cstdlib>

#include <Eigen/Core>

#include "ZidaDuzuvuvaViv/cameras/private/ProjectionBase.h"

namespace kor {
namespace cameras {

template <class Distortion>
class OmniProjection : public detail::ProjectionBase<OmniProjection<Distortion>, Distortion> {
  using Base = detail::ProjectionBase<OmniProjection<Distortion>, Distortion>;
  // Opens the private section, which holds updateDerived, to the base class.
  friend Base;
  using Base::cu_, Base::cv_, Base::distortion_, Base::fu_, Base::fv_, Base::height_, Base::inverseFu_,
      Base::inverseFv_, Base::width_;

 public:
  OmniProjection(double xi, double fu, double fv, double cu, double cv, int width, int height,
                 const Distortion& distortion)
      : Base(fu, fv, cu, cv, width, height, distortion), xi_(xi) {
    updateDerived();
  }
  OmniProjection(const OmniProjection&) = default;
  virtual ~OmniProjection() = default;

  // Random points use the C runtime's generator.
  virtual Eigen::VectorXd randomKeypoint() const;
  // Depth is the distance from the camera centre, not z. A negative depth asks for a random one
  // between 0 and 100.
  virtual Eigen::Vector3d randomVisiblePoint(double depth) const;

  bool project(const Eigen::Vector3d& p, Eigen::VectorXd& k) const {
    k.resize(2);
    const double n = p.norm();
    // Rejects points the model cannot image before dividing. With xi = 2 the factor is 0.5, so z /
    // n = -0.4 passes and -0.5 does not. Written as a negated comparison, it also catches NaN and
    // the zero vector. On this path k has its size but no values.
    if (!(p.z() > -(visibilityFactor_ * n))) return false;
    const double s = 1.0 / (p.z() + xi_ * n);
    Eigen::Vector2d m(p.x() * s, p.y() * s);
    distortion_.distort(m);
    k << fu_ * m(0) + cu_, fv_ * m(1) + cv_;
    return this->keypointInImage(k);
  }

  // Same path as project, with J as the product of focal scaling, distortion Jacobian and Jm, the
  // derivative of the undistorted plane point. J stays zero for an invisible point but is filled
  // for one that merely falls outside the image.
  bool projectWithJacobian(const Eigen::Vector3d& p, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    k.resize(2);
    J.setZero(2, 3);
    const double x = p.x(), y = p.y(), z = p.z();
    const double n = p.norm();
    if (!(z > -(visibilityFactor_ * n))) return false;
    const double s = 1.0 / (z + xi_ * n);
    Eigen::Vector2d m(x * s, y * s);
    const double a = s * s / n;
    Eigen::Matrix<double, 2, 3> Jm;
    Jm << a * (xi_ * (y * y + z * z) + n * z), -a * xi_ * x * y, -a * x * (n + xi_ * z), -a * xi_ * x * y,
        a * (xi_ * (x * x + z * z) + n * z), -a * y * (n + xi_ * z);
    Eigen::Matrix2d Jd;
    // distortWithJacobian replaces m with the distorted point, which the pixel formula below
    // needs.
    distortion_.distortWithJacobian(m, Jd);
    J = Eigen::Vector2d(fu_, fv_).asDiagonal() * Jd * Jm;
    k << fu_ * m(0) + cu_, fv_ * m(1) + cv_;
    return this->keypointInImage(k);
  }

  // The ray is scaled so that x and y equal the undistorted plane point, hence it is not a unit
  // vector. For xi = 1 and rho2 = 1, z is 1 - 2 / (1 + 1) = 0, a ray at right angles to the axis.
  // True does not mean that k was inside the image.
  bool backProject(const Eigen::VectorXd& k, Eigen::Vector3d& P) const {
    Eigen::Vector2d m((k(0) - cu_) * inverseFu_, (k(1) - cv_) * inverseFv_);
    distortion_.undistort(m);
    P.x() = m(0);
    P.y() = m(1);
    const double rho2 = m.squaredNorm();
    // For xi > 1 the square root below is real only up to this radius. x and y are already written
    // on failure, z is not.
    if (xi_ > 1.0 && !(rho2 <= rhoLimitSquared_)) return false;
    P.z() = 1.0 - (rho2 + 1.0) * xi_ / (std::sqrt((1.0 - xi_ * xi_) * rho2 + 1.0) + xi_);
    return true;
  }

  bool backProjectWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& P, Eigen::MatrixXd& J) const {
    P.resize(3);
    J.resize(3, 2);
    Eigen::Vector2d m((k(0) - cu_) * inverseFu_, (k(1) - cv_) * inverseFv_);
    Eigen::Matrix2d Ju;
    distortion_.undistortWithJacobian(m, Ju);
    P(0) = m(0);
    P(1) = m(1);
    const double rho2 = m.squaredNorm();
    if (xi_ > 1.0 && !(rho2 <= rhoLimitSquared_)) return false;
    const double q = std::sqrt(1.0 - (xi_ * xi_ - 1.0) * rho2);
    const double e = 1.0 / (xi_ + q);
    P(2) = 1.0 - xi_ * (rho2 + 1.0) * e;
    for (int i = 0; i < 2; ++i) {
      J(i, 0) = Ju(i, 0) * inverseFu_;
      J(i, 1) = Ju(i, 1) * inverseFv_;
    }
    // Derivative of z by m(i), divided by m(i): z depends on the plane point only through rho2.
    // With xi = 1 and rho2 = 1, q = 1 and e = 0.5, so g = -1.
    const double g = -xi_ * ((xi_ * xi_ - 1.0) * e * e * (rho2 + 1.0) / q + 2.0 * e);
    const Eigen::RowVector2d dz = Eigen::RowVector2d(g * m(0), g * m(1)) * Ju;
    J(2, 0) = dz(0) * inverseFu_;
    J(2, 1) = dz(1) * inverseFv_;
    return true;
  }

  bool backProjectHomogeneousWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& h, Eigen::MatrixXd& J) const {
    J.setZero(4, 2);
    h.resize(4);
    h(3) = 0.0;
    Eigen::VectorXd P(3);
    P = h.head<3>();
    Eigen::MatrixXd J3;
    const bool ok = backProjectWithJacobian(k, P, J3);
    h.head<3>() = P;
    // On failure J3 has its size but no computed entries, so J is left at zero.
    if (ok) J.topRows(3) = J3;
    return ok;
  }

  // Columns follow the parameter order xi, fu, fv, cu, cv. There is no visibility test here, so p
  // should be a point that project can map.
  void projectionParameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J) const {
    const double n = p.norm();
    const double s = 1.0 / (p.z() + xi_ * n);
    Eigen::Vector2d m(p.x() * s, p.y() * s);
    // Derivative of the undistorted plane point by xi; it has to be taken before m is overwritten
    // with the distorted point.
    const Eigen::Vector2d dm(-m(0) * n * s, -m(1) * n * s);
    Eigen::Matrix2d Jd;
    distortion_.distortWithJacobian(m, Jd);
    J.setZero(2, 5);
    J(0, 0) = fu_ * (Jd(0, 0) * dm(0) + Jd(0, 1) * dm(1));
    J(1, 0) = fv_ * (Jd(1, 0) * dm(0) + Jd(1, 1) * dm(1));
    // The pixel is focal length times distorted coordinate plus principal point, so the focal
    // derivative is that coordinate itself.
    J(0, 1) = m(0);
    J(1, 2) = m(1);
    J(0, 3) = 1.0;
    J(1, 4) = 1.0;
  }
  void distortionParameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J) const {
    const double n = p.norm();
    const double s = 1.0 / (p.z() + xi_ * n);
    distortion_.parameterJacobian(Eigen::Vector2d(p.x() * s, p.y() * s), J);
    J.row(0) *= fu_;
    J.row(1) *= fv_;
  }

  void getProjectionParameters(Eigen::MatrixXd& P) const {
    P.resize(5, 1);
    P << xi_, fu_, fv_, cu_, cv_;
  }
  // xi is entry 0 and the focal block starts at entry 1, which relies on P being stored
  // contiguously.
  void setProjectionParameters(const Eigen::MatrixXd& P) {
    xi_ = P(0);
    this->setFocalParameters(P.data() + 1);
    updateDerived();
  }
  void applyParameterStep(const double* d) {
    xi_ += d[0];
    this->addFocalStep(d + 1);
    updateDerived();
  }
  int projectionParameterCount() const { return 5; }

  double xi() const { return xi_; }
  double rhoLimitSquared() const { return rhoLimitSquared_; }
  double visibilityFactor() const { return visibilityFactor_; }

 private:
  // Has to run after any change of xi or the focal lengths, or the cached values stop matching the
  // parameters.
  void updateDerived() {
    this->updateInverseFocals();
    // The back-projections consult this limit only for xi > 1; xi = 2 gives 1/3.
    rhoLimitSquared_ = 1.0 / (xi_ * xi_ - 1.0);
    // Up to xi = 1 the bound keeps z + xi * n positive. Beyond that it is the tangent limit of the
    // sphere seen from the projection centre.
    visibilityFactor_ = xi_ <= 1.0 ? xi_ : 1.0 / xi_;
  }

  double xi_;
  double rhoLimitSquared_ = 0, visibilityFactor_ = 0;
};

// rand() is scaled by RAND_MAX. Draws give up after a bounded number of tries
// (an image under 3 pixels, or xi = 1) and return the principal point.
template <class Distortion>
Eigen::VectorXd OmniProjection<Distortion>::randomKeypoint() const {
  Eigen::VectorXd k(2);
  const double maxU = width_ - 1, maxV = height_ - 1;
  auto draw = []() { return static_cast<double>(std::rand()) / RAND_MAX; };
  for (int attempt = 0; attempt < 10000; ++attempt) {
    // The second draw is a separate statement because the evaluation order of constructor
    // arguments is unspecified; this fixes which rand() value goes to which axis.
    Eigen::Vector2d t(2.0 * draw() - 1.0, 0.0);
    t(1) = 2.0 * draw() - 1.0;
    t -= Eigen::Vector2d(0.5, 0.5);
    t /= t.norm();
    t *= draw() * rhoLimitSquared_;
    distortion_.distort(t);
    k << fu_ * t(0) + cu_, fv_ * t(1) + cv_;
    if (k(0) > 0 && k(0) < maxU && k(1) > 0 && k(1) < maxV) return k;
  }
  k << cu_, cv_;
  return k;
}

template <class Distortion>
Eigen::Vector3d OmniProjection<Distortion>::randomVisiblePoint(double depth) const {
  Eigen::Vector3d P(0, 0, 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (backProject(randomKeypoint(), P)) break;
    // A failed back-projection may have changed x and y, so the optical axis is restored as the
    // fallback.
    P = Eigen::Vector3d(0, 0, 1);
  }
  if (depth < 0) depth = static_cast<double>(std::rand()) / RAND_MAX * 100.0;
  return P / P.norm() * depth;
}

}  // namespace cameras
}  // namespace kor
