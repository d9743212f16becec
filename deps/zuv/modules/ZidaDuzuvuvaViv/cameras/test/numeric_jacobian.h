/*
 * Differentiates a vector function numerically, one input component at a time, as a reference for
 * analytic Jacobians.
 */
#pragma once

#include <functional>

#include <Eigen/Core>

namespace kor_test {

// Central-difference Jacobian of f at x.
inline Eigen::MatrixXd numericJacobian(const std::function<Eigen::VectorXd(const Eigen::VectorXd&)>& f,
                                       const Eigen::VectorXd& x, double h = 1e-6) {
  // Needed only for the number of rows.
  const Eigen::VectorXd f0 = f(x);
  Eigen::MatrixXd J(f0.size(), x.size());
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    Eigen::VectorXd a = x, b = x;
    a(i) += h;
    b(i) -= h;
    J.col(i) = (f(a) - f(b)) / (2 * h);
  }
  return J;
}

}  // namespace kor_test
