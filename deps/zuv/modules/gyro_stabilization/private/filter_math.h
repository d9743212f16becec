// Small helpers shared by the orientation filters.
#pragma once

#include "gyro_stabilization/gyro_types.h"
#include "gyro_stabilization/rotation_math.h"

#include <Eigen/SVD>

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

// V diag(1 / (sigma + 2^-52)) U^T: an inverse that stays finite for a
// singular matrix.
inline Eigen::Matrix3d regularizedInverse(const Eigen::Matrix3d& S)
{
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d inverseSigma = Eigen::Matrix3d::Zero();
    for (int k = 0; k < 3; ++k) inverseSigma(k, k) = 1 / (svd.singularValues()[k] + 2.220446049250313e-16);
    return svd.matrixV() * inverseSigma * svd.matrixU().transpose();
}

// Rotation vector of the smallest rotation from a onto b (zero for none).
inline Eigen::Vector3d smallestTurn(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    const Eigen::AngleAxisd aa(Eigen::Quaterniond::FromTwoVectors(a, b));
    return aa.angle() > 0 ? Eigen::Vector3d(aa.angle() * aa.axis()) : Eigen::Vector3d::Zero();
}

}  // namespace detail
}  // namespace Stabilizer
}  // namespace kor
