// The direction solve (Ceres brings glog: this file does not include the
// program log).
#include <cmath>

#include <ceres/ceres.h>

#include "autodirection/auto_direction_detect.h"
#include "autodirection/direction_functors.h"

namespace kor {

namespace {
constexpr double kTukeyScale = 0.005;      // residual norm past which a pair no longer pulls
// The same for the second pass: 1 - cos of about 0.29 degrees. Tracks drift
// by tenths of a degree while a frame step moves the bearings by about half a
// degree, so the wide first cut lets noisy tracks steer the solve.
constexpr double kNarrowTukeyScale = 1.25e-5;
constexpr double kPriorWeightPerPair = 0.0005;

// Moves `angles` to the minimum of the pairs' cost (Tukey loss of `scale`)
// and the prior's.
void Minimise(const std::vector<Eigen::Vector3d>& previous, const std::vector<Eigen::Vector3d>& current,
              const Eigen::Vector3d& prior, double scale, double* angles) {
  ::ceres::Problem problem;
  for (size_t i = 0; i < previous.size(); ++i) {
    problem.AddResidualBlock(new ::ceres::AutoDiffCostFunction<ceres::TransportationFunctor, 2, 2>(
                                 new ceres::TransportationFunctor(&previous[i], &current[i])),
                             new ::ceres::TukeyLoss(scale), angles);
  }
  if (prior.norm() > 0) {
    const double weight = kPriorWeightPerPair * static_cast<double>(previous.size());
    problem.AddResidualBlock(new ::ceres::AutoDiffCostFunction<ceres::ProcessFunctor, 1, 2>(
                                 new ceres::ProcessFunctor(prior, weight)),
                             nullptr, angles);
  }

  ::ceres::Solver::Options options;
  options.minimizer_type = ::ceres::TRUST_REGION;
  options.trust_region_strategy_type = ::ceres::LEVENBERG_MARQUARDT;
  options.linear_solver_type = ::ceres::DENSE_QR;
  options.max_num_iterations = 50;
  options.function_tolerance = 1e-6;
  options.gradient_tolerance = 1e-10;
  options.parameter_tolerance = 1e-8;
  options.initial_trust_region_radius = 1e4;
  options.jacobi_scaling = true;
  options.num_threads = 1;
  options.logging_type = ::ceres::SILENT;
  options.minimizer_progress_to_stdout = false;
  ::ceres::Solver::Summary summary;
  ::ceres::Solve(options, &problem, &summary);
}
}  // namespace

Eigen::Vector3d AutoDirectionDetect::SolveDirection(const std::vector<Eigen::Vector3d>& previous,
                                                    const std::vector<Eigen::Vector3d>& current,
                                                    const Eigen::Vector3d& prior) {
  // Start from the mean displacement of the bearings: static points slide
  // away from the direction of travel.
  Eigen::Vector3d m = Eigen::Vector3d::Zero();
  for (size_t i = 0; i < previous.size(); ++i) m += previous[i] - current[i];
  if (m.norm() > 0) m.normalize();
  double angles[2] = {std::atan2(std::hypot(m.x(), m.y()), m.z()), std::atan2(m.y(), m.x())};

  // A wide cut finds the basin from the rough start; a narrow one, from
  // there, leaves out the tracks that drifted.
  Minimise(previous, current, prior, kTukeyScale, angles);
  Minimise(previous, current, prior, kNarrowTukeyScale, angles);
  return ceres::DirectionOfAngles(angles);
}

}  // namespace kor
