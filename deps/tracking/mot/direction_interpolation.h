#pragma once

// Spherical interpolation between two unit viewing directions.

#include <Eigen/Core>

namespace bva {

// t = 0 gives a, t = 1 gives b; outside [0, 1] it extrapolates. Nearly equal
// directions blend linearly. The result is not renormalised; the dot
// product and the weights are rounded to single precision.
Eigen::Vector3d slerpDirection(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double t);

}  // namespace bva
