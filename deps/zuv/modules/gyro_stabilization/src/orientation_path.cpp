/*
 * Smooths camera-like orientation paths and derives side and travel directions from them. Two
 * smoothers rewrite S in place while passing each result through clampRotation with the matching
 * entry of R, one by a sliding window average and one by repeated three-point passes. Direction
 * building gives each orientation a side vector and bridges stretches where the x axis is close to
 * vertical. The travel search looks for a long stretch with a steady rotation axis and takes a
 * common heading from it.
 */
#include "gyro_stabilization/orientation_path.h"

#include "gyro_stabilization/quaternion_window.h"
#include "gyro_stabilization/rotation_math.h"
#include "gyro_stabilization/sliding_window_filters.h"

#include <algorithm>
#include <cmath>

using Eigen::Matrix4d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace kor {
namespace {

// The product is the same for q and -q, so orientations can be summed without aligning their
// signs.
Matrix4d outer(const Quaterniond& q) { return q.coeffs() * q.coeffs().transpose(); }

// The rotated x axis crossed with the vertical: horizontal, perpendicular to
// the axis, not normalised.
Vector3d sideOf(const Quaterniond& q) { return (q * Vector3d::UnitX()).cross(Vector3d::UnitZ()); }

}  // namespace

void smoothByWindowAverage(std::vector<Quaterniond>& S, const std::vector<Quaterniond>& R, double margin,
                           int width)
{
    const int N = static_cast<int>(std::min(S.size(), R.size()));
    if (N == 0) return;
    // The half width shrinks for short paths. Smoothing takes place only from h = 2 on, which
    // needs a width of at least 4 and at least 6 samples; otherwise S is left as it is.
    const int h = std::min(width / 2, N / 2 - 1);
    const int count = 2 * h + 1;
    if (count <= 3) return;

    // Starting from R means that the first and last outputs, which no phase writes, are taken from
    // R. Results are collected apart from S because the running sum still has to subtract the
    // unsmoothed values.
    std::vector<Quaterniond> O(R.begin(), R.begin() + N);
    Matrix4d M = outer(S[0]);
    int u = 1;
    for (int i = 1; i < N; ++i) {
        M += outer(S[i]);
        // A full window holds count - 1 = 2h samples. With h = 2, step i = 5 covers S[2..5] and
        // writes O[3].
        if (u + 1 < count)
            ++u;
        else
            M -= outer(S[i + 1 - count]);
        // Filling: the window S[0..i] stands for its middle, (i + 1) / 2.
        if (i < count && i % 2 == 1)
            O[(i + 1) / 2] = clampRotation(principalQuaternion(M), R[(i + 1) / 2], margin);
        else if (i >= count)
            O[i - h] = clampRotation(principalQuaternion(M), R[i - h], margin);
    }
    // Closing: the window keeps ending at S[N-1] and loses its oldest sample
    // after every step but the first, so output N-1-h+k averages
    // S[N-2h+2k .. N-1]: contiguous, the filling phase mirrored.
    int oldest = N - 2 * h;
    for (int j = 0; j < count; ++j) {
        if (j % 2 == 1) {
            const int at = N - 1 - h + (j - 1) / 2;
            O[at] = clampRotation(principalQuaternion(M), R[at], margin);
        }
        if (j > 0 && oldest < N) M -= outer(S[oldest++]);
    }
    std::copy(O.begin(), O.end(), S.begin());
}

void smoothByThreePointPasses(std::vector<Quaterniond>& S, const std::vector<Quaterniond>& R, double margin,
                              int passes)
{
    const size_t N = std::min(S.size(), R.size());
    if (N <= 2 || passes <= 0) return;
    // The margin is kept at 0.01 or above.
    const double m = std::max(0.01, margin);
    std::vector<Quaterniond> next(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(N));
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass reads only values of the pass before, and the two end samples stay fixed.
        // Influence spreads by one sample per pass, so ten passes reach ten neighbours on either
        // side.
        for (size_t i = 1; i + 1 < N; ++i) next[i] = clampRotation(slerpAverage3(S[i - 1], S[i], S[i + 1]), R[i], m);
        std::swap_ranges(next.begin() + 1, next.end() - 1, S.begin() + 1);
    }
}

void fillDirectionGap(const std::vector<Quaterniond>& S, std::vector<Vector3d>& D, int lo, int hi)
{
    // D[lo] and D[hi] have to be filled beforehand. The gap is halved recursively: for 10 and 14,
    // index 12 is set first, then 11 and 13 from their new neighbours.
    if (hi - lo < 2) return;
    const int mid = (lo + hi) / 2;
    const Vector3d w = S[mid] * Vector3d::UnitX();
    Vector3d g = slerpDirection(D[lo], D[hi], 0.5);
    // Opposite ends have no midpoint: take the sample's own -y axis.
    if (!(g.squaredNorm() > 1e-24)) g = -(S[mid] * Vector3d::UnitY());
    // Removes the part of g along the x axis, so the result is perpendicular to the forward
    // direction of this sample.
    D[mid] = normalizedVec3(w.cross(g).cross(w));
    if (lo + 1 < mid) fillDirectionGap(S, D, lo, mid);
    if (mid + 1 < hi) fillDirectionGap(S, D, mid, hi);
}

void buildDirections(const std::vector<Quaterniond>& S, double verticalLimit, int minRunLength,
                     std::vector<Vector3d>& D)
{
    const int N = static_cast<int>(S.size());
    D.resize(S.size());
    std::vector<bool> unusable(S.size(), false);
    for (int i = 0; i < N; ++i) {
        const Vector3d s = sideOf(S[i]);
        // The length of the side vector is the sine of the angle between the x axis and the
        // vertical, so it shrinks to zero as the axis becomes vertical.
        if (s.norm() < verticalLimit)
            unusable[i] = true;
        else
            D[i] = s / s.norm();
    }
    // Usable runs too short to trust, ended by an unusable sample.
    for (int i = 0, r = 0; i < N; ++i) {
        if (!unusable[i]) {
            ++r;
            continue;
        }
        if (r > 0 && r < minRunLength)
            for (int k = i - r; k < i; ++k) unusable[k] = true;
        r = 0;
    }
    const auto down = [&](int k) { D[k] = -(S[k] * Vector3d::UnitY()); };
    // Here e is the last usable index before the gap and n the first usable one after it; -1 means
    // there is none on that side.
    int e = -1;
    for (int j = 0; j < N - 1;) {
        if (!unusable[j]) {
            e = j++;
            continue;
        }
        int n = -1;
        for (int k = j; k < N - 1; ++k)
            if (!unusable[k]) {
                n = k;
                break;
            }
        if (e < 0 && n >= 0) {
            // A short leading gap takes the side vectors as they are, not normalised. For n = 100,
            // indices 0 to 39 take the -y axis and 40 to 99 blend towards D[100].
            if (n <= 60) {
                for (int k = 0; k < n; ++k) D[k] = sideOf(S[k]);
            } else {
                for (int k = 0; k <= n - 61; ++k) down(k);
                fillDirectionGap(S, D, n - 61, n);
            }
            j = n;
        } else if (e >= 0 && n >= 0) {
            // Long inner gaps blend only near their ends. For e = 100 and n = 300, indices 145 to
            // 254 take the -y axis, leaving 101 to 144 and 255 to 299 to be filled. The anchors
            // must be set before the filling calls.
            if (n < e + 120) {
                fillDirectionGap(S, D, e, n);
            } else {
                for (int k = e + 45; k <= n - 46; ++k) down(k);
                fillDirectionGap(S, D, e, e + 45);
                fillDirectionGap(S, D, n - 46, n);
            }
            j = n;
        } else if (e >= 0) {
            // A trailing gap mirrors the leading one: short ones use raw side vectors, longer ones
            // blend over about 60 samples and then hold the -y axis.
            if (N - j - 1 < 60) {
                for (int k = e; k < N; ++k) D[k] = sideOf(S[k]);
            } else {
                for (int k = j + 60; k < N; ++k) down(k);
                fillDirectionGap(S, D, e, j + 60);
            }
            break;
        } else {
            for (int k = j; k < N; ++k) down(k);
            break;
        }
    }
    // The scan stops before the last index: an unusable last sample after a
    // usable one (or a lone sample) copies its neighbour.
    if (N > 0 && unusable[N - 1] && (N == 1 || !unusable[N - 2]))
        D[N - 1] = N > 1 ? D[N - 2] : Vector3d(0, 1, 0);
}

int findTravelDirection(const std::vector<Quaterniond>& S, const std::vector<Quaterniond>& R,
                        const Vector3d& U, Vector3d& side, Vector3d& travel)
{
    const int N = static_cast<int>(std::min(S.size(), R.size()));
    if (N == 0) {
        // A return of 1 means that side is the vertical and travel was not written; 0 means both
        // were set.
        side = Vector3d::UnitZ();
        return 1;
    }
    // The cosine of 81 degrees is about 0.156, so a sample counts once its U direction is more
    // than 9 degrees away from the horizontal. More than 50 such samples are needed to go on.
    const double tiltLimit = std::cos(81 * 3.14159265358979323846 / 180);
    int tilted = 0;
    for (int i = 0; i < N; ++i)
        if (std::abs(normalizedVec3(S[i] * U).z()) > tiltLimit) ++tilted;
    if (tilted <= 50) {
        side = Vector3d::UnitZ();
        return 1;
    }

    std::vector<Vector3d> A;
    for (int k = 1; k < N; ++k) A.push_back(normalizedVec3((R[k] * R[k - 1].conjugate()).vec()));
    // Labels: 2 steady, 1 wavering, 0 changing axis; P their running sums.
    std::vector<int> P;
    for (size_t k = 1; k < A.size(); ++k) {
        const double d = (A[k] - A[k - 1]).norm();
        P.push_back((P.empty() ? 0 : P.back()) + (d < 0.05 ? 2 : d < 0.15 ? 1 : 0));
    }
    std::vector<int> F;
    // Running sums give the total of 20 labels by one subtraction. Reaching 20 out of 40 means
    // wavering on average: ten steady and ten changing labels just pass.
    for (size_t k = 20; k < P.size(); ++k) F.push_back(P[k] - P[k - 20] >= 20 ? 1 : 0);

    int bestO = 0, bestT = 0;
    bool found = false;
    for (int k = 1, o = 0, t = 0; k < static_cast<int>(F.size()); ++k) {
        if (F[k] == 1) t = k;
        if (F[k - 1] == 0) {
            // Short stretches are ignored, and with equal lengths the earlier one is kept.
            if (t - o > 8 && (!found || t - o > bestT - bestO)) {
                bestO = o;
                bestT = t;
                found = true;
            }
            o = k;
        }
    }
    if (!found) {
        // Without a steady stretch the first orientation alone decides. These two vectors are not
        // normalised.
        const Vector3d w = S[0] * U;
        travel = w.cross(Vector3d::UnitZ());
        side = (-w).cross(travel);
        return 0;
    }
    // F[f] covers the 20 labels after P[f], so adding 12 lands near the middle of that span in A.
    Vector3d heading = A[(bestO + bestT) / 2 + 12];
    heading.z() = 0;
    heading = normalizedVec3(heading);
    Vector3d s = Vector3d::Zero();
    for (int L = bestO + 12; L <= bestT + 11; ++L) {
        const Vector3d y = Vector3d::UnitZ().cross(-(S[L] * U));
        // Each horizontal perpendicular is flipped to agree with the heading before summing, so
        // opposite signs add up instead of cancelling.
        if (y.dot(heading) >= 0)
            s += y;
        else
            s -= y;
    }
    travel = normalizedVec3(s);
    side = Vector3d::UnitZ();
    return 0;
}

}  // namespace kor
