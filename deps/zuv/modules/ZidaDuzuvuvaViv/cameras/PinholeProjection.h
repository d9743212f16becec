#pragma once

// Angle-based fisheye camera: a point's incidence angle theta and azimuth phi
// go through the distortion model (theta, phi) -> normalised image point,
// then the focal lengths and principal point map it to pixels. Parameters
// (fu, fv, cu, cv). project succeeds for z > 0 inside the image and always
// writes the keypoint; backProject always writes a unit ray and tells whether
// the keypoint was inside the image.

#include <cmath>

#include <Eigen/Core>

namespace kor {
namespace cameras {
namespace fisheye {

template <class Distortion>
class PinholeProjection {
 public:
  PinholeProjection(double fu, double fv, double cu, double cv, int width, int height, const Distortion& distortion)
      : fu_(fu), fv_(fv), cu_(cu), cv_(cv), width_(width), height_(height), distortion_(distortion) {
    updateDerived();
  }
  PinholeProjection(const PinholeProjection&) = default;
  virtual ~PinholeProjection() = default;

  bool project(const Eigen::Vector3d& p, Eigen::VectorXd& k) const {
    k.resize(2);
    Eigen::Vector2d a(std::atan2(std::hypot(p.x(), p.y()), p.z()), std::atan2(p.y(), p.x()));
    distortion_.distort(a);
    k << fu_ * a(0) + cu_, fv_ * a(1) + cv_;
    return keypointInImage(k) && p.z() > 0;
  }

  bool projectWithJacobian(const Eigen::Vector3d& p, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    k.resize(2);
    J.setZero(2, 3);
    const double x = p.x(), y = p.y(), z = p.z();
    const double rxy = std::hypot(x, y);
    const double rho2 = x * x + y * y + z * z;
    Eigen::Vector2d a(std::atan2(rxy, z), std::atan2(y, x));
    Eigen::Matrix<double, 2, 3> Ja;
    Ja << x * z / (rho2 * rxy), y * z / (rho2 * rxy), -rxy / rho2, -y / (rxy * rxy), x / (rxy * rxy), 0.0;
    Eigen::Matrix2d Jd;
    distortion_.distortWithJacobian(a, Jd);
    J = Eigen::Vector2d(fu_, fv_).asDiagonal() * Jd * Ja;
    k << fu_ * a(0) + cu_, fv_ * a(1) + cv_;
    return keypointInImage(k) && z > 0;
  }

  bool projectHomogeneous(const Eigen::Vector4d& h, Eigen::VectorXd& k) const { return project(euclidean(h), k); }

  bool projectHomogeneousWithJacobian(const Eigen::Vector4d& h, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    J.setZero(2, 4);
    Eigen::MatrixXd J3;
    const bool ok = projectWithJacobian(euclidean(h), k, J3);
    J.leftCols(3) = h(3) < 0 ? Eigen::MatrixXd(-J3) : J3;
    return ok;
  }

  bool projectsIntoImage(const Eigen::Vector3d& p) const {
    Eigen::VectorXd k;
    return project(p, k);
  }
  bool homogeneousProjectsIntoImage(const Eigen::Vector4d& h) const {
    Eigen::VectorXd k;
    return projectHomogeneous(h, k);
  }
  bool keypointInImage(const Eigen::VectorXd& k) const {
    return k(0) >= 0.0 && k(1) >= 0.0 && k(0) < width_ && k(1) < height_;
  }

  bool backProject(const Eigen::VectorXd& k, Eigen::Vector3d& P) const {
    Eigen::Vector2d a((k(0) - cu_) / fu_, (k(1) - cv_) / fv_);
    distortion_.undistort(a);
    P << std::cos(a(1)) * std::sin(a(0)), std::sin(a(1)) * std::sin(a(0)), std::cos(a(0));
    return keypointInImage(k);
  }

  bool backProjectWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& P, Eigen::MatrixXd& J) const {
    P.resize(3);
    Eigen::Vector2d a((k(0) - cu_) / fu_, (k(1) - cv_) / fv_);
    Eigen::Matrix2d Ju;
    distortion_.undistortWithJacobian(a, Ju);
    const double ct = std::cos(a(0)), st = std::sin(a(0)), cp = std::cos(a(1)), sp = std::sin(a(1));
    P << cp * st, sp * st, ct;
    Eigen::Matrix<double, 3, 2> Jp;
    Jp << cp * ct, -sp * st, sp * ct, cp * st, -st, 0.0;
    J = Jp * Ju * Eigen::Vector2d(inverseFu_, inverseFv_).asDiagonal();
    return keypointInImage(k);
  }

  bool backProjectHomogeneous(const Eigen::VectorXd& k, Eigen::VectorXd& h) const {
    h.resize(4);
    h(3) = 0.0;
    Eigen::Vector3d P;
    const bool ok = backProject(k, P);
    h.head<3>() = P;
    return ok;
  }

  bool backProjectHomogeneousWithJacobian(const Eigen::VectorXd& k, Eigen::VectorXd& h, Eigen::MatrixXd& J) const {
    J.setZero(4, 2);
    h.resize(4);
    h(3) = 0.0;
    Eigen::VectorXd P;
    Eigen::MatrixXd J3;
    const bool ok = backProjectWithJacobian(k, P, J3);
    h.head<3>() = P;
    J.topRows(3) = J3;
    return ok;
  }

  void projectionParameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J) const {
    const double theta = std::atan2(std::hypot(p.x(), p.y()), p.z()), phi = std::atan2(p.y(), p.x());
    const double rr = distortion_.radius(theta);
    J.setZero(2, 4);
    J(0, 0) = rr * std::cos(phi);
    J(1, 1) = rr * std::sin(phi);
    J(0, 2) = 1.0;
    J(1, 3) = 1.0;
  }
  void homogeneousProjectionParameterJacobian(const Eigen::Vector4d& h, Eigen::MatrixXd& J) const {
    projectionParameterJacobian(euclidean(h), J);
  }
  void distortionParameterJacobian(const Eigen::Vector3d& p, Eigen::MatrixXd& J) const {
    const Eigen::Vector2d a(std::atan2(std::hypot(p.x(), p.y()), p.z()), std::atan2(p.y(), p.x()));
    distortion_.parameterJacobian(a, J);
    J.row(0) *= fu_;
    J.row(1) *= fv_;
  }
  void homogeneousDistortionParameterJacobian(const Eigen::Vector4d& h, Eigen::MatrixXd& J) const {
    distortionParameterJacobian(euclidean(h), J);
  }

  void getProjectionParameters(Eigen::MatrixXd& P) const {
    P.resize(4, 1);
    P << fu_, fv_, cu_, cv_;
  }
  void setProjectionParameters(const Eigen::MatrixXd& P) {
    fu_ = P(0);
    fv_ = P(1);
    cu_ = P(2);
    cv_ = P(3);
    updateDerived();
  }
  void applyParameterStep(const double* d) {
    fu_ += d[0];
    fv_ += d[1];
    cu_ += d[2];
    cv_ += d[3];
    updateDerived();
  }
  int projectionParameterCount() const { return 4; }

  void rescaleToImageSize(int width, int height) {
    const double sx = static_cast<double>(width) / width_;
    const double sy = static_cast<double>(height) / height_;
    fu_ *= sx;
    cu_ *= sx;
    fv_ *= sy;
    cv_ *= sy;
    width_ = width;
    height_ = height;
    updateDerived();
  }

  double fu() const { return fu_; }
  double fv() const { return fv_; }
  double cu() const { return cu_; }
  double cv() const { return cv_; }
  int width() const { return width_; }
  int height() const { return height_; }
  double inverseFu() const { return inverseFu_; }
  Distortion& distortion() { return distortion_; }
  const Distortion& distortion() const { return distortion_; }

 private:
  static Eigen::Vector3d euclidean(const Eigen::Vector4d& h) {
    return h(3) < 0 ? Eigen::Vector3d(-h.head<3>()) : Eigen::Vector3d(h.head<3>());
  }
  void updateDerived() {
    inverseFu_ = 1.0 / fu_;
    inverseFv_ = 1.0 / fv_;
  }

  double fu_, fv_, cu_, cv_;
  int width_, height_;
  double inverseFu_ = 0, inverseFv_ = 0;
  Distortion distortion_;
};

}  // namespace fisheye
}  // namespace cameras
}  // namespace kor
