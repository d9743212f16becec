/*
 * Fits a two-lens rig to matched pixel pairs, giving a result that other fits can be compared
 * with. solve() unpacks the starting rig into arrays of doubles and adds one PairCost per pair.
 * Each cost turns its two pixels into directions with ray(), which inverts the lens polynomial,
 * and returns their difference. Ceres changes the arrays in place, and solve() copies them back
 * into a Rig as floats. The two pixel lists must match index by index.
 */
#pragma once

// An independent solution of the lens fit for the tests: the lens
// polynomial inverted by bisection, rotations by Eigen, derivatives by
// central differences, solved by Ceres.

#include <cmath>
#include <vector>

#include <Eigen/Geometry>
#include <ceres/ceres.h>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"

namespace referencefit {

// Needs a polynomial that rises over 0 to half degrees. Each step keeps the part that holds the
// answer: with half = 90, a first middle of 45 whose value is too small leaves 45 to 90. A value
// beyond either end settles on that end, and 100 halvings shrink the interval to the limit of a
// double.
inline double invertByBisection(double value, int lensType, double half) {
  double lo = 0, hi = half;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (lo + hi);
    (ZidaDuzuvuvaViv::EvaluateLensPolynomial(mid, lensType) < value ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Direction of a lens pixel as a unit vector in the frame shared by both lenses, the reverse of
// rigpairs::project. The rotation holds the x, y and z angles in degrees, in that order.
inline Eigen::Vector3d ray(double px, double py, const double* center, double radius, const double* rotation,
                           int lensType, double fov, double extraZ) {
  const double dx = px - center[0], dy = py - center[1];
  // The distance from the centre becomes a polynomial value: on the rim, where it equals the
  // radius, this is P(fov / 2) and theta comes out as half the field of view.
  const double scaled = std::hypot(dx, dy) * ZidaDuzuvuvaViv::EvaluateLensPolynomial(fov / 2, lensType) / radius;
  const double theta = invertByBisection(scaled, lensType, fov / 2) * M_PI / 180;
  const double phi = std::atan2(dy, dx);
  const Eigen::Vector3d u(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
  auto turn = [](double degrees, const Eigen::Vector3d& axis) { return Eigen::AngleAxisd(degrees * M_PI / 180, axis); };
  // Q takes a shared direction into the lens frame, with the same factors in the same order as
  // rigpairs::lensMatrix; changing the order changes what the angles mean.
  const Eigen::Matrix3d Q = (turn(rotation[1] + 90, Eigen::Vector3d::UnitY()) *
                             turn(rotation[2], Eigen::Vector3d::UnitZ()) *
                             turn(rotation[0], Eigen::Vector3d::UnitX()) * turn(extraZ, Eigen::Vector3d::UnitZ()))
                                .toRotationMatrix();
  // The transpose of a rotation is its inverse, so this leads from the lens frame back to the
  // shared one.
  return Q.transpose() * u;
}

struct PairCost {
  double x0, y0, x1, y1;
  int lensType;
  double fov;
  bool operator()(const double* rot0, const double* rot1, const double* c0, const double* c1, const double* r0,
                  const double* r1, double* residual) const {
    // Lens 0 carries the extra half turn about z and lens 1 none, as in rig_pairs.h. For a small
    // angle between the two unit vectors the difference is about that angle in radians: 1 degree
    // gives 0.0175.
    const Eigen::Vector3d d = ray(x0, y0, c0, r0[0], rot0, lensType, fov, 180) - ray(x1, y1, c1, r1[0], rot1, lensType, fov, 0);
    for (int i = 0; i < 3; ++i) residual[i] = d[i];
    return true;
  }
};

inline rigpairs::Rig solve(const rigpairs::Rig& start, const std::vector<std::vector<cv::Point2f>>& pairs) {
  double rot[2][3], center[2][2], radius[2];
  for (int i = 0; i < 2; ++i) {
    rot[i][0] = start.rx[i]; rot[i][1] = start.ry[i]; rot[i][2] = start.rz[i];
    center[i][0] = start.cx[i]; center[i][1] = start.cy[i];
    radius[i] = start.radius[i];
  }
  // Rounded through float just as rigpairs::project does, so both sides scale by the same field of
  // view.
  const double fov = static_cast<float>(ZidaDuzuvuvaViv::GetLensFovDegree(start.lensType));
  ceres::Problem problem;
  // The problem owns the loss and the costs and frees them; one loss object may serve all residual
  // blocks.
  ceres::LossFunction* loss = new ceres::HuberLoss(4.0);
  for (size_t k = 0; k < pairs[0].size(); ++k) {
    // The sizes are 3 residuals, then rotations 3 and 3, centres 2 and 2, radii 1 and 1. They must
    // follow the argument order of PairCost and of AddResidualBlock.
    auto* cost = new ceres::NumericDiffCostFunction<PairCost, ceres::CENTRAL, 3, 3, 3, 2, 2, 1, 1>(
        new PairCost{pairs[0][k].x, pairs[0][k].y, pairs[1][k].x, pairs[1][k].y, start.lensType, fov});
    problem.AddResidualBlock(cost, loss, rot[0], rot[1], center[0], center[1], &radius[0], &radius[1]);
  }
  // Turning both lenses together leaves the length of each residual unchanged, so one rotation is
  // pinned to make the solution definite. The block must already belong to the problem, hence
  // after the loop.
  problem.SetParameterBlockConstant(rot[0]);
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::DENSE_QR;
  options.max_num_iterations = 200;
  options.function_tolerance = 1e-14;
  options.gradient_tolerance = 1e-14;
  options.parameter_tolerance = 1e-12;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  rigpairs::Rig out = start;
  for (int i = 0; i < 2; ++i) {
    out.rx[i] = static_cast<float>(rot[i][0]); out.ry[i] = static_cast<float>(rot[i][1]);
    out.rz[i] = static_cast<float>(rot[i][2]);
    out.cx[i] = static_cast<float>(center[i][0]); out.cy[i] = static_cast<float>(center[i][1]);
    out.radius[i] = static_cast<float>(radius[i]);
  }
  return out;
}

}  // namespace referencefit
