// The cost terms of the direction solve, written once over the scalar type
// so that they serve plain doubles and ceres' dual numbers alike. The
// direction t(theta, phi) = (sin theta cos phi, sin theta sin phi, cos theta)
// is the unit displacement of the camera from the previous to the current
// frame; bearings are unit world-frame vectors.
#pragma once

#include <cmath>

#include <Eigen/Core>

namespace kor {
namespace ceres {

template <typename T>
Eigen::Matrix<T, 3, 1> DirectionOfAngles(const T* angles) {
  using std::cos;
  using std::sin;
  return Eigen::Matrix<T, 3, 1>(sin(angles[0]) * cos(angles[1]), sin(angles[0]) * sin(angles[1]), cos(angles[0]));
}

// One bearing pair: the point triangulated from the two rays for the
// candidate direction predicts a bearing in each frame; each residual is one
// minus the cosine between predicted and observed bearing. A point behind
// the current camera predicts f1 in the previous frame (no first residual),
// one behind the previous camera f1 in the current frame.
class TransportationFunctor {
 public:
  // The pointers stay the caller's and must outlive the solve.
  TransportationFunctor(const Eigen::Vector3d* f1, const Eigen::Vector3d* f2) : f1_(f1), f2_(f2) {}

  template <typename T>
  bool operator()(const T* angles, T* residuals) const {
    using std::sqrt;
    const Eigen::Matrix<T, 3, 1> t = DirectionOfAngles(angles);
    const Eigen::Matrix<T, 3, 1> f1 = f1_->cast<T>();
    const Eigen::Matrix<T, 3, 1> f2 = f2_->cast<T>();
    const double n1 = f1_->squaredNorm(), n2 = f2_->squaredNorm(), f12 = f1_->dot(*f2_);
    const double a = n1 * n2 - f12 * f12;
    const T tf1 = t.dot(f1), tf2 = t.dot(f2);
    // Inverse depths of the least-squares intersection, previous and current frame.
    const T u1 = T(a) / (tf1 * n2 - tf2 * f12);
    const T u2 = T(a) / (tf1 * f12 - tf2 * n1);
    Eigen::Matrix<T, 3, 1> g1 = f1, g2 = f1;
    if (u2 > T(0)) {
      g1 = f2 / u2 + t;
      g1 /= sqrt(g1.dot(g1));
    }
    if (u1 > T(0)) {
      g2 = f1 / u1 - t;
      g2 /= sqrt(g2.dot(g2));
    }
    residuals[0] = T(1) - g1.dot(f1);
    residuals[1] = T(1) - g2.dot(f2);
    return true;
  }

 private:
  const Eigen::Vector3d* f1_;
  const Eigen::Vector3d* f2_;
};

// Ties the direction to a prior p with weight w: w (1 - t.p / |p|).
class ProcessFunctor {
 public:
  ProcessFunctor(const Eigen::Vector3d& prior, double weight) : prior_(prior), weight_(weight) {}

  template <typename T>
  bool operator()(const T* angles, T* residual) const {
    const Eigen::Matrix<T, 3, 1> t = DirectionOfAngles(angles);
    residual[0] = T(weight_) * (T(1) - t.dot(prior_.cast<T>()) / T(prior_.norm()));
    return true;
  }

 private:
  Eigen::Vector3d prior_;
  double weight_;
};

}  // namespace ceres
}  // namespace kor
