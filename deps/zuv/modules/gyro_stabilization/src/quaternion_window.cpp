/*
 * Stateless quaternion arithmetic on orientation tracks: averaging, unwrapping a rotation vector,
 * halving an arc, and choosing the sample indices where two tracks differ enough to deserve a key.
 * The functions do not call one another, and inputs are taken to be unit quaternions. Eigen stores
 * coefficients as x, y, z, w but its constructor takes w first, which explains the index
 * shuffling.
 */
#include "gyro_stabilization/quaternion_window.h"

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace kor {

using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Quaterniond principalQuaternion(const Eigen::Matrix4d& windowSum)
{
    // For a sum of outer products c * c^T, the first left singular vector is the unit quaternion
    // with the greatest weighted squared dot product with the inputs. Its sign is arbitrary, so
    // callers that compare it must handle both.
    Eigen::JacobiSVD<Eigen::Matrix4d> svd(windowSum, Eigen::ComputeFullU);
    const Eigen::Vector4d u = svd.matrixU().col(0);
    return Quaterniond(u[3], u[0], u[1], u[2]);
}

// Rotation vectors that differ by whole turns along the axis describe one rotation; this returns
// the one closest to reference. With theta = 0.2 about X and reference (6, 0, 0), c is about 0.92,
// the candidates are 6.48 and 0.2, and 6.48 wins.
Vector3d rotationVectorNear(const Quaterniond& q, const Vector3d& reference)
{
    const double alpha = std::acos(q.w());
    const double s = std::sin(alpha);
    Vector3d axis;
    if (s > 0) {
        axis = q.vec() / s;
    } else {
        // No rotation means no axis of its own, so whole turns are counted along the reference.
        const double len = reference.norm();
        if (len == 0) return reference;
        axis = reference / len;
    }
    const double theta = 2 * alpha;
    const double c = (axis.dot(reference) - theta) / (2 * kPi);
    const Vector3d up = axis * (std::ceil(c) * 2 * kPi + theta);
    const Vector3d down = axis * (std::floor(c) * 2 * kPi + theta);
    return (up - reference).squaredNorm() < (down - reference).squaredNorm() ? up : down;
}

Quaterniond quaternionMidpoint(const Quaterniond& a, const Quaterniond& b)
{
    const double d = a.coeffs().dot(b.coeffs());
    // k equals 1 / |a + b| for unit inputs, or 1 / |a - b| when the dot product is negative, so
    // the result is unit to float precision. Subtracting in that case keeps to the shorter arc.
    const double k = static_cast<float>(0.5 / std::sqrt((std::abs(d) + 1) * 0.5));
    return Quaterniond(d > 0 ? Eigen::Vector4d(k * (a.coeffs() + b.coeffs()))
                             : Eigen::Vector4d(k * (a.coeffs() - b.coeffs())));
}

bool selectBoundaryKeys(const std::vector<Quaterniond>& P, const std::vector<Quaterniond>& Q,
                        const std::vector<Vector3d>& points, double sx, double sy, std::vector<bool>& keys)
{
    const size_t n = std::min(P.size(), Q.size());
    std::vector<int> found;
    long runStart = -1;
    auto closeRun = [&](long end) {  // end is one past the run
        if (runStart < 0) return;
        // A run becomes its middle index, halves rounding up: samples 3 to 6 give 4.5 and so key
        // 5.
        const float mean = (static_cast<float>(runStart) + static_cast<float>(end - 1)) / 2.0f;
        found.push_back(static_cast<int>(std::lround(mean)));
        runStart = -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const Quaterniond r = P[i].conjugate() * Q[i];
        bool marked = false;
        for (const Vector3d& p : points) {
            const Vector3d q = r * p;
            if (q.x() / q.z() - p.x() >= sx || q.y() / q.z() - p.y() >= sy) {
                marked = true;
                break;
            }
        }
        if (marked && runStart < 0) runStart = static_cast<long>(i);
        if (!marked) closeRun(static_cast<long>(i));
    }
    // Closes a run that lasts to the final sample, which the loop never sees end.
    closeRun(static_cast<long>(n));
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i]) found.push_back(static_cast<int>(i));
    std::sort(found.begin(), found.end());

    while (found.size() > 4) {
        bool removed = false;
        size_t j = 1;
        // The bound keeps j + 2 short of the last entry and j starts at 1, so the first and last
        // keys survive the thinning.
        while (j + 3 < found.size()) {
            if (found[j + 1] - found[j] < 5) {
                if (found[j] - found[j - 1] > found[j + 2] - found[j + 1]) {
                    found.erase(found.begin() + static_cast<long>(j) + 2);
                } else {
                    found.erase(found.begin() + static_cast<long>(j));
                    removed = true;
                    ++j;
                }
            } else {
                ++j;
            }
        }
        if (!removed) break;
    }
    // Entries are only ever set here. A key that was true on entry stays true even if thinning
    // dropped it from found.
    for (int k : found) {
        if (k < 0) continue;
        if (static_cast<size_t>(k) >= keys.size()) keys.resize(static_cast<size_t>(k) + 1, false);
        keys[static_cast<size_t>(k)] = true;
    }
    return true;
}

}  // namespace kor
