/*
 * Classifies a motion track into fast, slow, quiet and active stretches and answers queries about
 * them. Samples are resampled onto an even time grid, rotated into the world frame through the
 * stabilizer when they come from a sensor, and then classified step by step. The grid times,
 * vectors, energies and codes are parallel arrays that each new analysis rebuilds, so results
 * belong to the latest call of analyze or analyzeTrack. The static helpers work on code lists
 * passed in by the caller and touch no analyzer state.
 */
#include "gyro_stabilization/motion_type_analyzer.h"

#include "gyro_stabilization/gyro_axes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kor {
namespace Stabilizer {

using Eigen::Vector3d;

namespace {
using Mask = std::vector<char>;

// Index of the last time not after t, -1 when t is before all.
long lastNotAfter(const std::vector<double>& times, double t)
{
    // Relies on ascending times. With times 0, 1, 2 a query of 1.5 gives 1, and a query of 1 also
    // gives 1 because equal times count as not after.
    return static_cast<long>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
}

// Step code of x against its predecessor p with energy e.
char classifyStep(double x, double p, double e, double crossing, double quietEnergy)
{
    // Both crossings are edge triggered: the predecessor has to be on the inner side, so a value
    // that stays beyond the threshold yields 's' and keeps its earlier state.
    if (p < crossing && x > crossing) return 'u';
    if (p > -crossing && x < -crossing) return 'b';
    if (std::abs(x) < 0.05 && std::abs(e) < quietEnergy) return 0;
    return 's';
}

// Output bit i - L/2 from the L bits ending at step i: dilation needs two of
// them set, erosion all of them.
Mask morph(const Mask& in, int L, bool dilate)
{
    // Bits before the start count as unset, so erosion clears steps near the beginning, and the
    // last L/2 outputs stay 0 because no window ends late enough to reach them. Since dilation
    // asks for two set bits, a single isolated step disappears instead of growing.
    const long m = static_cast<long>(in.size());
    Mask out(in.size(), 0);
    for (long i = 0; i < m; ++i) {
        int set = 0;
        for (long j = i - L + 1; j <= i; ++j)
            if (j >= 0 && in[j]) ++set;
        const long o = i - L / 2;
        if (o < 0) continue;
        out[o] = dilate ? set >= 2 : set == L;
    }
    return out;
}

// Closing bridges short holes between set steps; opening removes short runs. Erosion leaves r - L
// + 1 steps of a run of r, and the dilation after it needs two, so a run survives opening from L +
// 1 steps on.
Mask closeMask(const Mask& in, int L) { return morph(morph(in, L, true), L, false); }
Mask openMask(const Mask& in, int L) { return morph(morph(in, L, false), L, true); }

// Half the extent plus one: an extent of 100 steps gives a window of 51.
int windowFor(double extentSteps) { return static_cast<int>(std::lround(extentSteps)) / 2 + 1; }
}  // namespace

// The stabilizer is shared with the caller and may be null, in which case toWorldSample hands
// samples back unchanged.
MotionTypeAnalyzer::MotionTypeAnalyzer(std::shared_ptr<GyroStabilizer> stabilizer)
    : stabilizer_(std::move(stabilizer))
{
}

MotionTypeAnalyzer::MotionTypeAnalyzer(const std::vector<GyroSample>& samples, int32_t gyroType)
    : stabilizer_(std::make_shared<GyroStabilizer>(gyroType, KOR_AKF_FILTER, 1))
{
    // The orientations have to exist before any query, because toWorldSample asks the stabilizer
    // for the quaternion at a given time.
    stabilizer_->process(samples, true, false);
}

Vector3d MotionTypeAnalyzer::toWorldVector(double t, const Vector3d& v)
{
    // The vector travels in the accelerometer slot so that it gets the same axis remap and
    // rotation as a real sample; the rotated rate is ignored.
    GyroSample s;
    for (int k = 0; k < 3; ++k) s.acc[k] = v[k];
    const GyroSample world = toWorldSample(t, s);
    return Vector3d(world.acc[0], world.acc[1], world.acc[2]);
}

GyroSample MotionTypeAnalyzer::toWorldSample(double t, const GyroSample& sample)
{
    GyroSample s = sample;
    if (!stabilizer_) return s;
    // The remap comes first because the quaternion is applied to the stabilizer's axes, not to the
    // raw sensor axes. The conjugate is the inverse of a unit quaternion and takes sensor vectors
    // to the world.
    remapSampleAxes(s, stabilizer_->getGyroType());
    Eigen::Quaterniond q;
    stabilizer_->getQuaternion(q, t);
    const Vector3d a = q.conjugate() * Vector3d(s.acc[0], s.acc[1], s.acc[2]);
    const Vector3d w = q.conjugate() * Vector3d(s.rate[0], s.rate[1], s.rate[2]);
    for (int k = 0; k < 3; ++k) {
        s.acc[k] = a[k];
        s.rate[k] = w[k];
    }
    return s;
}

void MotionTypeAnalyzer::analyze(const std::vector<GyroSample>& samples)
{
    std::vector<double> times;
    std::vector<Vector3d> vectors;
    times.reserve(samples.size());
    vectors.reserve(samples.size());
    for (const GyroSample& s : samples) {
        times.push_back(s.time);
        vectors.emplace_back(s.acc[0], s.acc[1], s.acc[2]);
    }
    resample(times, vectors, true);
    // Tracks too short for the drift windows keep the defaults set by resample: code kNone and
    // energy 1.
    if (static_cast<long>(world_.size()) > 2 * window_ + 1) classify();
}

void MotionTypeAnalyzer::analyzeTrack(const std::vector<double>& times, const std::vector<Vector3d>& vectors)
{
    resample(times, vectors, false);
    // The bound is one step lower than in analyze: a track of exactly 2 * window_ + 1 steps is
    // classified here.
    if (static_cast<long>(world_.size()) > 2 * window_) classify();
}

void MotionTypeAnalyzer::resample(const std::vector<double>& times, const std::vector<Vector3d>& vectors,
                                  bool toWorld)
{
    world_.clear();
    stepTimes_.clear();
    energy_.clear();
    codes_.clear();
    // Surplus entries of the longer input are ignored. Times have to ascend and step_ has to be
    // positive, or the counting loop below would not end.
    const long n = static_cast<long>(std::min(times.size(), vectors.size()));
    if (n == 0) return;
    const double t0 = times[0], t1 = times[n - 1];
    long m = 0;
    // Steps are counted with the same repeated addition that produces them, so rounding cannot
    // make the count and the times disagree. The end time is excluded, which means a single sample
    // yields no steps.
    for (double d = t0; d < t1; d += step_) ++m;
    double a = t0;
    for (long j = 0; j < m; ++j, a += step_) {
        const long k = lastNotAfter(times, a);
        Vector3d v;
        // The first and last intervals are held, not interpolated: steps before times[1] take the
        // first vector, and steps from times[n - 2] on take the last one. Between them, samples at
        // 1.0 and 1.4 give a step at 1.1 the weights 0.75 and 0.25.
        if (k <= 0) {
            v = vectors[0];
        } else if (k >= n - 2) {
            v = vectors[n - 1];
        } else {
            const double span = times[k + 1] - times[k];
            const double x = span > 0 ? (a - times[k]) / span : 0.0;  // equal times
            v = (1 - x) * vectors[k] + x * vectors[k + 1];
        }
        stepTimes_.push_back(a);
        world_.push_back(toWorld ? toWorldVector(a, v) : v);
    }
    codes_.assign(static_cast<size_t>(m), kNone);
    energy_.assign(static_cast<size_t>(m), 1.0);
}

void MotionTypeAnalyzer::classify()
{
    const std::vector<Vector3d>& A = world_;
    const long m = static_cast<long>(A.size());
    const long W = window_;
    const double dt = step_;

    // Mean over steps weighted against jerks.
    Vector3d weightedSum = Vector3d::Zero();
    double weights = 0;
    for (long i = 0; i + 2 < m; ++i) {
        // The second difference is zero on a straight course, giving weight 1. A jerk of length 1
        // gets exp(-10), about 0.00005, so shocks hardly move the mean.
        const Vector3d D = A[i + 2] + A[i] - 2 * A[i + 1];
        const double w = std::exp(-D.squaredNorm() / 0.1);
        weightedSum += w * A[i + 1];
        weights += w;
    }
    const Vector3d mu = weights > 0 ? Vector3d(weightedSum / weights) : Vector3d::Zero();

    // Drift energy over a window.
    std::vector<Vector3d> V;
    // Summing W of these differences and dividing by W again gives the distance between the means
    // of two adjacent windows, per step. With W = 10 and means 0.5 apart the energy is 0.05. The
    // first and last W steps have no full pair of windows and keep energy 1.
    for (long j = 0; j + W < m; ++j) V.push_back((A[j + W] - A[j]) / static_cast<double>(W));
    energy_.assign(static_cast<size_t>(m), 1.0);
    for (long j = 0; j + 2 * W <= m - 1; ++j) {
        Vector3d sum = Vector3d::Zero();
        for (long k = 0; k < W; ++k) sum += V[j + k];
        energy_[j + W] = sum.norm() / static_cast<double>(W);
    }

    // Crossing states: vertical F, horizontal H.
    std::vector<int> F(m, 0);
    Mask H(m, 0);
    // The track starts in a non-quiet state, and later steps coded 's' inherit the vertical state
    // until a crossing or a quiet step replaces it.
    F[0] = 1;
    H[0] = 1;
    double prevH = 0, prevV = 0;
    for (long j = 0; j < m; ++j) {
        const Vector3d U = A[j] - mu;
        const double h = std::hypot(U.x(), U.y()), v = U.z();
        if (j > 0) {
            H[j] = classifyStep(h, prevH, energy_[j], crossing_, quietEnergy_) != 0;
            switch (classifyStep(v, prevV, energy_[j], crossing_, quietEnergy_)) {
            case 'b': F[j] = -2; break;
            case 'u': F[j] = 2; break;
            case 0: F[j] = 0; break;
            default: F[j] = F[j - 1]; break;
            }
        }
        prevH = h;
        prevV = v;
    }

    // Oscillation rate over about 5 s: a full cycle changes F by 8.
    const long N = 2 * static_cast<long>(std::floor(std::round(5 / dt) / 2)) + 1;
    const long half = N / 2;
    std::vector<double> rate(m, 0.0);
    for (long k = half; k + half < m; ++k) {
        double sum = 0;
        for (long i = k - half; i <= k + half; ++i)
            if (i > 0) sum += std::abs(F[i] - F[i - 1]);
        rate[k] = sum / (N * dt * 8);
    }

    Mask fast(m, 0), slow(m, 0), active(m, 0), quiet(m, 0);
    for (long k = 0; k < m; ++k) {
        const double delta = k > 0 ? std::abs(rate[k] - rate[k - 1]) : 0.0;
        // The delta limits reject steps where the rate jumps. A step that fails the fast test can
        // still pass as slow, and horizontal movement counts only towards active.
        if (rate[k] > highRate_ && delta < 0.3 && rate[k] < 12)
            fast[k] = 1;
        else if (rate[k] > lowRate_ && delta < 0.6 && rate[k] < 4)
            slow[k] = 1;
        else if (F[k] != 0 || H[k])
            active[k] = 1;
        else
            quiet[k] = 1;
    }
    fast = closeMask(fast, windowFor(10 / dt));
    slow = closeMask(slow, windowFor(10 / dt));
    quiet = openMask(quiet, windowFor(0.2 / dt));
    active = openMask(active, windowFor(5 / dt));
    // Closing can make the masks overlap, so the order of the tests decides: fast, slow, quiet,
    // then active. Steps that opening removed and no other mask covers become kNone.
    for (long k = 0; k < m; ++k)
        codes_[k] = fast[k] ? kFast : slow[k] ? kSlow : quiet[k] ? kQuiet : active[k] ? kActive : kNone;
}

uint16_t MotionTypeAnalyzer::dominantMotionType(const std::vector<uint16_t>& codes)
{
    if (codes.empty()) return kNone;
    struct Entry {
        uint16_t code;
        long tally;
    };
    // The starting tallies are a bias against thin evidence: two fast codes alone reach 2 and lose
    // to kNone at 4. Combined codes, as motionTypeAt can return, match no entry unless they equal
    // a single code.
    std::array<Entry, 5> tally = {{{kFast, 0}, {kSlow, 1}, {kQuiet, 2}, {kActive, 3}, {kNone, 4}}};
    for (uint16_t c : codes)
        for (Entry& e : tally)
            if (e.code == c) ++e.tally;
    std::stable_sort(tally.begin(), tally.end(), [](const Entry& a, const Entry& b) { return a.tally > b.tally; });
    // Active gives way to a strong rhythmic runner-up. Ten active and six slow codes tally 13 and
    // 7, and 7 exceeds 6.5, so slow is returned.
    if (tally[0].code == kActive && (tally[1].code == kSlow || tally[1].code == kFast) &&
        tally[1].tally > tally[0].tally / 2.0)
        return tally[1].code;
    return tally[0].code;
}

uint16_t MotionTypeAnalyzer::motionTypeAt(double t) const
{
    const long m = static_cast<long>(codes_.size());
    if (m == 0) return kNone;
    // Times before the first step use step 0. Otherwise the codes on both sides of t are combined
    // bitwise, so callers should test bits instead of comparing for equality.
    const long i = std::max(lastNotAfter(stepTimes_, t), 0L);
    if (i < m - 1) return static_cast<uint16_t>((codes_[i] & 0xFF) | (codes_[i + 1] & 0xFF));
    return codes_[m - 1];
}

std::vector<std::pair<double, double>> MotionTypeAnalyzer::motionIntervals(const std::vector<uint16_t>& codes,
                                                                           const std::vector<double>& times,
                                                                           uint8_t mask, double gap)
{
    std::vector<std::pair<double, double>> out;
    const long m = static_cast<long>(std::min(codes.size(), times.size()));
    if (m == 0) return out;
    std::vector<int> b(m);
    for (long k = 0; k < m; ++k) b[k] = (mask & (codes[k] & 0xFF)) != 0;
    // Single-step flips are smoothed from left to right using values already corrected: 1 0 1
    // becomes 1 1 1, and 0 1 0 1 0 becomes all 0.
    for (long k = 1; k + 1 < m; ++k)
        if (b[k] != b[k - 1] && b[k] != b[k + 1]) b[k] = b[k - 1];
    double start = 0;
    std::vector<std::pair<double, double>> runs;
    for (long k = 1; k < m; ++k) {
        const int step = b[k] - b[k - 1];
        if (step > 0) start = times[k];
        if (step < 0) runs.emplace_back(start, times[k]);
    }
    for (size_t i = 0; i < runs.size();) {
        // The gap value serves as the joining distance and as the minimum length. With gap 5, runs
        // 10 to 12 and 15 to 18 are 3 apart and merge into 10 to 18, which is kept because it
        // lasts 8.
        std::pair<double, double> merged = runs[i++];
        while (i < runs.size() && runs[i].first - merged.second < gap) merged.second = std::max(merged.second, runs[i++].second);
        if (merged.second - merged.first >= gap) out.push_back(merged);
    }
    return out;
}

void MotionTypeAnalyzer::exportTrack(std::vector<double>& times, std::vector<Vector3d>& vectors) const
{
    times = stepTimes_;
    vectors = world_;
}

}  // namespace Stabilizer
}  // namespace kor
