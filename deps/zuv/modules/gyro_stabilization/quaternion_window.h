// Functions over windows of orientations used by the smoothing code.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

namespace kor {

// Dominant left singular vector of a window sum of q q^T (x, y, z, w); its
// sign is the decomposition's.
Eigen::Quaterniond principalQuaternion(const Eigen::Matrix4d& windowSum);

// The rotation vector of q, unwrapped by whole turns, nearest to reference.
Eigen::Vector3d rotationVectorNear(const Eigen::Quaterniond& q, const Eigen::Vector3d& reference);

// Unit quaternion half-way between a and the nearer of b and -b (scale in
// single precision).
Eigen::Quaterniond quaternionMidpoint(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b);

// Marks the indices where the relative rotation conj(P_i) Q_i shifts some
// test point by sx or sy or more, keys the middle of each marked run (and
// every index already set in keys), thins keys closer than 5 while more
// than four remain, and writes the result back into keys.
bool selectBoundaryKeys(const std::vector<Eigen::Quaterniond>& P, const std::vector<Eigen::Quaterniond>& Q,
                        const std::vector<Eigen::Vector3d>& points, double sx, double sy, std::vector<bool>& keys);

}  // namespace kor
