/*
 * Smooths gyro records in two ways: a streaming low-pass FIR over whole records, and centred means
 * of the acceleration. The means first turn each neighbour's acceleration into the middle sample's
 * frame, using rotations integrated from the rates, so that motion of the device does not blur the
 * gravity direction.
 */
#include "gyro_stabilization/gyro_filter_fir.h"

#include "gyro_stabilization/rotation_math.h"

#include <algorithm>
#include <cmath>

namespace kor {

using Eigen::Quaterniond;
using Eigen::Vector3d;
using Stabilizer::GyroSample;

namespace {
constexpr double kPi = 3.14159265358979323846;

Vector3d accOf(const GyroSample& s) { return Vector3d(s.acc[0], s.acc[1], s.acc[2]); }
Vector3d rateOf(const GyroSample& s) { return Vector3d(s.rate[0], s.rate[1], s.rate[2]); }

// Nine values of a record: acceleration, rate, auxiliary vector.
double* values(GyroSample& s) { return s.acc; }

// The rotation of rate w over dt in the frame convention of the filters
// (a world-fixed vector seen from the device turns by exp(-w dt)).
Quaterniond stepRotation(const GyroSample& s, double dt)
{
    const Vector3d r = -rateOf(s) * dt;
    if (r.norm() == 0) return Quaterniond::Identity();
    return rotationVectorToQuaternion(r);
}
}  // namespace

GyroFilterFIR::GyroFilterFIR()
{
    designLowPass(20, 300, 13);
}

bool GyroFilterFIR::designLowPass(double cutoffHz, double sampleRateHz, int tapCount)
{
    // A failed design returns before the members are assigned, so the previous taps and history
    // stay in use.
    if (tapCount < 1 || !(sampleRateHz > 0) || !std::isfinite(cutoffHz) || !std::isfinite(sampleRateHz))
        return false;
    std::vector<double> h(static_cast<size_t>(tapCount));
    const double centre = tapCount * 0.5;
    const double omega = 2 * kPi * cutoffHz / sampleRateHz;
    double sum = 0;
    for (int i = 0; i < tapCount; ++i) {
        // A Hann window whose first weight is 0, so tapCount = 1 sums to 0 and is refused. The
        // centre is tapCount / 2: for 13 taps it is 6.5 and no tap hits it, while an even count
        // does and needs the limit of sin(x)/x.
        const double w = (1 - std::cos(2 * kPi * i / tapCount)) / 2;
        const double d = i;
        h[i] = d == centre ? omega * w / kPi : std::sin((d - centre) * omega) * w / ((d - centre) * kPi);
        sum += h[i];
    }
    if (sum == 0 || !std::isfinite(sum)) return false;
    // Taps that sum to 1 pass a constant signal unchanged.
    for (double& v : h) v /= sum;
    taps_ = std::move(h);
    tapCount_ = tapCount;
    // filter() indexes taps_ from tapCount_ - n, so the history must not be longer than the new
    // tap count.
    history_.clear();
    return true;
}

GyroSample GyroFilterFIR::filter(const GyroSample& in)
{
    if (static_cast<int>(history_.size()) >= tapCount_) history_.pop_front();
    history_.push_back(in);
    const int n = static_cast<int>(history_.size());
    GyroSample out;
    double* o = values(out);
    for (int k = 0; k < 9; ++k) o[k] = 0;
    for (int j = 0; j < n; ++j) {
        // Until the history is full, the newest samples use the last taps: with 13 taps the first
        // sample meets taps_[12]. These early outputs lack the full weight of 1.
        const double tap = taps_[tapCount_ - n + j];
        const double* v = history_[j].acc;
        for (int k = 0; k < 9; ++k) o[k] += tap * v[k];
    }
    // The output carries the time of the middle sample, history_[6] for 13 taps, because the
    // filter delays the signal.
    out.time = history_[n / 2].time;
    return out;
}

bool accelerometerCentredAverage(const std::vector<GyroSample>& samples, int halfWindow, size_t index,
                                 Vector3d& average)
{
    const size_t n = samples.size();
    if (index >= n) return false;
    // The window shrinks evenly near the ends: with 10 samples, halfWindow 4 and index 2, m is 2
    // and five samples are averaged.
    const long m = std::min<long>({halfWindow, static_cast<long>(index), static_cast<long>(n - 1 - index)});
    Vector3d sum = accOf(samples[index]);
    if (m < 1) {
        average = sum;
        return true;
    }
    Quaterniond back = Quaterniond::Identity(), fwd = Quaterniond::Identity();
    for (long k = 1; k <= m; ++k) {
        const GyroSample& before = samples[index - k];
        // back carries a vector from the earlier frame to the centre. fwd goes from the centre to
        // the later frame, hence its conjugate below.
        back = back * stepRotation(before, samples[index - k + 1].time - before.time);
        const GyroSample& prev = samples[index + k - 1];
        fwd = stepRotation(prev, samples[index + k].time - prev.time) * fwd;
        sum += back * accOf(before) + fwd.conjugate() * accOf(samples[index + k]);
    }
    average = sum / static_cast<double>(2 * m + 1);
    return true;
}

void smoothAccelerometers(std::vector<GyroSample>& samples, int halfWindow)
{
    // A second array is needed because each mean reads its neighbours' unsmoothed values.
    std::vector<Vector3d> smoothed(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) accelerometerCentredAverage(samples, halfWindow, i, smoothed[i]);
    for (size_t i = 0; i < samples.size(); ++i)
        for (int k = 0; k < 3; ++k) samples[i].acc[k] = smoothed[i][k];
}

bool windowAccelerometerAverage(const std::deque<GyroSample>& samples, const std::deque<Quaterniond>& steps,
                                Vector3d& average)
{
    const size_t n = samples.size();
    if (n == 0) return false;
    const size_t c = (n - 1) / 2;
    // steps[i] must turn frame i into frame i + 1. For n = 5 the centre is 2 and four steps are
    // needed; for n = 4 the centre is 1, the last sample is left out and the width is 3.
    if (c > 0 && steps.size() < 2 * c) return false;
    const double width = (n % 2) ? n : n - 1;
    Quaterniond back = Quaterniond::Identity(), fwd = Quaterniond::Identity();
    Vector3d sum = accOf(samples[c]);
    for (size_t k = 1; k <= c; ++k) {
        back = back * steps[c - k];
        fwd = steps[c + k - 1] * fwd;
        sum += back * accOf(samples[c - k]) + fwd.conjugate() * accOf(samples[c + k]);
    }
    average = sum / width;
    return true;
}

}  // namespace kor
