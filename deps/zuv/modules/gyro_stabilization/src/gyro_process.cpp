/*
 * Turns gyro samples into a time-ordered store of orientations and answers orientation queries by
 * interpolation. Samples pass through the jitter filter, an optional FIR, the axis remap and the
 * orientation filter, and storeOrientation appends the result; process can then blend in a
 * backward pass. Plain integration, per-frame segments, a centred sliding window and recorded
 * attitudes are other ways to fill the same store. Queries search times_, which must stay sorted
 * and in step with orientations_, and share cursor_ with the backward pass. A run must finish
 * before queries give its levelled main rotation.
 */
#include "gyro_stabilization/gyro_process.h"

#include "gyro_stabilization/gyro_axes.h"
#include "gyro_stabilization/orientation_filters.h"
#include "gyro_stabilization/private/filter_math.h"
#include "gyro_stabilization/quaternion_window.h"
#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kor {
namespace Stabilizer {

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using detail::accOf;
using detail::rateOf;

namespace {
constexpr double kStillLimit = 0.010471975511965976;  // 0.6 degrees
constexpr double kMarkerTime = -0.0001;
const Vector3d kLevelReference(-1, 0, 0);

Quaterniond normalizedQuat(Quaterniond q)
{
    const double n2 = q.squaredNorm();
    // A zero quaternion is returned as it is instead of being divided by 0.
    if (n2 > 0) q.coeffs() /= std::sqrt(n2);
    return q;
}

void setAcc(GyroSample& s, const Vector3d& a)
{
    for (int k = 0; k < 3; ++k) s.acc[k] = a[k];
}

// q times the look-at frame of q's view of r, levelled to the world z axis.
Quaterniond level(const Quaterniond& q, const Vector3d& r)
{
    const Matrix3d L = lookAtRotation(q.conjugate() * r, Vector3d(0, 0, 1));
    return q * Quaterniond(L);
}

// The half-step rotation of the mean of two rates over dt.
Quaterniond midpointIncrement(const Vector3d& w0, const Vector3d& w1, double dt, double tiny, bool linearBelow)
{
    // The angle is the mean rate times dt, and the quaternion takes half of it: 1 rad/s in both
    // samples over 0.01 s gives A = 0.01 and the sine and cosine of 0.005.
    const Vector3d theta = -0.5 * (w0 + w1) * dt;
    const double A = theta.norm();
    if (A > tiny) {
        const Vector3d v = std::sin(A / 2) * theta / A;
        return Quaterniond(std::cos(A / 2), v.x(), v.y(), v.z());
    }
    if (!linearBelow) return Quaterniond::Identity();
    // First-order form for tiny angles; it is not exactly unit length, so the caller normalizes
    // it.
    return Quaterniond(1, theta.x() / 2, theta.y() / 2, theta.z() / 2);
}
}  // namespace

// --- Still detection --------------------------------------------------------

void StillDetector::enable(int windowLength)
{
    enabled_ = true;
    windowLength_ = windowLength;
    orientations_.clear();
    deviations_.clear();
    sum_.setZero();
}

bool StillDetector::add(const Quaterniond& q)
{
    const Eigen::Vector4d c = q.coeffs();
    orientations_.push_back(q);
    // The outer product is the same for q and -q, so the running sum needs no sign alignment.
    // Adding the new term and subtracting the oldest avoids summing the window again.
    sum_ += c * c.transpose();
    if (static_cast<int>(orientations_.size()) > windowLength_) {
        const Eigen::Vector4d old = orientations_.front().coeffs();
        orientations_.pop_front();
        if (!deviations_.empty()) deviations_.pop_front();
        sum_ -= old * old.transpose();
    }
    const Quaterniond mean = principalQuaternion(sum_);
    // q and -q are one rotation and the mean's sign is arbitrary.
    const double w = std::abs(mean.coeffs().dot(c));
    // Rounding can push w to 1 or just above, where acos is not usable. The arccosine of a
    // quaternion dot product is half the rotation angle, so the limit of 0.6 degrees permits a
    // turn of 1.2 degrees from the mean. Each deviation is kept as measured on arrival and is not
    // updated when the mean moves.
    deviations_.push_back(w < 1 ? std::acos(w) : 0.0);
    return isStill();
}

bool StillDetector::isStill() const
{
    if (!enabled_) return false;
    // One large deviation blocks the still state until it leaves the window.
    const double largest = deviations_.empty() ? 0 : *std::max_element(deviations_.begin(), deviations_.end());
    return largest < kStillLimit;
}

// --- Core -------------------------------------------------------------------

GyroProcessImpl::GyroProcessImpl(int32_t gyroType, int32_t filterType, int32_t mode)
    : filter_(createGyroFilter(static_cast<uint32_t>(filterType), mode)),
      fir_(std::make_shared<GyroFilterFIR>()),
      jitter_(std::make_shared<JitterFilter>()),
      gyroType_(gyroType),
      mode_(mode),
      filterType_(filterType),
      filterKind_(filterType),
      filterMode_(mode)
{
    // createGyroFilter returns null for an unknown kind in mode 1, so the methods that use filter_
    // test it first.
    if (filter_) filter_->reset();
}

std::string GyroProcessImpl::getVersion()
{
    return "V2.0.3";
}

std::vector<GyroSample> GyroProcessImpl::validSamples(const std::vector<GyroSample>& samples)
{
    std::vector<GyroSample> out;
    out.reserve(samples.size());
    double last = -std::numeric_limits<double>::infinity();
    for (const GyroSample& s : samples) {
        // The sum of aux is non-finite as soon as one of its parts is. Samples that step back in
        // time are dropped, while equal times are kept, so the later searches see a sorted list.
        if (!detail::isFinite(s) || !std::isfinite(s.aux[0] + s.aux[1] + s.aux[2]) || s.time < last) continue;
        last = s.time;
        out.push_back(s);
    }
    return out;
}

void GyroProcessImpl::storeOrientation(const Quaterniond& q, double t)
{
    const uint32_t every = decimation_ == 0 ? 1u : static_cast<uint32_t>(decimation_);
    // Keeps one orientation in every decimation_ calls: with 4, calls 0, 4 and 8 are stored. A
    // decimation of 0 counts as 1, which avoids a modulo by zero.
    if (static_cast<uint32_t>(storeCount_) % every == 0) {
        orientations_.push_back(q);
        times_.push_back(t);
        // Both queues drop their oldest entry together, so an index means the same sample in each.
        if (static_cast<int64_t>(orientations_.size()) > capacity_) {
            orientations_.pop_front();
            times_.pop_front();
        }
        if (stillDetector_.enabled()) {
            // The detector sees only stored orientations, so its window length counts those and
            // not raw samples.
            stillFlags_.push_back(stillDetector_.add(q));
            if (static_cast<int64_t>(stillFlags_.size()) > capacity_) stillFlags_.pop_front();
        }
    }
    ++storeCount_;
}

int32_t GyroProcessImpl::forwardUpdate(const GyroSample& sample, bool premounted)
{
    if (!filter_) return -1;
    // Refusing samples older than the last accepted one keeps times_ sorted.
    if (!detail::isFinite(sample) || sample.time < lastInputTime_) return -1;
    lastInputTime_ = sample.time;
    GyroSample s = sample;
    ++sampleCount_;
    jitter_->filter(s, s);
    if (firEnabled_) {
        s = fir_->filter(s);
        // The FIR still takes in these first samples but its output is not used: with 13 taps,
        // calls 1 to 12 return -1 and the 13th is the first to reach the orientation filter.
        if (sampleCount_ < static_cast<uint32_t>(std::max(fir_->tapCount(), 0))) return -1;
    }
    if (!premounted) remapSampleAxes(s, gyroType_);
    const int32_t r = filter_->update(s);
    // After the FIR, s.time is the time of the middle of its window, so the orientation is stored
    // under the delayed time.
    storeOrientation(Quaterniond(filter_->orientation), s.time);
    lastTime_ = s.time;
    return r;
}

// Feeds one sample of the backward pass, newest first, after a forward pass has filled the store.
// The filter goes on from its forward state, and each result is blended into the stored
// orientation of the same time.
int32_t GyroProcessImpl::backwardUpdate(const GyroSample& sample, bool premounted)
{
    if (!filter_ || times_.empty() || !detail::isFinite(sample)) return -1;
    const double t = sample.time;
    const double tEnd = times_.back(), tStart = times_.front();
    // Weight of the backward result, rising from 0 at the end to 1 at the start: over times 0 to
    // 10, a sample at 2 gets 0.8. Each pass thus counts most where it has run longest.
    const double c = (tEnd - t) / (tEnd - tStart);
    const int count = static_cast<int>(times_.size());
    if (t < tEnd) {
        GyroSample s = sample;
        if (!premounted) remapSampleAxes(s, gyroType_);
        filter_->update(s);
        const Quaterniond qb(filter_->orientation);
        --cursor_;
        int k = cursor_;
        const int stored = static_cast<int>(orientations_.size());
        if (k >= 0 && k < count - 1 && c <= 1) {
            // Stepping the cursor down by one matches as long as each sample was stored. When the
            // times differ, for example under decimation, a search realigns it.
            if (std::abs(times_[k] - t) > 1e-16) k = cursor_ = searchTimeIndex(t, 0, count);
            if (k >= 0 && k < stored) orientations_[k] = slerp(orientations_[k], qb, c);
        }
    } else {
        // The sample at the end time only places the cursor; the next one steps to the entry
        // before it.
        cursor_ = count - 1;
    }
    lastTime_ = t;
    return 0;
}

void GyroProcessImpl::startRun()
{
    // The caller sets capacity_ itself. FIR taps and the FIR switch survive, and only the sample
    // history is dropped.
    orientations_.clear();
    times_.clear();
    stillFlags_.clear();
    window_.clear();
    increments_.clear();
    storeCount_ = 0;
    cursor_ = 0;
    sampleCount_ = 0;
    lastInputTime_ = -std::numeric_limits<double>::infinity();
    // A new filter: the adaptive filters keep some state across reset.
    filter_ = createGyroFilter(static_cast<uint32_t>(filterKind_), filterMode_);
    jitter_->clear();
    fir_->clearHistory();
}

void GyroProcessImpl::finishRun(const std::vector<GyroSample>& samples, bool premounted)
{
    // Two entries with the same time would otherwise hold different orientations at one instant.
    if (orientations_.size() > 3 && times_[1] == times_[2]) orientations_[1] = orientations_[2];
    mainRotation_ = calcMainRotation(samples, gyroType_, premounted);
}

int32_t GyroProcessImpl::process(const std::vector<GyroSample>& input, bool bidirectional, bool premounted)
{
    const std::vector<GyroSample> samples = validSamples(input);
    if (samples.empty()) return -1;
    // Integration has no backward pass, so bidirectional is not passed on.
    if (filterType_ == KOR_BRUTE_INTEGRATE) return processIntegrated(samples, premounted);
    startRun();
    // Room for the whole list, so no entry is dropped from the front during the run.
    capacity_ = static_cast<int32_t>(samples.size());
    for (const GyroSample& s : samples) forwardUpdate(s, premounted);
    if (bidirectional)
        for (auto it = samples.rbegin(); it != samples.rend(); ++it) backwardUpdate(*it, premounted);
    finishRun(samples, premounted);
    return 0;
}

int32_t GyroProcessImpl::processIntegrated(const std::vector<GyroSample>& samples, bool premounted)
{
    const size_t n = samples.size();
    capacity_ = static_cast<int32_t>(n);
    // This also switches the FIR off, so setGyroFIR has to be called again before a later filtered
    // run.
    reset();
    stillFlags_.clear();
    jitter_->clear();
    storeOrientation(Quaterniond::Identity(), samples[0].time);

    GyroSample first = samples[0];
    GyroSample discarded;
    // Primes the jitter filter with the first sample, whose own values are then used unfiltered.
    jitter_->filter(first, discarded);
    remapSampleAxes(first, gyroType_);
    Vector3d prevRate = rateOf(first);
    double prevTime = first.time;
    Quaterniond q = Quaterniond::Identity();
    std::vector<Vector3d> W(n);
    W[0] = accOf(first);
    for (size_t i = 1; i < n; ++i) {
        ++sampleCount_;
        GyroSample s;
        jitter_->filter(samples[i], s);
        remapSampleAxes(s, gyroType_);
        const Quaterniond dq = normalizedQuat(midpointIncrement(prevRate, rateOf(s), s.time - prevTime, 1e-5, true));
        // The increment goes on the left because q takes world vectors into the device frame,
        // which is also why its conjugate brings accelerations back to the world below.
        q = normalizedQuat(dq * q);
        storeOrientation(q, s.time);
        prevTime = s.time;
        prevRate = rateOf(s);
        // W is a running sum, so the sum over a stretch of samples is the difference of two
        // entries.
        W[i] = W[i - 1] + q.conjugate() * accOf(s);
    }
    lastTime_ = prevTime;

    // Level with the mean world acceleration, over the whole list or a
    // moving window of levelWindow seconds.
    const long h = static_cast<long>(std::floor(levelWindow_ * 0.5 / expectedPeriod_));
    if (static_cast<long>(n) < 2 * h + 1) {
        const Vector3d m = W[n - 1] / static_cast<double>(n);
        const Quaterniond C = Quaterniond::FromTwoVectors(Vector3d(0, 0, -1), m);
        // C acts on the world side, so it tilts the reference frame and leaves the motion between
        // orientations unchanged.
        for (Quaterniond& o : orientations_) o = normalizedQuat(o * C);
    } else {
        const long count = static_cast<long>(n);
        auto windowMean = [&](long k) {
            // Near the ends the nearest full window is reused.
            k = std::min(std::max(k, h), count - h - 1);
            // Only the direction of this mean is used, so its scale has no effect.
            return Vector3d((W[k + h] - W[k - h]) / static_cast<double>(2 * h + 1));
        };
        const Quaterniond R0 = Quaterniond::FromTwoVectors(Vector3d(0, 0, -1), windowMean(0));
        const Vector3d x0 = R0 * Vector3d(1, 0, 0);
        for (size_t k = 0; k < orientations_.size(); ++k) {
            // D points against the mean acceleration and becomes the new z axis. F and E complete
            // a right-handed frame whose x axis stays as close to x0 as D allows, so the changing
            // windows do not add heading drift. A mean along (0, 0, -1) gives D = z, F = y, E = x
            // and no correction.
            const Vector3d D = normalizedVec3(-windowMean(static_cast<long>(k)));
            Vector3d F = D.cross(x0);
            // When D is parallel to x0 the cross product vanishes, and a slight nudge of x0 gives
            // a usable axis.
            if (F.norm() < 1e-8) F = D.cross(x0 + Vector3d(0, 0, 0.00001));
            normalizeVec3(F);
            const Vector3d E = F.cross(D);
            Matrix3d N;
            N.col(0) = E;
            N.col(1) = F;
            N.col(2) = D;
            orientations_[k] = normalizedQuat(orientations_[k] * Quaterniond(N));
        }
    }
    finishRun(samples, premounted);
    return 0;
}

Quaterniond GyroProcessImpl::calcMainRotation(const std::vector<GyroSample>& samples, int32_t gyroType,
                                              bool premounted)
{
    return level(gravityAlignment(samples, gyroType, premounted), kLevelReference);
}

// Computes one orientation per video frame from a list cut into segments. A sample with a time at
// or below kMarkerTime starts a segment and carries the 1-based frame number in acc[0]; samples
// before the first marker are ignored.
int32_t GyroProcessImpl::processFrames(const std::vector<GyroSample>& samples, const std::vector<double>& frameTimes,
                                       bool level_)
{
    if (!filter_) return -1;
    startRun();
    const size_t n = samples.size();
    capacity_ = static_cast<int32_t>(n);
    std::vector<size_t> markers;
    for (size_t i = 0; i < n; ++i)
        if (samples[i].time <= kMarkerTime) markers.push_back(i);
    // The end of the list closes the last segment.
    markers.push_back(n);

    Quaterniond previousResult = Quaterniond::Identity();
    for (size_t m = 0; m + 1 < markers.size(); ++m) {
        const size_t a = markers[m], b = markers[m + 1];
        const double frame = std::round(samples[a].acc[0]);
        // Written as a negated range test so that a NaN frame number is skipped too.
        if (!(frame >= 1 && frame <= static_cast<double>(frameTimes.size()))) continue;
        const long N = static_cast<long>(frame);
        // Segments are filtered independently, so nothing carries over from the previous one
        // except its result as a fallback.
        filter_->reset();
        jitter_->clear();
        const double e = frameTimes[static_cast<size_t>(N - 1)];
        double g = -1;
        Quaterniond prev = previousResult;
        Quaterniond result;
        bool found = false;
        double segmentLast = -std::numeric_limits<double>::infinity();
        for (size_t i = a + 1; i < b; ++i) {
            // Time order is checked within a segment only, because markers have negative times and
            // the next segment may start earlier.
            if (!detail::isFinite(samples[i]) || samples[i].time < segmentLast) continue;
            segmentLast = samples[i].time;
            GyroSample s;
            jitter_->filter(samples[i], s);
            remapSampleAxes(s, gyroType_);
            filter_->update(s);
            const Quaterniond cur(filter_->orientation);
            const double o = s.time;
            lastTime_ = o;
            if (e < o && e >= g) {
                // Interpolates at the frame time between the samples around it: e = 0.115 between
                // 0.10 and 0.12 gives 0.75. If the first sample is already later than e, there is
                // no predecessor and its orientation is taken directly.
                result = g > -1 ? slerp(prev, cur, (e - g) / (o - g)) : cur;
                found = true;
                break;
            }
            prev = cur;
            g = o;
        }
        // The segment ended before the frame time: use its last orientation, or the previous
        // frame's result if it had no usable sample.
        if (!found) result = prev;
        if (level_) result = level(result, kLevelReference);
        // The stored time is the frame number, so queries after this run must pass frame numbers
        // and not seconds.
        storeOrientation(result, static_cast<double>(N));
        previousResult = result;
    }
    return 0;
}

void GyroProcessImpl::processCentredMiddle()
{
    Vector3d average;
    if (!windowAccelerometerAverage(window_, increments_, average)) return;
    GyroSample middle = window_[(window_.size() - 1) / 2];
    setAcc(middle, average);
    // feedCentred has already remapped the sample, so a second remap must be prevented.
    forwardUpdate(middle, true);
}

int32_t GyroProcessImpl::feedCentred(const GyroSample& sample, bool premounted)
{
    if (!detail::isFinite(sample) || (!window_.empty() && sample.time < window_.back().time)) return -1;
    GyroSample s = sample;
    if (!premounted) remapSampleAxes(s, gyroType_);
    if (!window_.empty()) {
        const GyroSample& p = window_.back();
        // increments_[i] turns the frame of window_[i] into that of window_[i + 1], so this queue
        // is one shorter than the window.
        increments_.push_back(midpointIncrement(rateOf(p), rateOf(s), s.time - p.time, 1e-10, false));
    }
    window_.push_back(s);
    if (static_cast<int64_t>(window_.size()) > windowLength_) {
        window_.pop_front();
        if (!increments_.empty()) increments_.pop_front();
    }
    // Only an odd count has a middle. With windowLength_ = 5, counts 1, 3 and 5 emit samples 0, 1
    // and 2, and from then on each new sample emits one. An even windowLength_ would end the
    // output once the window is full.
    if (window_.size() % 2 == 1) processCentredMiddle();
    return 0;
}

int32_t GyroProcessImpl::flushCentred()
{
    // Dropping two samples from the front moves the middle forward by one and keeps the count odd.
    // From samples 0 to 4, where 2 was the last middle, this emits 3 and then 4 with shrinking
    // windows.
    while (increments_.size() > 1) {
        for (int k = 0; k < 2; ++k) {
            window_.pop_front();
            increments_.pop_front();
        }
        processCentredMiddle();
    }
    return 0;
}

int32_t GyroProcessImpl::feedAttitude(const GyroAttitudeSample& record)
{
    if (!filter_) return -1;
    // The record stores x, y, z, w, while the constructor takes w first.
    const Quaterniond q(record.attitude[3], record.attitude[0], record.attitude[1], record.attitude[2]);
    if (!q.coeffs().allFinite() || !std::isfinite(record.sample.time)) return -1;
    // The attitude is already in the stabilizer's axes for the cameras that
    // record one.
    storeOrientation(normalizedQuat(q), record.sample.time);
    return 0;
}

void GyroProcessImpl::mountSamples(std::vector<GyroSample>& samples) const
{
    for (GyroSample& s : samples) remapSampleAxes(s, gyroType_);
    // Smoothing has to follow the remap, because it turns accelerations by the rates and the two
    // must share axes.
    smoothAccelerometers(samples, (windowLength_ - 1) / 2);
}

// --- Queries ----------------------------------------------------------------

int GyroProcessImpl::searchTimeIndex(double t, int lo, int hi) const
{
    // Bisects for the last entry in lo to hi - 1 whose time is not above t. With times 0, 1, 2, 3
    // and t = 1.5 it returns 1. A t before times_[lo] returns lo, not -1, so callers must test for
    // that case.
    if (lo < 0 || lo >= hi) return -1;
    int a = lo, b = hi - 1;
    int c = static_cast<int>((lo + hi - 1) * 0.5);
    while (a + 1 < b) {
        if (t < times_[c]) {
            b = c;
            c = a;
        }
        a = c;
        c = static_cast<int>((c + b) * 0.5);
    }
    // This bound is the whole store, so the result can be hi itself when t reaches that entry.
    if (a + 1 < static_cast<int>(times_.size()) && t >= times_[a + 1]) return a + 1;
    return a;
}

int GyroProcessImpl::gallopTimeIndex(double t, int from) const
{
    const int n = static_cast<int>(times_.size());
    if (n == 0 || t < times_[0]) return -1;
    if (t >= times_[n - 1]) return n - 1;
    from = std::min(std::max(from, 0), n - 1);
    // Widen a bracket times[lo] <= t < times[hi] from the cursor by doubling
    // steps, then bisect it.
    int lo, hi;
    if (times_[from] <= t) {
        lo = from;
        hi = from + 1;
        for (int step = 2; hi < n - 1 && times_[hi] <= t; step *= 2) {
            lo = hi;
            // Offsets count from the start position: from 10, hi goes 11, 12, 14, 18, so a nearby
            // answer is found in few steps.
            hi = static_cast<int>(std::min<int64_t>(int64_t(from) + step, n - 1));
        }
    } else {
        hi = from;
        lo = from - 1;
        for (int step = 2; lo > 0 && times_[lo] > t; step *= 2) {
            hi = lo;
            lo = static_cast<int>(std::max<int64_t>(int64_t(from) - step, 0));
        }
    }
    // The search takes an exclusive upper bound, hence hi + 1.
    return searchTimeIndex(t, lo, hi + 1);
}

int GyroProcessImpl::guessTimeIndex(double t, int start) const
{
    const int n = static_cast<int>(times_.size());
    if (n == 0 || t < times_[0]) return -1;
    // Past the end this returns n, unlike gallopTimeIndex, which returns n - 1.
    if (t > times_[n - 1]) return n;
    if (n == 1 || t == times_[n - 1]) return n - 1;
    int a = start;
    for (int guess = 0; guess < 32; ++guess) {
        a = std::min(std::max(a, 0), n - 2);
        if (times_[a] <= t && t < times_[a + 1]) return a;
        // Jumps by the time difference times the expected rate: at 100 samples per second, 0.255 s
        // ahead moves 25 entries. A guess that stays in place ends the loop, and bisection takes
        // over.
        const double next = std::floor((t - times_[a]) * expectedRate_ + a);
        if (next == a) break;
        // Clamped before the cast, since a far-off guess may not fit in an int.
        a = static_cast<int>(std::fmin(std::fmax(next, -1.0), double(n)));
    }
    return searchTimeIndex(t, 0, n);
}

int GyroProcessImpl::scanTimeIndex(double t, int from, int count) const
{
    int i = std::max(from, 0);
    if (i >= count) return i - 1;
    while (i < count && times_[i] <= t) ++i;
    // When t lies before times_[from] this gives from - 1, which need not hold t; getQuaternion
    // checks that afterwards.
    return i - 1;
}

// Interpolates the orientation at t, starting from the cursor left by the previous call so that
// queries in sequence stay cheap. Returns 0 when interpolated, 2 with the main rotation when the
// store is empty, 3 with the last orientation at or after the end, and 5 with the first one before
// the start.
int32_t GyroProcessImpl::getQuaternion(Quaterniond& out, double t)
{
    const int n = static_cast<int>(times_.size());
    const int K = static_cast<int>(orientations_.size());
    if (n == 0 || K == 0) {
        out = mainRotation_;
        return 2;
    }
    const int b = std::min(std::max(cursor_, 0), n - 1);
    cursor_ = b;
    const double d = times_[b];
    int i;
    if (t < d) {
        const double lo = std::fmax(std::floor(b - (d - t) * expectedRate_) - 1, 0.0);
        i = searchTimeIndex(t, static_cast<int>(lo), b);
    } else if (uniformRate_ == 1) {
        const double hi = std::fmin(std::ceil(b + (t - d) * expectedRate_) + 1, static_cast<double>(n));
        i = searchTimeIndex(t, b, static_cast<int>(std::fmax(hi, 0.0)));
    } else {
        i = scanTimeIndex(t, b, n);
    }
    // The guessed range assumes expectedRate samples per second; when the
    // answer is not the interval that holds t, search the whole store.
    const bool holds = (i < 0 && t < times_[0]) || (i >= n - 1 && t >= times_[n - 1]) ||
                       (i >= 0 && i < n - 1 && times_[i] <= t && t < times_[i + 1]);
    if (!holds) i = gallopTimeIndex(t, b);

    if (i >= K - 1) {
        out = orientations_.back();
        cursor_ = 0;
        return 3;
    }
    if (i < 0) {
        out = normalizedQuat(orientations_.front());
        cursor_ = 0;
        return 5;
    }
    double span = times_[i + 1] - times_[i];
    // Entries with equal times would otherwise divide by 0.
    if (span <= 0) span += DBL_MIN;
    double x = (t - times_[i]) / span;
    if (x < 0) x = 0;
    if (x > 1.000001) x = 1;
    out = normalizedQuat(slerp(orientations_[i], orientations_[i + 1], x));
    cursor_ = i;
    return 0;
}

int32_t GyroProcessImpl::getQuaternions(const std::vector<double>& queries, std::vector<Quaterniond>& out)
{
    out.clear();
    const int n = static_cast<int>(std::min(times_.size(), orientations_.size()));
    if (n == 0) {
        out.assign(queries.size(), mainRotation_);
        return -1;
    }
    // Once the scan reaches the last interval, it answers the last orientation.
    bool atEnd = n < 2 || (!queries.empty() && queries.front() >= times_[n - 2]);
    int j = 0;
    for (double t : queries) {
        if (atEnd) {
            out.push_back(orientations_[n - 1]);
            continue;
        }
        while (j < n - 2 && times_[j + 1] <= t) ++j;
        double span = times_[j + 1] - times_[j];
        if (span <= 0) span += DBL_MIN;
        const double x = std::min(std::max((t - times_[j]) / span, 0.0), 1.0);
        out.push_back(normalizedQuat(slerp(orientations_[j], orientations_[j + 1], x)));
        if (j == n - 2) atEnd = true;
    }
    return 0;
}

int32_t GyroProcessImpl::getRotationMatrix(Matrix3d& out, double t)
{
    Quaterniond q;
    const int32_t r = getQuaternion(q, t);
    out = q.toRotationMatrix();
    // This extra turn is applied to matrices only; getQuaternion returns the orientation without
    // it.
    if (gyroType_ == KOR_STRATA_GYRO) rotateAboutZDegrees(-30, out);
    return r;
}

int32_t GyroProcessImpl::getFilterMatrix(Matrix3d& out, double dt)
{
    if (!filter_) return -1;
    const int32_t r = filter_->getFilterMatrix(dt, out);
    if (gyroType_ == KOR_STRATA_GYRO) rotateAboutZDegrees(-30, out);
    return r;
}

double GyroProcessImpl::getStartTime() const
{
    return times_.empty() ? 0 : times_.front();
}

double GyroProcessImpl::getEndTime() const
{
    return times_.empty() ? 0 : times_.back();
}

bool GyroProcessImpl::isStillAt(double t) const
{
    if (!stillDetector_.enabled() || stillFlags_.empty()) return false;
    // The two queues can differ in length, for instance when the detector was enabled after
    // storing began, so the search covers only the indices both have.
    const int flags = static_cast<int>(std::min(stillFlags_.size(), times_.size()));
    const int i = flags > 0 ? searchTimeIndex(t, 0, flags) : -1;
    if (i < 0 || i >= static_cast<int>(stillFlags_.size())) return stillFlags_.back();
    return stillFlags_[i];
}

// --- Settings ---------------------------------------------------------------

int32_t GyroProcessImpl::setGyroFIR(double sampleRate, double cutoffHz, int tapCount)
{
    // The design function takes the cutoff first, so the two rates change places here. A refused
    // design leaves the earlier FIR state as it was.
    if (!fir_->designLowPass(cutoffHz, sampleRate, tapCount)) return -1;
    firEnabled_ = true;
    return 0;
}

void GyroProcessImpl::clearOrientations()
{
    // The filter state and storeCount_ are kept, so the decimation rhythm continues.
    orientations_.clear();
    times_.clear();
    cursor_ = 0;
}

int32_t GyroProcessImpl::reset()
{
    if (filter_) filter_->reset();
    orientations_.clear();
    times_.clear();
    window_.clear();
    uniformRate_ = 1;
    storeCount_ = 0;
    cursor_ = 0;
    firEnabled_ = false;
    sampleCount_ = 0;
    lastInputTime_ = -std::numeric_limits<double>::infinity();
    return 0;
}

void GyroProcessImpl::resetFilters()
{
    if (filter_) filter_->reset();
    // Stored orientations stay available for queries.
    jitter_->clear();
}

void GyroProcessImpl::setFilterType(int32_t kind)
{
    filterType_ = kind;
    // Both members must change together: process chooses its path by filterType_, while startRun
    // rebuilds the filter from filterKind_.
    filterKind_ = kind;
    filterMode_ = mode_;
    filter_ = createGyroFilter(static_cast<uint32_t>(kind), mode_);
}

// --- Batch-optimize core ----------------------------------------------------

int32_t GyroStabilizerPlusImpl::process(const std::vector<GyroSample>& input, bool bidirectional, bool premounted)
{
    // Must come before smoothing, which integrates over the time differences between neighbours.
    std::vector<GyroSample> samples = validSamples(input);
    if (filterType_ != KOR_BRUTE_INTEGRATE) {
        if (premounted)
            smoothAccelerometers(samples, (windowLength_ - 1) / 2);
        else
            mountSamples(samples);
        // The samples are now in the common axes, and the flag stops the base class from remapping
        // them again. Plain integration skips this block and gets the samples as they came.
        premounted = true;
    }
    capacity_ = static_cast<int32_t>(samples.size());
    GyroProcessImpl::process(samples, bidirectional, premounted);
    return 0;
}

}  // namespace Stabilizer
}  // namespace kor
