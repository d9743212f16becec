/*
 * Implements the two distortion models and the four-coefficient base they share. Points are
 * transformed in place, so the Jacobian routines read the input and fill their matrix first, then
 * let distort overwrite the point. Both inverses iterate on distortWithJacobian: the
 * radial-tangential model with its own Gauss-Newton loop, the polynomial one through Eigen's
 * Levenberg-Marquardt solver. The base then obtains the Jacobian of either inverse by inverting
 * the forward one.
 */
#include "ZidaDuzuvuvaViv/cameras/Distortion.h"

#include <cmath>

#include <unsupported/Eigen/NonLinearOptimization>

namespace kor {
namespace cameras {
namespace {

// Closed-form 2 x 2 inverse. F must be non-singular, because every entry is divided by the
// determinant; diag(2, 4) has d = 8 and gives diag(0.5, 0.25).
Eigen::Matrix2d inverse2(const Eigen::Matrix2d& F) {
  const double d = F(0, 0) * F(1, 1) - F(0, 1) * F(1, 0);
  Eigen::Matrix2d J;
  J(0, 0) = F(1, 1) / d;
  J(1, 0) = -F(1, 0) / d;
  J(0, 1) = -F(0, 1) / d;
  J(1, 1) = F(0, 0) / d;
  return J;
}

// Residuals r(theta) (cos phi, sin phi) - target over (theta, phi).
struct PolynomialResidual {
  using Scalar = double;
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

  const PolynomialDistortion* model;
  Eigen::Vector2d target;

  int inputs() const { return 2; }
  int values() const { return 2; }
  // Works on a copy of x because distort overwrites its argument. Returning 0 tells the solver to
  // go on; a negative value would stop it.
  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& f) const {
    Eigen::Vector2d p(x(0), x(1));
    model->distort(p);
    f = p - target;
    return 0;
  }
  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& J) const {
    Eigen::Vector2d p(x(0), x(1));
    Eigen::Matrix2d F;
    model->distortWithJacobian(p, F);
    J = F;
    return 0;
  }
};

}  // namespace

// With k1 = 0.1 and the other coefficients 0, the point (1, 0) has r2 = 1 and rad = 0.1 and moves
// to (1.1, 0). The input is copied to x and y first because both outputs need the original pair.
bool RadialTangentialDistortion::distort(Eigen::Vector2d& p) const {
  const double k1 = k_[0], k2 = k_[1], p1 = k_[2], p2 = k_[3];
  const double x = p(0), y = p(1);
  const double r2 = x * x + y * y;
  const double rad = k1 * r2 + k2 * r2 * r2;
  p(0) = x + x * rad + 2.0 * p1 * x * y + p2 * (r2 + 2.0 * x * x);
  p(1) = y + y * rad + 2.0 * p2 * x * y + p1 * (r2 + 2.0 * y * y);
  return true;
}

bool RadialTangentialDistortion::distortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& F) const {
  const double k1 = k_[0], k2 = k_[1], p1 = k_[2], p2 = k_[3];
  const double x = p(0), y = p(1);
  const double r2 = x * x + y * y;
  const double rad = k1 * r2 + k2 * r2 * r2;
  F.setZero();
  F(0, 0) = 1 + rad + 2 * k1 * x * x + 4 * k2 * r2 * x * x + 2 * p1 * y + 6 * p2 * x;
  F(0, 1) = 2 * k1 * x * y + 4 * k2 * r2 * x * y + 2 * p1 * x + 2 * p2 * y;
  // The two cross derivatives are equal for this model, so the matrix is symmetric.
  F(1, 0) = F(0, 1);
  F(1, 1) = 1 + rad + 2 * k1 * y * y + 4 * k2 * r2 * y * y + 6 * p1 * y + 2 * p2 * x;
  return distort(p);
}

// The distorted point is linear in the coefficients, so these columns depend on p alone and not on
// the current k1, k2, p1, p2.
bool RadialTangentialDistortion::parameterJacobian(const Eigen::Vector2d& p, Eigen::MatrixXd& J) const {
  const double x = p(0), y = p(1);
  const double r2 = x * x + y * y;
  J.setZero(2, 4);
  J(0, 0) = x * r2;
  J(0, 1) = x * r2 * r2;
  J(0, 2) = 2 * x * y;
  J(0, 3) = r2 + 2 * x * x;
  J(1, 0) = y * r2;
  J(1, 1) = y * r2 * r2;
  J(1, 2) = r2 + 2 * y * y;
  J(1, 3) = 2 * x * y;
  return true;
}

// Starts with the distorted point as its own estimate and solves the normal equations for a
// correction in each round. The target y stays fixed while ybar moves.
bool RadialTangentialDistortion::undistort(Eigen::Vector2d& p) const {
  const Eigen::Vector2d y = p;
  Eigen::Vector2d ybar = y;
  for (int i = 0; i < 5; ++i) {
    Eigen::Vector2d ytmp = ybar;
    Eigen::Matrix2d F;
    distortWithJacobian(ytmp, F);
    const Eigen::Vector2d e = y - ytmp;
    const Eigen::Matrix2d FtF = F.transpose() * F;
    const Eigen::Vector2d du = inverse2(FtF) * (F.transpose() * e);
    ybar += du;
    // Tests the residual from before this correction, which has already been added when the loop
    // ends. The bound is on the squared norm, so it means an error of about 3.2e-8.
    if (e.squaredNorm() < 1e-15) break;
  }
  p = ybar;
  return true;
}

bool PolynomialDistortion::distort(Eigen::Vector2d& p) const {
  const double r = radius(p(0));
  const double phi = p(1);
  p(0) = r * std::cos(phi);
  p(1) = r * std::sin(phi);
  return true;
}

// The columns are the derivatives by theta and by phi. dr is the derivative of radius, k1 + 2 k2 t
// + 3 k3 t^2 + 4 k4 t^3, in nested form, and must be kept in step with radius.
bool PolynomialDistortion::distortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& F) const {
  const double k1 = k_[0], k2 = k_[1], k3 = k_[2], k4 = k_[3];
  const double t = p(0), phi = p(1);
  const double r = radius(t);
  const double dr = k1 + t * (2 * k2 + t * (3 * k3 + t * 4 * k4));
  F.setZero();
  F(0, 0) = dr * std::cos(phi);
  F(0, 1) = -r * std::sin(phi);
  F(1, 0) = dr * std::sin(phi);
  F(1, 1) = r * std::cos(phi);
  return distort(p);
}

bool PolynomialDistortion::parameterJacobian(const Eigen::Vector2d& p, Eigen::MatrixXd& J) const {
  const double t = p(0), c = std::cos(p(1)), s = std::sin(p(1));
  J.setZero(2, 4);
  double ti = t;
  // ti runs through the powers t to t^4, one for each coefficient; t = 0.5 gives 0.5, 0.25, 0.125
  // and 0.0625.
  for (int i = 0; i < 4; ++i, ti *= t) {
    J(0, i) = ti * c;
    J(1, i) = ti * s;
  }
  return true;
}

bool PolynomialDistortion::undistort(Eigen::Vector2d& p) const {
  PolynomialResidual residual{this, p};
  Eigen::VectorXd x(2);
  // Starts from the polar form of the image point, taking its radius as theta. That is already
  // exact for coefficients (1, 0, 0, 0), and the azimuth is unchanged by the model whenever r is
  // positive.
  x << p.norm(), std::atan2(p(1), p(0));
  Eigen::LevenbergMarquardt<PolynomialResidual, double> lm(residual);
  using Status = Eigen::LevenbergMarquardtSpace::Status;
  Status status = lm.minimizeInit(x);
  // If the solver rejects its input, no step is taken and the starting guess is what ends up in p.
  if (status != Eigen::LevenbergMarquardtSpace::ImproperInputParameters) {
    do {
      status = lm.minimizeOneStep(x);
    } while (status == Eigen::LevenbergMarquardtSpace::Running);
  }
  p << x(0), x(1);
  return status == Eigen::LevenbergMarquardtSpace::RelativeErrorTooSmall;
}

// The forward Jacobian is evaluated on the copy q, because that call distorts its argument and p
// has to leave here undistorted. The result of undistort is not passed on.
template <class Model>
bool FourCoefficientDistortion<Model>::undistortWithJacobian(Eigen::Vector2d& p, Eigen::Matrix2d& J) const {
  const Model& model = static_cast<const Model&>(*this);
  model.undistort(p);
  Eigen::Vector2d q = p;
  Eigen::Matrix2d F;
  model.distortWithJacobian(q, F);
  J = inverse2(F);
  return true;
}

template <class Model>
void FourCoefficientDistortion<Model>::getParameters(Eigen::MatrixXd& P) const {
  P.resize(4, 1);
  P << k_[0], k_[1], k_[2], k_[3];
}

template <class Model>
void FourCoefficientDistortion<Model>::setParameters(const Eigen::MatrixXd& P) {
  for (int i = 0; i < 4; ++i) k_[i] = P(i);
}

template <class Model>
void FourCoefficientDistortion<Model>::applyParameterStep(const double* d) {
  for (int i = 0; i < 4; ++i) k_[i] += d[i];
}

// The member definitions are visible only in this source file, so a further model needs an
// instantiation here and a matching extern declaration in the header.
template class FourCoefficientDistortion<RadialTangentialDistortion>;
template class FourCoefficientDistortion<PolynomialDistortion>;

}  // namespace cameras
}  // namespace kor
