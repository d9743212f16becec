// Small helpers shared by the orientation filters.
#pragma once

#include "gyro_stabilization/gyro_types.h"
#include "gyro_stabilization/rotation_math.h"

#include <cmath>

namespace kor {
namespace Stabilizer {
namespace detail {

inline Eigen::Vector3d accOf(const GyroSample& s) { return Eigen::Vector3d(s.acc[0], s.acc[1], s.acc[2]); }
inline Eigen::Vector3d rateOf(const GyroSample& s) { return Eigen::Vector3d(s.rate[0], s.rate[1], s.rate[2]); }

inline bool isFinite(const GyroSample& s)
{
    return std::isfinite(s.time) && accOf(s).allFinite() && rateOf(s).allFinite();
}

// The rotation of the rotation vector v; no rotation when its angle is NaN.
inline Eigen::Matrix3d expOrIdentity(const Eigen::Vector3d& v)
{
    if (std::isnan(v.norm())) return Eigen::Matrix3d::Identity();
    return rotationVectorToMatrix(v);
}

}  // namespace detail
}  // namespace Stabilizer
}  // namespace kor
