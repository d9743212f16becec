/*
 * Smooths a stream of orientations over a sliding window and answers queries by time from the
 * smoothed results. Each feed here conjugates its input, works on the window, and passes finished
 * samples to a bounded output queue, which getOrientation interpolates. The box filter averages
 * the whole window and limits the result by a fixed angle; the other two relax the window
 * repeatedly and hold it near the raw samples using the crop boundary. Window, raw window and time
 * queues are pushed and popped together and must stay the same length. Samples have to arrive in
 * time order, because lookup is a binary search.
 */
#include "gyro_stabilization/sliding_window_filters.h"

#include "gyro_stabilization/quaternion_window.h"
#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kor {

using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;

namespace {
const Quaterniond kRz180(0, 0, 0, 1);  // (x, y, z, w) = (0, 0, 1, 0)

Quaterniond normalizedQuat(Quaterniond q)
{
    // A zero quaternion passes through instead of being divided by zero.
    if (q.squaredNorm() > 0) q.normalize();
    return q;
}

double smallestLimit(const BoundryManager& b)
{
    return std::min({b.maxRotationAboutAxis(Vector3d::UnitX()), b.maxRotationAboutAxis(Vector3d::UnitY()),
                     b.maxRotationAboutAxis(Vector3d::UnitZ())});
}
}  // namespace

Quaterniond slerpAverage3(const Quaterniond& a, const Quaterniond& b, const Quaterniond& c)
{
    // The inner steps weigh a and b as 2:1 and b and c as 1:2, so the half-way point gives each
    // input about a third.
    return slerp(slerp(a, b, 1.0 / 3), slerp(b, c, 2.0 / 3), 0.5);
}

// --- Base -------------------------------------------------------------------

bool SlidingWindowFilterBase::setLensOffset(const std::string& text)
{
    boundary.setLensOffset(text);
    // Samples already in the window were limited by the former lens, so they are dropped.
    reset();
    return true;
}

bool SlidingWindowFilterBase::setRenderView(double radius, double distance, double fovDegrees, double aspect)
{
    boundary.setRenderView(radius, distance, fovDegrees, aspect);
    return true;
}

void SlidingWindowFilterBase::reset()
{
    window.clear();
    windowTimes.clear();
    outputs.clear();
    outputTimes.clear();
    endMark = false;
}

void SlidingWindowFilterBase::storeOutput(const Quaterniond& q, double t)
{
    outputTimes.push_back(t);
    outputs.push_back(q);
    // Both queues lose their oldest entry together, so index i always names one sample in each.
    if (static_cast<int64_t>(outputs.size()) > outputCapacity) {
        outputs.pop_front();
        outputTimes.pop_front();
    }
}

// Returns the last index in [lo, n) whose time is not after t, given that t is not before
// outputTimes[lo]; -1 if lo is out of range. With times 0, 10, 20, 30 and t = 25, lo moves 0, 1, 2
// and the result is 2.
int SlidingWindowFilterBase::findInterval(double t, int lo, int n) const
{
    if (lo < 0 || lo >= n) return -1;
    int hi = n - 1;
    int mid = static_cast<int>((lo + n - 1) * 0.5);
    while (lo + 1 < hi) {
        if (t < outputTimes[mid])
            hi = mid;
        else
            lo = mid;
        mid = static_cast<int>((lo + hi) * 0.5);
    }
    // The loop ends with two candidates left, and the upper one is right only if t has reached it.
    return lo + 1 < n && t >= outputTimes[lo + 1] ? lo + 1 : lo;
}

uint8_t SlidingWindowFilterBase::getOrientation(double t, Quaterniond& out)
{
    // Status 2 means nothing stored yet, 3 a time after the newest output, 5 one before the
    // oldest, 0 a time within range. Out-of-range queries return the nearest end, with no
    // extrapolation.
    if (outputTimes.empty()) {
        out = Quaterniond::Identity();
        return 2;
    }
    if (t > outputTimes.back()) {
        out = outputs.back();
        return 3;
    }
    if (outputTimes.front() > t) {
        out = outputs.front();
        return 5;
    }
    const int n = static_cast<int>(outputs.size());
    const int i = findInterval(t, 0, n);
    // Reached when t equals the newest time, which has no successor to blend with.
    if (i > n - 2) {
        out = outputs.back();
        return 0;
    }
    const double span = outputTimes[i + 1] - outputTimes[i];
    double u = span > 0 ? (t - outputTimes[i]) / span : 0.0;  // equal times
    if (u < 0) u = 0;
    out = slerp(outputs[i], outputs[i + 1], u);
    return 0;
}

uint8_t SlidingWindowFilterBase::getSmoothedFootageQuaternion(double t, Quaterniond& out, int type)
{
    // The status comes from the time lookup alone, so a caller sees 2, 3 or 5 even for type 0,
    // whose result ignores q.
    Quaterniond q;
    const uint8_t status = getOrientation(t, q);
    if (type == 0) {
        out = kRz180;
    } else if (type == 4) {
        out = rotateAboutFrameX(q * boundary.centreRotation, freeFootageAngle, kRz180);
    } else {
        Vector3d v = referenceAxis;
        if (type == 1 || type == 2) v = Vector3d(1, 0, 0);
        if (type == 5 || type == 6 || type == 7) v = Vector3d(0, 0, 1);
        // Only the direction of the smoothed axis is kept; roll is rebuilt with Z as up.
        out = Quaterniond(lookAtRotation(q * v, Vector3d(0, 0, 1)));
    }
    return status;
}

// --- Box --------------------------------------------------------------------

void OrientBoxFilter::reset()
{
    SlidingWindowFilterBase::reset();
    // Must be cleared with the window, since the average comes from the sum and the middle sample
    // from the window.
    sumMatrix.setZero();
}

void OrientBoxFilter::releaseMiddle()
{
    const size_t n = window.size();
    // Only an odd window has a middle sample. As it fills, sizes 1, 3 and 5 release samples 0, 1
    // and 2, one output for each. windowSize should therefore be odd, as a full window of even
    // size releases nothing.
    if (n % 2 == 0) return;
    Quaterniond a = principalQuaternion(sumMatrix);
    const Quaterniond& m = window[n / 2];
    Quaterniond r = a * m.conjugate();
    // The principal quaternion has an arbitrary sign; flipping to w >= 0 makes alpha the half
    // angle of the short turn.
    if (r.w() < 0) r.coeffs() = -r.coeffs();
    r = normalizedQuat(r);
    const double alpha = std::acos(std::min(1.0, r.w()));
    // An average too far from the middle sample is replaced by the rotation maxDeviation away from
    // that sample, along the same axis.
    if (2 * alpha > maxDeviation) {
        const Vector3d axis = normalizedVec3(r.vec() / std::sin(alpha));
        const Vector3d v = axis * std::sin(maxDeviation / 2);
        a = Quaterniond(std::cos(maxDeviation / 2), v.x(), v.y(), v.z()) * m;
    }
    storeOutput(a, windowTimes[n / 2]);
}

int OrientBoxFilter::feed(const Quaterniond& q, double t)
{
    const Quaterniond p = q.conjugate();
    // The sum always covers exactly the quaternions in the window, so each step costs one addition
    // and one subtraction, whatever the window length.
    sumMatrix += p.coeffs() * p.coeffs().transpose();
    if (static_cast<int64_t>(window.size()) >= windowSize && !window.empty()) {
        sumMatrix -= window.front().coeffs() * window.front().coeffs().transpose();
        window.pop_front();
        windowTimes.pop_front();
    }
    window.push_back(p);
    windowTimes.push_back(t);
    releaseMiddle();
    return 0;
}

// Shrinks the window from the front so that the newer half gets its outputs too. With five
// samples, 0 to 2 are already out; sizes 3 and 1 then release samples 3 and 4.
void OrientBoxFilter::flush()
{
    while (!window.empty()) {
        sumMatrix -= window.front().coeffs() * window.front().coeffs().transpose();
        window.pop_front();
        windowTimes.pop_front();
        if (!window.empty()) releaseMiddle();
    }
}

// --- Iterative --------------------------------------------------------------

void OrientSlidingWindowFilter::reset()
{
    SlidingWindowFilterBase::reset();
    rawWindow.clear();
}

// Relaxes the whole window on each new sample, so a sample is smoothed many times before it
// leaves. Output lags: with windowSize 30 the first sample is stored on the 31st feed.
int OrientSlidingWindowFilter::feed(const Quaterniond& q, double t)
{
    const Quaterniond p = q.conjugate();
    window.push_back(p);
    rawWindow.push_back(p);
    windowTimes.push_back(t);
    // The vector part of a unit quaternion has the length sin(angle / 2). Comparing it with the
    // smallest of the three axis limits skips the boundary query for small deviations.
    const double e = std::sin(smallestLimit(boundary) / 2);
    if (window.size() >= 3) {
        for (int pass = 0; pass < iterations; ++pass) {
            // Each pass reads a copy, so the result does not depend on the order of j. The loop
            // leaves both end samples alone.
            work.assign(window.begin(), window.end());
            for (size_t j = 1; j + 1 < work.size(); ++j) {
                window[j] = slerpAverage3(work[j - 1], work[j], work[j + 1]);
                const Quaterniond d = normalizedQuat(window[j] * rawWindow[j].conjugate());
                if (d.vec().norm() > e)
                    window[j] = clampRotation(window[j], rawWindow[j], boundary.maxRotationAboutAxis(d.vec()));
            }
        }
    }
    if (static_cast<int64_t>(window.size()) > windowSize) {
        storeOutput(window.front(), windowTimes.front());
        window.pop_front();
        rawWindow.pop_front();
        windowTimes.pop_front();
    }
    return 0;
}

// --- Non-linear -------------------------------------------------------------

void OrientNonLinearSlidingWindowFilter::reset()
{
    SlidingWindowFilterBase::reset();
    rawWindow.clear();
    // The max keeps a negative windowSize from turning into a huge unsigned count.
    work.assign(static_cast<size_t>(std::max(windowSize, 0)), Quaterniond::Identity());
}

bool OrientNonLinearSlidingWindowFilter::inside(const Quaterniond& r, double bound) const
{
    const Vector2d m = boundary.cropMargins(r);
    return m.x() > bound && m.y() > bound;
}

// Tells how close r is to the crop edge as 1 / k, where k is about how many times r can be
// repeated and still fit. An edge at 4.2 times r gives lo = 4 and 0.25. Results are 0 when five
// repeats fit, otherwise from about 0.21 up to 1 at the edge.
double OrientNonLinearSlidingWindowFilter::headroom(const Quaterniond& r) const
{
    const Quaterniond r3 = r * r * r, r5 = r3 * r * r;
    if (inside(r5, 0)) return 0;
    double lo, hi;
    Quaterniond a, b;
    if (inside(r3, 0)) {
        lo = 3, hi = 5, a = r3, b = r5;
    } else {
        lo = 1, hi = 3, a = r, b = r3;
    }
    for (int round = 0; round < 3; ++round) {
        const Quaterniond m = slerp(a, b, 0.5);
        const double c = (lo + hi) / 2;
        if (inside(m, 0)) {
            a = m;
            lo = c;
        } else {
            b = m;
            hi = c;
        }
    }
    return 1 / lo;
}

// Moves a smoothed sample towards its raw one by as little as needed. The scan goes in steps of 5
// percent; if it stops at i = 3, the bisection searches between 0.10 and 0.15 and ends within
// about 0.003 of the edge.
void OrientNonLinearSlidingWindowFilter::pullInside(size_t j)
{
    const Quaterniond S = window[j], R = rawWindow[j];
    int i = 1;
    for (; i <= 20; ++i) {
        window[j] = slerp(S, R, 0.05 * i);
        if (inside(window[j] * R.conjugate(), 0.01)) break;
    }
    double lo = 0.05 * (i - 1), hi = lo + 0.05, best = hi;
    for (int round = 0; round < 4; ++round) {
        const double c = (lo + hi) / 2;
        window[j] = slerp(S, R, c);
        if (inside(window[j] * R.conjugate(), 0.01)) {
            // best holds the last fraction that passed, because the final probe may have failed.
            best = c;
            hi = c;
        } else {
            lo = c;
        }
    }
    window[j] = slerp(S, R, best);
}

int OrientNonLinearSlidingWindowFilter::feed(const Quaterniond& q, double t)
{
    const Quaterniond p = q.conjugate();
    const size_t n = window.size();
    Quaterniond x = p;
    if (n == 0) {
        previous = p;
    } else {
        // The latest change of the smoothed track. With one sample left in the window, the last
        // released one stands in as its predecessor.
        Quaterniond step = normalizedQuat(n == 1 ? Quaterniond(window[0] * previous.conjugate())
                                                 : Quaterniond(window[n - 1] * window[n - 2].conjugate()));
        const Quaterniond& L = window[n - 1];
        const Quaterniond& M = rawWindow[n - 1];
        // Prediction: the smoothed track continues with its last step.
        x = step * L;
        const Quaterniond r = normalizedQuat(x * p.conjugate());
        const bool rInside = inside(r, 0);
        const double k = rInside ? headroom(r) : 1.0;
        if (rInside && k < 0.7) {
            // Far from the edge the track coasts, losing 30 percent of its step with each sample
            // so that it comes to rest.
            step = slerp(step, Quaterniond::Identity(), 0.3);
            x = step * L;
        } else {
            const Quaterniond measured = normalizedQuat(p * M.conjugate());
            const Quaterniond y = normalizedQuat(measured * L);
            // Near the edge the track follows the measured step instead. s is 0 at k = 0.7, 0.25
            // at 0.8 and 1 from 0.9; a prediction outside the boundary has k = 1 and so takes the
            // measured step in full.
            const double s = std::pow((std::min(k, 0.9) - 0.7) / 0.20000000000000007, 2);
            x = slerp(x, y, s);
        }
        // How much of the window runs close to the edge sets the pull.
        int count = 0;
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const Quaterniond d = normalizedQuat(window[i] * rawWindow[i].conjugate());
            const Vector2d margin = boundary.cropMargins(d);
            if (margin.x() < 0 || margin.y() < 0) {
                ++count;
                sum += 1;
            } else {
                const double g = headroom(d);
                if (g > 0.2) {
                    ++count;
                    sum += g;
                }
            }
        }
        double w = 0.002;
        // Applies when more than about 71 percent of windowSize is near or past the edge. A mean
        // of 0.2 gives w = 0.002, the same as the default, 0.6 gives 0.022 and 1 gives 0.042.
        if (1.4 * count > windowSize) w = ((sum / count - 0.2) / 0.8 + 0.05) * 0.04;
        x = slerp(x, p, w);
        std::vector<Quaterniond> smoothed(window.begin(), window.end());
        for (size_t i = 1; i + 1 < n; ++i) smoothed[i] = slerpAverage3(window[i - 1], window[i], window[i + 1]);
        // The oldest fifth, closest to release, is not touched by this blend.
        for (size_t i = n / 5; i < n; ++i) window[i] = slerp(window[i], smoothed[i], w);
    }
    rawWindow.push_back(p);
    window.push_back(x);
    windowTimes.push_back(t);
    if (window.size() > 2) {
        for (int pass = 0; pass < iterations; ++pass) {
            work.assign(window.begin(), window.end());
            for (size_t j = 1; j + 1 < work.size(); ++j) {
                window[j] = slerpAverage3(work[j - 1], work[j], work[j + 1]);
                const Vector2d margin = boundary.cropMargins(normalizedQuat(window[j] * rawWindow[j].conjugate()));
                // Unlike the iterative filter, the limit is the real crop margin, tested after
                // each averaging step.
                if (margin.x() < 0.01 || margin.y() < 0.01) pullInside(j);
            }
        }
    }
    if (static_cast<int64_t>(window.size()) > windowSize) {
        storeOutput(window.front(), windowTimes.front());
        // Kept so that the next feed can still form a step if the window holds a single sample.
        previous = window.front();
        window.pop_front();
        rawWindow.pop_front();
        windowTimes.pop_front();
    }
    return 0;
}

// --- Factory ----------------------------------------------------------------

std::shared_ptr<SlidingWindowFilterBase> createSlidingWindowFilter(int type)
{
    switch (type) {
    case 0: return std::make_shared<GimbalFilter>();
    case 1: return std::make_shared<OrientSlidingWindowFilter>();
    case 2: throw std::runtime_error("UKF filter is not implement. set Option WITH_GYROSTAB_UKF ON to activate it.");
    case 3: return std::make_shared<OrientNonLinearSlidingWindowFilter>();
    case 4: return std::make_shared<OrientBoxFilter>();
    // An unknown number yields null, whereas type 2 throws, so callers need to handle both.
    default: return nullptr;
    }
}

}  // namespace kor
