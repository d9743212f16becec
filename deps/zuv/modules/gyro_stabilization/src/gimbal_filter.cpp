/*
 * Steadies an orientation stream by moving a virtual camera, current, with limited yaw, pitch and
 * roll rates. Each step measures how far the queued samples lie from current, steers the rates
 * towards the mean of the older part of the window and applies them as one rotation. feed emits a
 * result for the oldest sample once the window is full, and flush drains what remains. Rates and
 * counters carry over from step to step, so samples must arrive in order. Angles are in half
 * turns: 1 means 180 degrees.
 */
#include "gyro_stabilization/sliding_window_filters.h"

#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cmath>

namespace kor {

using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;

double clampAbs(double v, double bound) { return std::min(std::max(v, -bound), bound); }

// Indices of the parameter rows.
enum { kZone1, kZone2, kErrorBound, kSlowRate, kMaxRate, kFastRate, kSlowStep, kNormalStep, kMediumStep, kLargeStep };
}  // namespace

GimbalFilter::GimbalFilter()
{
    // Entries follow the enum order, in half turns and, for rates, per step. For yaw the zones end
    // at 8 and 13 degrees and the fastest rate is 3 degrees.
    yawParams = {2.0 / 45, 13.0 / 180, 4.0 / 45, 1.0 / 1800, 1.0 / 225, 1.0 / 60, 1.0 / 60000, 1.0 / 3600, 1.0 / 900, 1.0 / 360};
    pitchParams = yawParams;
    rollParams = {1.0 / 18, 1.0 / 12, 5.0 / 36, 1.0 / 1800, 1.0 / 360, 1.0 / 90, 1.0 / 60000, 1.0 / 3600, 1.0 / 900, 1.0 / 360};
}

void GimbalFilter::reset()
{
    SlidingWindowFilterBase::reset();
    initialized = false;
    current = Quaterniond::Identity();
    yawRate = pitchRate = rollRate = 0;
    yawUp = yawDown = pitchUp = pitchDown = rollUp = rollDown = 0;
    gimbalWindow.clear();
    gimbalTimes.clear();
}

// Splits g so that g = X(roll) * Y(pitch) * Z(yaw), the order in which computeStep multiplies its
// result. A quarter turn of yaw gives v = (0, -1, 0), so x = 0, y = 1 and yaw = 0.5.
Vector3d GimbalFilter::decompose(const Quaterniond& g)
{
    const Vector3d v = g.conjugate() * Vector3d(1, 0, 0);
    // Rounding can push v.z() just past 1, where asin would return NaN.
    const double pitch = std::asin(std::min(1.0, std::max(-1.0, v.z()))) / kPi;
    const double c = std::cos(kPi * pitch);
    double x, y;
    // Near a vertical view c approaches zero and the division loses meaning, so only the signs are
    // used.
    if (c > 1e-10) {
        x = clampAbs(v.x() / c, 1);
        y = clampAbs(-v.y() / c, 1);
    } else {
        x = v.x() < 0 ? -1 : 1;
        y = v.y() < 0 ? -1 : 1;
    }
    const double yaw = std::atan2(y, x) / kPi;
    const Quaterniond r = g * quatZ(-kPi * yaw) * quatY(kPi * pitch).conjugate();
    const double roll = 2 * std::atan2(r.x(), r.w()) / kPi;
    return Vector3d(yaw, pitch, roll);
}

Quaterniond GimbalFilter::computeStep()
{
    const size_t a = gimbalWindow.size();
    // A window of 30 averages its oldest 16 samples. In flush the window shrinks, and this share
    // with it.
    const size_t used = a / 2 + 1;
    Vector3d mean = Vector3d::Zero(), front = Vector3d::Zero();
    for (size_t i = 0; i < used && i < a; ++i) {
        const Vector3d angles = decompose(current.conjugate() * gimbalWindow[i]);
        if (i == 0) front = angles;
        mean += angles;
    }
    mean /= static_cast<double>(used);
    const double count = static_cast<double>(a);

    // Step and rate bounds of yaw and pitch.
    auto steer = [&](const std::array<double, 10>& P, double l, double m, bool roll, double J) {
        // e is the error left if the current rate ran for the whole window: m = 0.06, l = 0.001
        // and 30 samples leave 0.03. pull marks a rate that overshoots the mean or moves away from
        // it.
        const double t = std::abs(l), M = std::abs(m), e = m - count * l;
        const bool pull = t > M || (m > 0 && l < 0) || (m < 0 && l > 0);
        double u, h;
        if (M < P[kZone1]) {
            if (t < P[kSlowRate]) {
                u = P[kSlowStep];
                h = P[kSlowRate];
            } else {
                u = roll ? P[kMediumStep] : P[kNormalStep];
                h = P[kMaxRate];
            }
            // While pulling, e opposes l, so a step no larger than t can stop the motion but not
            // reverse it.
            if (pull) u = std::min(t, P[kSlowRate]);
        } else if (M < P[kZone2]) {
            if (t < P[kSlowRate]) {
                u = std::max(P[kMediumStep], P[kSlowRate] - t);
                h = std::max(P[kSlowRate], std::abs(2 * l));
            } else {
                u = P[kNormalStep];
                h = P[kMaxRate];
            }
            if (pull) u = std::min(t, P[kMaxRate]);
        } else {
            h = P[kFastRate];
            if (roll || std::abs(e) < P[kErrorBound]) {
                u = t < P[kMaxRate] ? std::max(P[kLargeStep], P[kMaxRate] / 2 - t) : P[kMediumStep];
                if (pull) u = P[kLargeStep];
                if (roll && std::abs(e) > J) u = P[kLargeStep];
            } else {
                u = (t < P[kMaxRate] && P[kMaxRate] - t > P[kLargeStep]) ? P[kMaxRate] - t : P[kLargeStep];
            }
        }
        return clampAbs(l + clampAbs(e, u), h);
    };
    // The follow limit keeps the view from lagging too far behind the oldest
    // sample; each bite tightens it by counterStep.
    auto follow = [&](double rate, double f, double base, double floor, double k, int32_t& up, int32_t& down,
                      bool yaw) {
        if (!limitFollow) return rate;
        const double d = f - rate;
        if (d > 0) {
            // The excess over g is added to the rate, so the remaining lag is exactly g. With base
            // 0.089, no earlier bites and d = 0.1, the rate grows by 0.011, even past the cap set
            // in steer.
            const double g = std::max(floor, base - (up + k) * counterStep);
            if (d > g) {
                rate += d - g;
                ++up;
            } else if (up > 0) {
                --up;
            }
            if (yaw && down > 0) --down;
        } else {
            const double g = std::max(floor, base - (down + k) * counterStep);
            if (d < -g) {
                rate += d + g;
                ++down;
            } else if (down > 0) {
                --down;
            }
            if (yaw && up > 0) --up;
        }
        return rate;
    };
    // Read before roll is updated, so bites from earlier steps tighten yaw and pitch now; rollUp =
    // 4 acts like two extra bites.
    const double k = std::max(rollUp, rollDown) * 0.5;
    yawRate = steer(yawParams, yawRate, mean[0], false, 0);
    yawRate = follow(yawRate, front[0], yawParams[kErrorBound], yawParams[kZone1], k, yawUp, yawDown, true);
    pitchRate = steer(pitchParams, pitchRate, mean[1], false, 0);
    pitchRate = follow(pitchRate, front[1], pitchParams[kErrorBound], pitchParams[kZone1], k, pitchUp, pitchDown, false);
    // Roll gets what the larger remaining yaw or pitch lag leaves of its 25 degree bound: 10
    // degrees of lag leave 15. Both rates must therefore be final first.
    const double J = rollParams[kErrorBound] - std::max(std::abs(front[1] - pitchRate), std::abs(front[0] - yawRate));
    rollRate = steer(rollParams, rollRate, mean[2], true, J);
    rollRate = follow(rollRate, front[2], J, rollParams[kZone1], 0, rollUp, rollDown, false);
    return quatX(kPi * rollRate) * quatY(kPi * pitchRate) * quatZ(kPi * yawRate);
}

int GimbalFilter::feed(const Quaterniond& q, double t)
{
    gimbalWindow.push_back(q.conjugate());
    gimbalTimes.push_back(t);
    if (!initialized) {
        yawRate = pitchRate = rollRate = 0;
        yawUp = yawDown = pitchUp = pitchDown = rollUp = rollDown = 0;
        // Starting on the first sample makes the initial error zero; no output is stored yet.
        current = gimbalWindow.back();
        initialized = true;
        return 0;
    }
    // With a size of 30, the thirtieth sample yields the first output, stamped with the time of
    // the first.
    if (static_cast<int64_t>(gimbalWindow.size()) >= gimbalWindowSize) {
        const double tau = gimbalTimes.front();
        current = (current * computeStep()).normalized();
        gimbalWindow.pop_front();
        gimbalTimes.pop_front();
        storeOutput(current, tau);
    }
    return 0;
}

void GimbalFilter::flush()
{
    while (!gimbalWindow.empty()) {
        const double tau = gimbalTimes.front();
        current = current * computeStep();
        if (current.squaredNorm() > 0) current.normalize();
        gimbalWindow.pop_front();
        gimbalTimes.pop_front();
        storeOutput(current, tau);
    }
    // The next feed then reseeds current and zeroes the rates and counters, starting a new run.
    initialized = false;
}

}  // namespace kor
