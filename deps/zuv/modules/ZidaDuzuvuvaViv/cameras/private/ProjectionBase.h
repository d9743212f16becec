#pragma once

// What the projection models share: focal lengths, principal point, image
// size and distortion, the homogeneous forms (a point (x, y, z, w) with w < 0
// stands for (-x, -y, -z)), the image test and the rescale. Model gives
// project, projectWithJacobian, backProject, projectionParameterJacobian,
// distortionParameterJacobian and updateDerived(), which recomputes what
// follows from the parameters.

#include <Eigen/Core>

namespace kor {
namespace cameras {
namespace detail {

template <class Model, class Distortion>
class ProjectionBase {
 public:
  bool projectHomogeneous(const Eigen::Vector4d& h, Eigen::VectorXd& k) const { return model().project(euclidean(h), k); }

  bool projectHomogeneousWithJacobian(const Eigen::Vector4d& h, Eigen::VectorXd& k, Eigen::MatrixXd& J) const {
    J.setZero(2, 4);
    Eigen::MatrixXd J3;
    const bool ok = model().projectWithJacobian(euclidean(h), k, J3);
    J.leftCols(3) = h(3) < 0 ? Eigen::MatrixXd(-J3) : J3;
    return ok;
  }

  // The ray as (x, y, z, 0); where the model's back-projection fails, what
  // it left of the ray.
  bool backProjectHomogeneous(const Eigen::VectorXd& k, Eigen::VectorXd& h) const {
    h.resize(4);
    h(3) = 0.0;
    Eigen::Vector3d P = h.head<3>();
    const bool ok = model().backProject(k, P);
    h.head<3>() = P;
    return ok;
  }

  bool projectsIntoImage(const Eigen::Vector3d& p) const {
    Eigen::VectorXd k;
    return model().project(p, k);
  }
  bool homogeneousProjectsIntoImage(const Eigen::Vector4d& h) const {
    Eigen::VectorXd k;
    return projectHomogeneous(h, k);
  }
  bool keypointInImage(const Eigen::VectorXd& k) const {
    return k(0) >= 0.0 && k(0) < width_ && k(1) >= 0.0 && k(1) < height_;
  }

  void homogeneousProjectionParameterJacobian(const Eigen::Vector4d& h, Eigen::MatrixXd& J) const {
    model().projectionParameterJacobian(euclidean(h), J);
  }
  void homogeneousDistortionParameterJacobian(const Eigen::Vector4d& h, Eigen::MatrixXd& J) const {
    model().distortionParameterJacobian(euclidean(h), J);
  }

  void rescaleToImageSize(int width, int height) {
    const double sx = static_cast<double>(width) / width_;
    const double sy = static_cast<double>(height) / height_;
    fu_ *= sx;
    cu_ *= sx;
    fv_ *= sy;
    cv_ *= sy;
    width_ = width;
    height_ = height;
    static_cast<Model&>(*this).updateDerived();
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

 protected:
  ProjectionBase(double fu, double fv, double cu, double cv, int width, int height, const Distortion& distortion)
      : fu_(fu), fv_(fv), cu_(cu), cv_(cv), width_(width), height_(height), distortion_(distortion) {}
  ProjectionBase(const ProjectionBase&) = default;
  ~ProjectionBase() = default;

  static Eigen::Vector3d euclidean(const Eigen::Vector4d& h) {
    return h(3) < 0 ? Eigen::Vector3d(-h.head<3>()) : Eigen::Vector3d(h.head<3>());
  }
  // fu, fv, cu, cv set from v[0..3], or moved by d[0..3].
  void setFocalParameters(const double* v) {
    fu_ = v[0];
    fv_ = v[1];
    cu_ = v[2];
    cv_ = v[3];
  }
  void addFocalStep(const double* d) {
    fu_ += d[0];
    fv_ += d[1];
    cu_ += d[2];
    cv_ += d[3];
  }
  void updateInverseFocals() {
    inverseFu_ = 1.0 / fu_;
    inverseFv_ = 1.0 / fv_;
  }

  double fu_, fv_, cu_, cv_;
  int width_, height_;
  double inverseFu_ = 0, inverseFv_ = 0;
  Distortion distortion_;

 private:
  const Model& model() const { return static_cast<const Model&>(*this); }
};

}  // namespace detail
}  // namespace cameras
}  // namespace kor
