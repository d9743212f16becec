// (Ceres brings glog: this file does not include the program log.)
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/CalculateParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iostream>

#include <ceres/ceres.h>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/private/LensRay.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace kor {

namespace MarkerOptimizerSpace {

// Residual of one pair: ray of the first lens's pixel minus ray of the
// second lens's pixel.
struct AutoStitcherCostFunction {
  AutoStitcherCostFunction(const cv::Point2f& a, const cv::Point2f& b, int lensType, double fov, double extraZ0,
                           double extraZ1)
      : x0(a.x), y0(a.y), x1(b.x), y1(b.y), lensType(lensType), fov(fov), extraZ0(extraZ0), extraZ1(extraZ1) {}

  // optimize relies on this argument order: the block sizes 3, 3, 2, 2, 1, 1 of its
  // AutoDiffCostFunction and the pointers given to AddResidualBlock both follow it. T is double
  // for plain evaluation and a Ceres Jet when derivatives are wanted, so the rays have to be
  // carried in T.
  template <typename T>
  bool operator()(const T* rotation0, const T* rotation1, const T* center0, const T* center1, const T* radius0,
                  const T* radius1, T* residual) const {
    T ray0[3], ray1[3];
    lensray::pixelToRay(x0, y0, center0, radius0[0], rotation0, lensType, fov, extraZ0, ray0);
    lensray::pixelToRay(x1, y1, center1, radius1[0], rotation1, lensType, fov, extraZ1, ray1);
    for (int i = 0; i < 3; ++i) residual[i] = ray0[i] - ray1[i];
    return true;
  }

  float x0, y0, x1, y1;
  int lensType;
  double fov;
  double extraZ0;
  double extraZ1;
};

}  // namespace MarkerOptimizerSpace

namespace {

// M receives the transpose of the accumulated rotation Q, which is also its inverse, so M undoes
// the turns collected in Q. The call order is part of the angle convention: turns about different
// axes do not commute, and swapping two calls would change the rays of both lenses.
void lensRayMatrix(float ax, float ay, float az, float extraZ, float M[9]) {
  float Q[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  rotateY(ay + 90.0f, Q);
  rotateZ(az, Q);
  rotateX(ax, Q);
  rotateZ(extraZ, Q);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) M[3 * i + j] = Q[3 * j + i];
  }
}

// The distance from the circle centre is rescaled so that the circle's edge stands for half the
// field of view, then the polynomial is solved for the angle off the axis. With fov 200 and rho
// equal to radius, scaled is P(100), theta is 100 degrees and the ray's z before M is cos(100) =
// -0.17.
cv::Vec3f rayOf(const cv::Point2f& p, float cx, float cy, float radius, const float M[9], int lensType, float fov) {
  const float dx = p.x - cx, dy = p.y - cy;
  const float rho = std::sqrt(dx * dx + dy * dy);
  const float phi = std::atan2(dy, dx);
  const float scaled =
      rho * static_cast<float>(ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2.0f, lensType)) / radius;
  const float theta = static_cast<float>(ZidaDuzuvuvaViv::SolveLensPolynomial(scaled, lensType)) *
                      static_cast<float>(M_PI / 180.0);
  const float u[3] = {std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
  return {M[0] * u[0] + M[1] * u[1] + M[2] * u[2], M[3] * u[0] + M[4] * u[1] + M[5] * u[2],
          M[6] * u[0] + M[7] * u[1] + M[8] * u[2]};
}

}  // namespace

// Lens 1's matrix is rebuilt on every call because w[6..8] move during the fit; lens 0's comes
// ready made since its rotation stays fixed.
cv::Vec3f gaussNewtonResidual(const cv::Point2f& p0, const cv::Point2f& p1, const float M0[9], const float w[9],
                              int lensType, float fov) {
  float M1[9];
  lensRayMatrix(w[6], w[7], w[8], 0.0f, M1);
  return rayOf(p0, w[0], w[1], w[2], M0, lensType, fov) - rayOf(p1, w[3], w[4], w[5], M1, lensType, fov);
}

float gaussNewtonWeight(const cv::Vec3f& r) {
  const float m = std::max(std::fabs(r[0]), std::max(std::fabs(r[1]), std::fabs(r[2])));
  if (m > 0.2f) return 0.0f;
  if (m > 0.05f) return 0.05f / m;
  return 1.0f;
}

// Both fits only ever lower the status to -1, so a refusal sticks until points are set again.
void CalculateParams::setPoints(const std::vector<std::vector<cv::Point2f>>& points) {
  points_ = points;
  status_ = 1;
}

int CalculateParams::getOffset(OffsetParams& offset) const {
  offset = offset_;
  return status_;
}

// The size checks are what let the callers index lenses 0 and 1 directly. Both lenses are fitted
// with the type and field of view of lens 0.
bool CalculateParams::prepare(int& lensType, double& fov, size_t& pairs) const {
  int lensCount = 0;
  offset_.getLensCount(lensCount);
  std::vector<int> types;
  offset_.getLensTypes(types);
  std::vector<float> cx, cy, radius, rx, ry, rz;
  offset_.getLensCircles(cx, cy, radius);
  offset_.getRotations(rx, ry, rz);
  if (lensCount < 2 || types.empty() || cx.size() < 2 || radius.size() < 2 || rx.size() < 2 || ry.size() < 2 ||
      rz.size() < 2 || points_.size() < 2 || points_[0].size() != points_[1].size()) {
    return false;
  }
  pairs = points_[0].size();
  if (pairs < static_cast<size_t>(kMinPairs)) return false;
  lensType = types[0];
  fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(lensType));
  return true;
}

void CalculateParams::optimize() {
  int lensType = 0;
  double fov = 0;
  size_t pairs = 0;
  if (!prepare(lensType, fov, pairs)) {
    status_ = -1;
    return;
  }
  try {
    int n = 0;
    offset_.getLensCount(n);
    std::vector<float> cx, cy, radius, rx, ry, rz;
    offset_.getLensCircles(cx, cy, radius);
    offset_.getRotations(rx, ry, rz);
    n = std::min<int>({n, static_cast<int>(cx.size()), static_cast<int>(rx.size())});

    // Ceres keeps raw pointers into these vectors, so they get their full size here and must not
    // grow or shrink until the solve is over.
    std::vector<std::array<double, 2>> center(n);
    std::vector<std::array<double, 3>> rotation(n);
    std::vector<double> rad(n);
    ceres::Problem problem;
    for (int i = 0; i < n; ++i) {
      center[i] = {cx[i], cy[i]};
      rotation[i] = {rx[i], ry[i], rz[i]};
      rad[i] = radius[i];
      problem.AddParameterBlock(center[i].data(), 2);
      problem.AddParameterBlock(rotation[i].data(), 3);
      problem.AddParameterBlock(&rad[i], 1);
    }
    // Turning both lenses together leaves the length of every ray difference unchanged, so without
    // one fixed rotation the solution would not be unique.
    problem.SetParameterBlockConstant(rotation[0].data());
    if (mask_ & kFixCenter0) problem.SetParameterBlockConstant(center[0].data());
    if (mask_ & kFixRadius0) problem.SetParameterBlockConstant(&rad[0]);
    if (mask_ & kFixCenter1) problem.SetParameterBlockConstant(center[1].data());
    if (mask_ & kFixRadius1) problem.SetParameterBlockConstant(&rad[1]);
    if (mask_ & kFixRotation1) problem.SetParameterBlockConstant(rotation[1].data());

    // One loss for every block; the problem owns it (and the cost functions).
    ceres::LossFunction* loss = new ceres::HuberLoss(4.0);
    for (size_t k = 0; k < pairs; ++k) {
      // Lens 0 carries an extra turn of 180 degrees about Z and lens 1 none. optimizeGaussNewton
      // and getDistance use the same pair of values, which keeps their angles comparable.
      auto* cost = new ceres::AutoDiffCostFunction<MarkerOptimizerSpace::AutoStitcherCostFunction, 3, 3, 3, 2, 2, 1,
                                                   1>(new MarkerOptimizerSpace::AutoStitcherCostFunction(
          points_[0][k], points_[1][k], lensType, fov, 180.0, 0.0));
      problem.AddResidualBlock(cost, loss, rotation[0].data(), rotation[1].data(), center[0].data(),
                               center[1].data(), &rad[0], &rad[1]);
    }
    ceres::Solver::Options options;
    options.max_num_iterations = 50;
    options.minimizer_progress_to_stdout = false;
    options.logging_type = ceres::SILENT;
    options.linear_solver_type = ceres::DENSE_QR;
    options.preconditioner_type = ceres::JACOBI;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);

    for (int i = 0; i < n; ++i) {
      const double before[3] = {rx[i], ry[i], rz[i]};
      for (int a = 0; a < 3; ++a) {
        // A change of exactly 10 degrees still passes. The break leaves only the angle loop, so a
        // rotation that went from 2 to 13 sets the status to -1 and is stored all the same.
        if (std::fabs(before[a] - rotation[i][a]) > kRotationLimit) {
          std::cout << "euler bigger than:" << kRotationLimit << std::endl;
          status_ = -1;
          break;
        }
      }
      cx[i] = static_cast<float>(center[i][0]);
      cy[i] = static_cast<float>(center[i][1]);
      radius[i] = static_cast<float>(rad[i]);
      rx[i] = static_cast<float>(rotation[i][0]);
      ry[i] = static_cast<float>(rotation[i][1]);
      rz[i] = static_cast<float>(rotation[i][2]);
    }
    // offset_ is first touched here, after the solve, so an exception before this point leaves the
    // starting offset in place.
    offset_.setLensCircles(cx, cy, radius);
    offset_.setRotations(rx, ry, rz);
  } catch (const std::exception&) {
    status_ = -1;
  }
}

void CalculateParams::optimizeGaussNewton() {
  int lensType = 0;
  double fovDouble = 0;
  size_t n = 0;
  if (!prepare(lensType, fovDouble, n)) {
    status_ = -1;
    return;
  }
  try {
    const float fov = static_cast<float>(fovDouble);
    std::vector<float> cx, cy, radius, rx, ry, rz;
    offset_.getLensCircles(cx, cy, radius);
    offset_.getRotations(rx, ry, rz);
    float M0[9];
    lensRayMatrix(rx[0], ry[0], rz[0], 180.0f, M0);
    float w[9] = {cx[0], cy[0], radius[0], cx[1], cy[1], radius[1], rx[1], ry[1], rz[1]};
    const int rows = static_cast<int>(3 * n);
    cv::Mat r(rows, 1, CV_32F), J(rows, 9, CV_32F), shifted(rows, 1, CV_32F);
    // Pair k fills rows 3k to 3k + 2, the layout the weighting below depends on.
    auto residuals = [&](const float* params, cv::Mat& out) {
      for (size_t k = 0; k < n; ++k) {
        const cv::Vec3f v = gaussNewtonResidual(points_[0][k], points_[1][k], M0, params, lensType, fov);
        for (int i = 0; i < 3; ++i) out.at<float>(static_cast<int>(3 * k) + i) = v[i];
      }
    };
    for (int step = 0; step < 20; ++step) {
      residuals(w, r);
      for (int i = 0; i < 9; ++i) {
        float moved[9];
        std::copy(w, w + 9, moved);
        moved[i] += 0.01f;
        residuals(moved, shifted);
        // The difference is taken as old minus new, so J is the negated derivative and the step is
        // added to w. For r = w - 5 at w = 7, r is 2, J is -1, delta is -2 and w becomes 5.
        J.col(i) = (r - shifted) / 0.01f;
      }
      for (size_t k = 0; k < n; ++k) {
        const int row = static_cast<int>(3 * k);
        const float weight = gaussNewtonWeight(
            cv::Vec3f(r.at<float>(row), r.at<float>(row + 1), r.at<float>(row + 2)));
        // Weighting waits until all nine columns are done, because they are differences against
        // the unweighted r. Scaling both r and J makes the weight enter the normal equations
        // squared: 0.5 counts as 0.25.
        r.rowRange(row, row + 3) *= weight;
        J.rowRange(row, row + 3) *= weight;
      }
      cv::Mat inverse;
      const cv::Mat jtj = J.t() * J;
      // If every pair has weight 0, for example, J^T J is all zeros, invert returns 0 and w stays
      // as it is.
      if (cv::invert(jtj, inverse, cv::DECOMP_LU) == 0) continue;  // singular: no step
      const cv::Mat delta = inverse * (J.t() * r);
      for (int i = 0; i < 9; ++i) w[i] += delta.at<float>(i);
    }
    cx[0] = w[0]; cy[0] = w[1]; radius[0] = w[2];
    cx[1] = w[3]; cy[1] = w[4]; radius[1] = w[5];
    // The comparison needs the starting angles, so it has to come before rx, ry and rz are
    // overwritten.
    if (std::fabs(rx[1] - w[6]) > kGaussNewtonRotationLimit || std::fabs(ry[1] - w[7]) > kGaussNewtonRotationLimit ||
        std::fabs(rz[1] - w[8]) > kGaussNewtonRotationLimit) {
      status_ = -1;
    }
    rx[1] = w[6]; ry[1] = w[7]; rz[1] = w[8];
    offset_.setLensCircles(cx, cy, radius);
    offset_.setRotations(rx, ry, rz);
  } catch (const std::exception&) {
    status_ = -1;
  }
}

// This is an unweighted sum, not a mean, so it grows with the number of pairs and two results
// compare only over the same points. A return of 0 can mean a perfect fit or a failed one.
double CalculateParams::getDistance() const {
  try {
    int lensType = 0;
    double fov = 0;
    size_t n = 0;
    if (!prepare(lensType, fov, n)) return 0.0;
    std::vector<float> cx, cy, radius, rx, ry, rz;
    offset_.getLensCircles(cx, cy, radius);
    offset_.getRotations(rx, ry, rz);
    double sum = 0;
    for (size_t k = 0; k < n; ++k) {
      double ray0[3], ray1[3];
      const double c0[2] = {cx[0], cy[0]}, c1[2] = {cx[1], cy[1]};
      const double r0[3] = {rx[0], ry[0], rz[0]}, r1[3] = {rx[1], ry[1], rz[1]};
      lensray::pixelToRay<double>(points_[0][k].x, points_[0][k].y, c0, radius[0], r0, lensType, fov, 180.0, ray0);
      lensray::pixelToRay<double>(points_[1][k].x, points_[1][k].y, c1, radius[1], r1, lensType, fov, 0.0, ray1);
      for (int i = 0; i < 3; ++i) sum += (ray0[i] - ray1[i]) * (ray0[i] - ray1[i]);
    }
    return sum;
  } catch (const std::exception&) {
    return 0.0;
  }
}

}  // namespace kor
