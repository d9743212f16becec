/*
 * Computes stabilized map rows in plain C++ and chooses between that and the AVX2 version. An
 * EquirectJob does the shared work once in its constructor: mid-frame rotation, read-out samples
 * and per-column sines and cosines. After that row() is const and writes just its own map row, so
 * different rows can run on different threads.
 */
#include "Steadix/SteadixCore/private/EquirectRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Steadix/Geometry/SteadixMathAvx2.h"
#include "Steadix/SteadixCore/SteadixRender.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "platform/cpu_paths.h"

namespace steadix {
namespace {

constexpr int kSampleCount = 52;
constexpr double kSampleStep = 0.02;

std::atomic<bool> vectorAllowed{true};

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

}  // namespace

// Precomputes the slerp constants of each neighbouring pair, sparing every cell an acos and a
// sine. Fewer than two samples give no segments.
ReadOutSamples::ReadOutSamples(const std::vector<std::array<double, 4>>& samples)
    : Q_(samples), segments_(samples.size() > 1 ? samples.size() - 1 : 0)
{
    for (size_t k = 0; k < segments_.size(); ++k) {
        const auto& p = Q_[k];
        const auto& q = Q_[k + 1];
        const double d = p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3];
        Segment& seg = segments_[k];
        // q and -q are the same rotation; a negative dot product means the pair lies on the long
        // arc, so one end has to be flipped.
        seg.negate = d < 0.0;
        // Nearly equal samples have a sine close to zero, which must not be divided by.
        seg.linear = std::fabs(d) >= 1.0 - 2.220446049250313e-16;
        if (!seg.linear) {
            seg.alpha = std::acos(std::fabs(d));
            seg.invSin = 1.0 / std::sin(seg.alpha);
        }
    }
}

EquirectJob::EquirectJob(const Cube2fisheyeMap& cube_, kor::Stabilizer::GyroStabilizer& stabilizer, cv::Mat& map_,
                         const Quatf& a_, const Quatf& b_, double t, double sweep)
    : cube(cube_), map(map_), a(a_), b(b_), Q(kSampleCount, std::array<double, 4>{0, 0, 0, 1})
{
    const int R = map.rows, C = map.cols;
    // R - 1 puts the last row exactly at pi, so R must be at least 2; columns wrap around and
    // divide by C.
    dTheta = 3.141592653589793 / (R - 1);
    const double dPhi = 6.283185307179586 / C;
    M = quatMul(quatMul(b, getQuaternionAt(stabilizer, t)), a);
    std::vector<double> times(kSampleCount);
    // Sample k lies at read-out fraction k * 0.02: k = 0 is t - sweep / 2, k = 50 is t + sweep /
    // 2, and k = 51 is one step past the end.
    for (int k = 0; k < kSampleCount; ++k)
        times[k] = (t - sweep * 0.5) + (k * kSampleStep) * sweep;
    std::vector<Eigen::Quaterniond> fetched;
    stabilizer.getQuaternions(times, fetched);
    // Samples the stabilizer does not return stay at the identity.
    for (size_t k = 0; k < Q.size() && k < fetched.size(); ++k)
        Q[k] = {fetched[k].x(), fetched[k].y(), fetched[k].z(), fetched[k].w()};
    samples = std::make_unique<ReadOutSamples>(Q);
    cosPhi.resize(C);
    sinPhi.resize(C);
    for (int c = 0; c < C; ++c) {
        const double phi = 6.2831854820251465 - c * dPhi;
        cosPhi[c] = std::cos(phi);
        sinPhi[c] = std::sin(phi);
    }
}

// The read-out time depends on where the lens saw the direction, which depends on the rotation at
// that time. The first look-up uses the mid-frame rotation to estimate the position; its v or u
// picks the rotation for the second.
void EquirectJob::cell(int c, double st, double ct, bool horizontal, cv::Vec2f* out) const
{
    const Vec3f d{static_cast<float>(st * cosPhi[c]), static_cast<float>(st * sinPhi[c]), static_cast<float>(ct)};
    float first3[3];
    cube.lookup(quatRotate(M, d), first3);
    // Written negated so that a NaN weight also counts as not seen.
    if (!(first3[2] >= kMinWeight)) {
        out[c] = cv::Vec2f(0.0f, 0.0f);
        return;
    }
    const Quatf qs = samples->at(horizontal ? first3[1] : first3[0]);
    const Quatf Rs = quatMul(quatMul(b, qs), a);
    float second[3];
    cube.lookup(quatRotate(Rs, d), second);
    out[c] = cv::Vec2f(clamp01(second[0]), clamp01(second[1]));
}

void EquirectJob::row(int r, bool horizontal, bool vector) const
{
    if (vector && cube.faceWidth <= avx2::kMaxFaceWidth) {
        rowAvx2(r, horizontal);
        return;
    }
    const double theta = r * dTheta;
    const double st = std::sin(theta), ct = std::cos(theta);
    cv::Vec2f* out = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; ++c)
        cell(c, st, ct, horizontal, out);
}

bool equirectVectorRows()
{
    // Relaxed order is enough, since the flag guards no other data.
    return kor::platform::CpuAvx2Path() && vectorAllowed.load(std::memory_order_relaxed);
}

void setEquirectVectorRowsAllowed(bool allowed) { vectorAllowed = allowed; }

}  // namespace steadix
