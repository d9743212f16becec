/*
 * Drives GyroStabilizer and its GyroProcessImpl core with synthetic samples and checks the stored
 * orientations and the answers to time queries. Samples enter singly, as a whole list, through a
 * centred window or as marked frame segments, and the core keeps two parallel sequences of times
 * and orientations. A query finds the interval around its time and interpolates: status 0 means
 * inside, 3 at or after the last time, 5 before the first and 2 nothing stored, and a quaternion
 * is written in each of these cases. For kind 6 the newest sample waits in a jitter filter, so the
 * stored times trail the input by one sample.
 */
#include "gyro_stabilization/gyro_stabilizer.h"

#include "gyro_stabilization/rotation_math.h"
#include "synthetic_gyro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::Stabilizer::GyroStabilizer;
using kor::test::makeSample;

namespace {
constexpr double kPi = 3.14159265358979323846;
// What a level sensor at rest reads. A stored orientation q turns this vector into the measured
// gravity direction, which many checks below rely on.
const Vector3d kDown(0, 0, -1);

// Samples of a steady turn whose accelerometer vectors follow the rates, so gravity correction and
// integration agree. The default 200 Hz puts samples 5 ms apart.
std::vector<GyroSample> turningSamples(int count, double rateHz = 200, Vector3d w = Vector3d(0.4, -0.3, 0.8))
{
    kor::test::ConstantRatePath path;
    path.w = w;
    return path.samples(rateHz, count);
}

// A quaternion and its negative have distance 0 here, so checks through this helper accept either
// sign, while the coeffs() comparisons do not.
double angleBetween(const Quaterniond& a, const Quaterniond& b)
{
    return a.angularDistance(b);
}

// The orientation at t by an independent search: slerp between the last
// stored time not after t and the next one.
Quaterniond reference(const kor::Stabilizer::GyroProcessImpl& core, double t)
{
    const auto& times = core.times();
    const auto& qs = core.orientations();
    // Needs times.front() <= t < times.back(), otherwise an index leaves the range. Taking the
    // last entry not after t also steps past a repeated time, so the interval divided by below is
    // never that empty one.
    const size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    const double x = (t - times[i]) / (times[i + 1] - times[i]);
    return kor::slerp(qs[i], qs[i + 1], x).normalized();
}
}  // namespace

TEST(GyroProcess, SingleSample)
{
    GyroStabilizer front(-1, 6, 1);
    const Vector3d a = Vector3d(0.2, 0.1, -1).normalized();
    ASSERT_EQ(front.process({makeSample(a, Vector3d::Zero(), 2.0)}, false, false), 0);
    ASSERT_EQ(front.getOrientationCount(), 1);
    const Quaterniond stored = front.impl->orientations()[0];
    // The lone orientation comes from gravity by itself, there being no earlier sample to
    // integrate from.
    EXPECT_TRUE((stored * kDown).isApprox(a, 1e-14));
    Quaterniond q;
    EXPECT_EQ(front.getQuaternion(q, 1.0), 5);
    // A precision of 0 allows no difference: a query before the first time returns the first
    // orientation, normalized.
    EXPECT_TRUE(q.coeffs().isApprox(stored.normalized().coeffs(), 0));
    // Time 2.0 is both the first and the last stored time, and the last one wins: status 3, with
    // the stored value returned as it is.
    EXPECT_EQ(front.getQuaternion(q, 2.0), 3);
    EXPECT_EQ(q.coeffs(), stored.coeffs());
    EXPECT_EQ(front.getQuaternion(q, 9.0), 3);
}

TEST(GyroProcess, JitterLagDuplicatesTheSecondTime)
{
    const std::vector<GyroSample> samples = turningSamples(6);
    GyroStabilizer front(-1, 6, 1);
    front.process(samples, false, false);
    const auto& times = front.impl->times();
    // Six samples give six entries, but the second time appears twice and samples[5] is absent,
    // because it is still held back by the filter.
    const std::vector<double> expected = {samples[0].time, samples[1].time, samples[1].time,
                                          samples[2].time, samples[3].time, samples[4].time};
    EXPECT_EQ(std::vector<double>(times.begin(), times.end()), expected);
    // In this longer list the two entries at the repeated time share one orientation exactly,
    // unlike in the three-sample case below.
    EXPECT_EQ(front.impl->orientations()[1].coeffs(), front.impl->orientations()[2].coeffs());

    // Three samples: both entries at t1 keep their own orientation (the
    // repeated sample corrects towards its tilted gravity once more).
    GyroStabilizer three(-1, 6, 1);
    three.process({makeSample(kDown, Vector3d::Zero(), 1.0), makeSample(Vector3d(0.5, 0, -1), Vector3d::Zero(), 1.005),
                   makeSample(kDown, Vector3d::Zero(), 1.01)},
                  false, false);
    ASSERT_EQ(three.getOrientationCount(), 3);
    EXPECT_NE(three.impl->orientations()[1].coeffs(), three.impl->orientations()[2].coeffs());
}

TEST(GyroProcess, QueryStatusesAndExactTimes)
{
    GyroStabilizer front(-1, 6, 1);
    front.process(turningSamples(20), true, false);
    const auto& times = front.impl->times();
    const auto& qs = front.impl->orientations();
    Quaterniond q;
    // A query that hits a stored time before the last is still an inside answer, status 0, and
    // comes back normalized; at the last time the raw stored value is returned.
    EXPECT_EQ(front.getQuaternion(q, times[5]), 0);
    EXPECT_TRUE(q.coeffs().isApprox(qs[5].normalized().coeffs(), 1e-15));
    EXPECT_EQ(front.getQuaternion(q, times.back()), 3);
    EXPECT_EQ(q.coeffs(), qs.back().coeffs());
    EXPECT_EQ(front.getQuaternion(q, times.front() - 1), 5);
    // Half-way between two stored times.
    const double mid = 0.5 * (times[7] + times[8]);
    EXPECT_EQ(front.getQuaternion(q, mid), 0);
    EXPECT_LT(angleBetween(q, reference(*front.impl, mid)), 1e-12);

    GyroStabilizer none(-1, 3, 1);  // no orientation filter
    EXPECT_EQ(none.feedForward(turningSamples(1)[0]), -1);
    // Without a filter a single sample is refused, yet the list call reports success and stores
    // nothing.
    EXPECT_EQ(none.process(turningSamples(10), false, false), 0);
    EXPECT_EQ(none.getOrientationCount(), 0);
    Quaterniond main;
    none.getMainRotation(main);
    // With nothing stored, the answer is the main rotation, so the caller still receives a usable
    // quaternion along with status 2.
    EXPECT_EQ(none.getQuaternion(q, 1.0), 2);
    EXPECT_EQ(q.coeffs(), main.coeffs());
    std::vector<Quaterniond> list;
    EXPECT_EQ(none.getQuaternions({1.0, 1.1}, list), -1);
    // The list query fails but still sizes its output to the number of times asked for.
    EXPECT_EQ(list.size(), 2u);
}

TEST(GyroProcess, OrderedQueriesAtAThousandSamplesPerSecond)
{
    // The search range is guessed from 550 samples/s; at 1 kHz every answer
    // must still be the interval that holds t.
    GyroStabilizer front(-1, 10, 1);
    front.process(turningSamples(2000, 1000, Vector3d(1, -2, 0.5)), false, false);
    const double t0 = front.getStartTime();
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> ts;
        // Steps like 30 frames per second. Staying strictly before the end time keeps reference()
        // within its range and the expected status at 0.
        for (double t = t0 + 0.001; t < front.getEndTime(); t += 1.0 / 30) ts.push_back(t);
        // The second pass asks the same times backwards, so a search that depended on rising query
        // times would fail.
        if (pass == 1) std::reverse(ts.begin(), ts.end());
        for (double t : ts) {
            Quaterniond q;
            EXPECT_EQ(front.getQuaternion(q, t), 0) << t;
            EXPECT_LT(angleBetween(q, reference(*front.impl, t)), 1e-12) << t;
        }
    }
}

TEST(GyroProcess, QuaternionListStopsAtTheLastInterval)
{
    GyroStabilizer front(-1, 6, 1);
    front.process(turningSamples(10), false, false);
    const auto& times = front.impl->times();
    const auto& qs = front.impl->orientations();
    const size_t n = times.size();
    std::vector<Quaterniond> out;
    // First time in the last interval: the last orientation for all.
    const double inLast = 0.5 * (times[n - 2] + times[n - 1]);
    ASSERT_EQ(front.getQuaternions({inLast, inLast + 0.0001}, out), 0);
    for (const Quaterniond& q : out) EXPECT_EQ(q.coeffs(), qs.back().coeffs());
    // A longer list: the first entry in the last interval is interpolated,
    // the next one is not.
    const double mid3 = 0.5 * (times[3] + times[4]);
    // lastA and lastB lie a quarter and half way through the same final interval, so their
    // different treatment comes from their place in the list, not from their times.
    const double lastA = times[n - 2] + 0.25 * (times[n - 1] - times[n - 2]);
    const double lastB = times[n - 2] + 0.5 * (times[n - 1] - times[n - 2]);
    ASSERT_EQ(front.getQuaternions({mid3, lastA, lastB}, out), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_LT(angleBetween(out[0], reference(*front.impl, mid3)), 1e-12);
    EXPECT_LT(angleBetween(out[1], reference(*front.impl, lastA)), 1e-12);
    EXPECT_EQ(out[2].coeffs(), qs.back().coeffs());
}

TEST(GyroProcess, DecimationAndCapacity)
{
    const std::vector<GyroSample> samples = turningSamples(80);
    GyroStabilizer decimated(-1, 6, 1);
    // A decimation of 2 drops two deliveries after each one kept, so one in three is stored.
    decimated.setDecimation(2);
    EXPECT_EQ(decimated.getDecimation(), 2);
    for (int i = 0; i < 10; ++i) decimated.feedForward(samples[i]);
    // The store count covers deliveries, including the dropped ones: 10 here, although four
    // orientations are kept.
    EXPECT_EQ(decimated.getStoreCount(), 10);
    // Attempts 1, 4, 7, 10 (the jitter filter delivers sample 1 twice).
    const std::vector<double> kept = {samples[0].time, samples[2].time, samples[5].time, samples[8].time};
    const auto& t = decimated.impl->times();
    EXPECT_EQ(std::vector<double>(t.begin(), t.end()), kept);

    GyroStabilizer single(-1, 6, 1);
    for (const GyroSample& s : samples) single.feedForward(s);
    // Fed singly, the core holds its default of 50 orientations and lets the oldest go. The last
    // time is that of samples[78], since samples[79] still waits in the jitter filter.
    EXPECT_EQ(single.getOrientationCount(), 50);
    EXPECT_EQ(single.impl->times().back(), samples[78].time);
    GyroStabilizer whole(-1, 6, 1);
    whole.process(samples, false, false);
    // The list call raises the capacity to the list's length first, so none of the 80 is pushed
    // out.
    EXPECT_EQ(whole.getOrientationCount(), 80);
    EXPECT_EQ(whole.getMaxOrientations(), 80);
}

TEST(GyroProcess, ReusedFrontStartsAfresh)
{
    const std::vector<GyroSample> samples = turningSamples(30);
    GyroStabilizer front(-1, 6, 1);
    front.process(samples, true, false);
    // A copy is needed because the second run replaces the stored sequence.
    const std::vector<Quaterniond> first(front.impl->orientations().begin(), front.impl->orientations().end());
    front.process(samples, true, false);
    ASSERT_EQ(front.getOrientationCount(), static_cast<int32_t>(first.size()));
    // Exact equality shows that the filter's state was reset too, not just the stored lists.
    // Leftover state would change at least the first corrections.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(front.impl->orientations()[i].coeffs(), first[i].coeffs());
    const auto& t = front.impl->times();
    // Equal neighbours count as sorted, so the repeated second time is allowed, while entries kept
    // from the first run would break the order.
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
}

TEST(GyroProcess, DropsNonFiniteAndBackwardSamples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<GyroSample> samples = turningSamples(30);
    GyroStabilizer clean(-1, 6, 1);
    clean.process(samples, true, false);
    std::vector<GyroSample> dirty = samples;
    GyroSample bad = samples[10];
    bad.rate[1] = nan;
    // Carries a valid time but a NaN rate, so it has to be rejected for its values rather than for
    // its order.
    dirty.insert(dirty.begin() + 10, bad);
    GyroSample early = samples[5];
    dirty.insert(dirty.begin() + 20, early);  // before the previous time
    // Both filter kinds must end with bit-equal orientations, which means the bad samples are
    // dropped before they touch any filter state.
    for (int kind : {6, 10}) {
        GyroStabilizer ref(-1, kind, 1), front(-1, kind, 1);
        ref.process(samples, true, false);
        front.process(dirty, true, false);
        ASSERT_EQ(front.getOrientationCount(), ref.getOrientationCount()) << kind;
        for (int i = 0; i < ref.getOrientationCount(); ++i)
            EXPECT_EQ(front.impl->orientations()[i].coeffs(), ref.impl->orientations()[i].coeffs()) << kind;
    }
    GyroStabilizer single(-1, 6, 1);
    EXPECT_EQ(single.feedForward(samples[3]), 0);
    // Fed singly, an earlier time and a NaN rate are each reported with -1, and the count below
    // stays at 1.
    EXPECT_EQ(single.feedForward(samples[2]), -1);
    EXPECT_EQ(single.feedForward(bad), -1);
    EXPECT_EQ(single.getOrientationCount(), 1);
}

TEST(GyroProcess, BruteIntegrationFollowsTheTruth)
{
    kor::test::ConstantRatePath path;
    // A turn of 30 degrees per second. The 1000 samples at 500 Hz span just under two seconds, so
    // the path covers almost 60 degrees.
    path.w = Vector3d(1, 2, 3).normalized() * (30 * kPi / 180);
    const std::vector<GyroSample> samples = path.samples(500, 1000);
    GyroStabilizer front(-1, 10, 1);
    ASSERT_EQ(front.process(samples, false, false), 0);
    Quaterniond q0, q;
    front.getQuaternion(q0, samples[0].time);
    // Index 997 stays short of the end of the list, where a query would return status 3 instead of
    // 0.
    for (int k : {100, 500, 997}) {
        const double t = samples[k].time;
        EXPECT_EQ(front.getQuaternion(q, t), 0);
        // Gravity cannot fix the starting heading, so the turn since the first sample is compared;
        // multiplying by the inverse of the first orientation cancels that heading.
        const Quaterniond truth(Matrix3d(path.at(t) * path.at(samples[0].time).transpose()));
        EXPECT_LT(angleBetween(q * q0.conjugate(), truth), 1e-9) << k;
    }
    // Levelled: down in the world is the accelerometer direction.
    front.getQuaternion(q, samples[400].time);
    const Vector3d a(samples[400].acc[0], samples[400].acc[1], samples[400].acc[2]);
    // Rounding can push the dot product of two unit vectors just above 1, where acos gives NaN,
    // hence the clamp.
    EXPECT_LT(std::acos(std::min(1.0, (q * kDown).dot(a))), 1e-9);
}

TEST(GyroProcess, BruteIntegrationLevellingWindow)
{
    // Sample 0 leans hard; the whole-list mean (below 10001 samples) sees
    // it, the windowed levelling does not.
    for (int n : {10000, 10001}) {
        std::vector<GyroSample> samples;
        for (int i = 0; i < n; ++i) samples.push_back(makeSample(kDown, Vector3d::Zero(), 1 + 0.002 * i));
        // Over 10000 samples this adds 500 / 10000 = 0.05 to the mean x against -1 in z, a tilt of
        // about 0.05, which clears the 0.04 bound below.
        samples[0].acc[0] = 500;
        GyroStabilizer front(-1, 10, 1);
        front.process(samples, false, false);
        Quaterniond q;
        // Asks in the middle of the list, thousands of samples away from the leaning one, so a
        // window around it cannot include sample 0.
        front.getQuaternion(q, samples[n / 2].time);
        const Vector3d down = q * kDown;
        if (n == 10000)
            EXPECT_GT(down.x(), 0.04) << down.transpose();
        else
            EXPECT_LT((down - kDown).norm(), 1e-9) << down.transpose();
    }
}

TEST(GyroProcess, FramesFromMarkerSegments)
{
    const Vector3d a = Vector3d(0.3, 0, -1).normalized();
    // A marker is a sample with time -1 that carries the frame number in acc[0]; the samples after
    // it belong to that frame.
    auto marker = [](double frame) {
        GyroSample m;
        m.acc[0] = frame;
        m.time = -1;
        return m;
    };
    std::vector<GyroSample> samples = {makeSample(a, Vector3d::Zero(), 0.5)};  // before any marker: unused
    for (int frame : {1, 2, 9}) {
        samples.push_back(marker(frame));
        // Zero rates and one shared gravity vector mean that each frame must come out with the
        // same tilt, whatever its time.
        for (int k = 0; k < 5; ++k) samples.push_back(makeSample(a, Vector3d::Zero(), frame + 0.01 * k));
    }
    const std::vector<double> frameTimes = {1.015, 2.02};
    GyroStabilizer front(-1, 6, 1);
    ASSERT_EQ(front.processFrames(samples, frameTimes, false), 0);
    const auto& keys = front.impl->times();
    // The keys are 1 and 2, not the requested frame times 1.015 and 2.02, so later lookups have to
    // use these values.
    EXPECT_EQ(std::vector<double>(keys.begin(), keys.end()), (std::vector<double>{1, 2}));  // frame 9: no time
    for (const Quaterniond& q : front.impl->orientations()) EXPECT_TRUE((q * kDown).isApprox(a, 1e-12));

    GyroStabilizer levelled(-1, 6, 1);
    levelled.processFrames(samples, frameTimes, true);
    const Quaterniond q = levelled.impl->orientations()[0];
    const Quaterniond raw = front.impl->orientations()[0];
    // The levelled result is the raw orientation followed on the right by a look-at rotation,
    // built from the view axis -x carried back through the raw orientation and from z as up.
    const Quaterniond expected = raw * Quaterniond(kor::lookAtRotation(raw.conjugate() * Vector3d(-1, 0, 0),
                                                                       Vector3d(0, 0, 1)));
    EXPECT_LT(angleBetween(q, expected), 1e-12);
    GyroStabilizer none(-1, 2, 1);
    EXPECT_EQ(none.processFrames(samples, frameTimes, false), -1);
}

TEST(GyroProcess, CentredWindowFeedsEverySampleOnce)
{
    const std::vector<GyroSample> samples = turningSamples(23);
    GyroStabilizer front(-1, 6, 1);
    // A half window of 3 makes a full window of 7 samples, so results trail the input by three.
    front.setSmoothingHalfWindow(3);
    for (const GyroSample& s : samples) EXPECT_EQ(front.feedCentred(s, false), 0);
    // The first seven samples give four results and the other 16 give one each, which makes 20.
    EXPECT_EQ(front.getStoreCount(), 20);  // filling 1, 3, 5, 7, then one per sample
    // Flushing delivers the three samples still waiting in the second half of the window, so that
    // none is lost at the end of a stream.
    EXPECT_EQ(front.flushCentred(), 0);
    EXPECT_EQ(front.getStoreCount(), 23);
    EXPECT_EQ(front.getLastTime(), samples[21].time);  // the newest stays in the spike filter
}

TEST(GyroProcess, StrataTypeTurnsTheMatrix)
{
    for (int type : {3, 0}) {
        GyroStabilizer front(type, 6, 1);
        front.process(turningSamples(10), false, false);
        Matrix3d R;
        Quaterniond q;
        // With samples 5 ms apart, 12 ms after the start falls between two stored times, so the
        // matrix comes from an interpolated orientation.
        const double t = front.getStartTime() + 0.012;
        EXPECT_EQ(front.getRotationMatrix(R, t), 0);
        front.getQuaternion(q, t);
        // For type 3 the matrix has an extra turn of -30 degrees about z on its right side. The
        // quaternion query leaves that turn out, so the two results are not interchangeable for
        // this type.
        const Matrix3d expected =
            q.toRotationMatrix() * AngleAxisd(type == 3 ? -kPi / 6 : 0, Vector3d::UnitZ()).toRotationMatrix();
        EXPECT_LT((R - expected).cwiseAbs().maxCoeff(), 1e-14) << type;
    }
}

TEST(GyroProcess, StillDetection)
{
    GyroStabilizer front(-1, 6, 1);
    front.enableStillDetection(10);
    // Samples run from 1.00 to 1.19 s without turning; the next loop goes on from 1.20 to 1.39 s
    // at 3 rad/s.
    for (int i = 0; i < 20; ++i) front.feedForward(makeSample(kDown, Vector3d::Zero(), 1 + 0.01 * i));
    EXPECT_TRUE(front.isStill());
    EXPECT_TRUE(front.isStillAt(1.05));
    // A fast turn makes it move.
    for (int i = 20; i < 40; ++i) front.feedForward(makeSample(kDown, Vector3d(0, 0, 3), 1 + 0.01 * i));
    EXPECT_FALSE(front.isStill());
    // The verdict is kept per time: 1.05 s stays still after the motion begins, while isStill()
    // follows the latest state.
    EXPECT_TRUE(front.isStillAt(1.05));
    EXPECT_FALSE(front.isStillAt(1.38));
    GyroStabilizer off(-1, 6, 1);
    // Without enabling the detection the answer is false, which must not be read as a measured
    // movement.
    EXPECT_FALSE(off.isStillAt(1.0));
}

TEST(GyroStabilizerFront, BatchOptimizeAndEmptyKinds)
{
    std::vector<GyroSample> samples = turningSamples(60);
    GyroStabilizer batch(0, 8, 1);
    // Kind 8 reports itself as filter type 6; what differs is the handling of the list, which the
    // manual steps below reproduce.
    EXPECT_EQ(batch.getFilterType(), 6);
    EXPECT_EQ(batch.process(samples, true, false), 0);

    GyroStabilizer manual(0, 6, 1);
    // Mounting changes the samples in place, so it works on a copy and the batch input stays as it
    // was.
    std::vector<GyroSample> mounted = samples;
    manual.mountSamples(mounted);
    manual.process(mounted, true, true);
    ASSERT_EQ(batch.getOrientationCount(), manual.getOrientationCount());
    for (int i = 0; i < batch.getOrientationCount(); ++i)
        EXPECT_EQ(batch.impl->orientations()[i].coeffs(), manual.impl->orientations()[i].coeffs());
    Quaterniond a, b;
    batch.getMainRotation(a);
    manual.getMainRotation(b);
    EXPECT_EQ(a.coeffs(), b.coeffs());

    GyroStabilizer empty(0, 8, 1);
    // For kind 8 an empty list is accepted and sets the capacity to 0, so a sample fed afterwards
    // is not stored. Kind 6 refuses the same list with -1.
    EXPECT_EQ(empty.process({}, false, false), 0);
    EXPECT_EQ(empty.getMaxOrientations(), 0);
    empty.feedForward(samples[0]);
    EXPECT_EQ(empty.getOrientationCount(), 0);
    GyroStabilizer plain(0, 6, 1);
    EXPECT_EQ(plain.process({}, false, false), -1);

    // None of these kinds has an orientation filter: feeding fails, and queries fall back to the
    // main rotation, still identity because no list has been processed.
    for (int kind : {0, 1, 2, 3, 4, 5, 9}) {
        GyroStabilizer front(0, kind, 1);
        EXPECT_EQ(front.feedForward(samples[0]), -1) << kind;
        Quaterniond q;
        EXPECT_EQ(front.getQuaternion(q, 1.0), 2) << kind;
        EXPECT_EQ(q.coeffs(), Quaterniond::Identity().coeffs());
        Matrix3d F;
        EXPECT_EQ(front.getFilterMatrix(F, 0.01), -1);
    }
    EXPECT_EQ(kor::Stabilizer::GyroProcessImpl::getVersion(), "V2.0.3");
}

TEST(GyroStabilizerFront, MainRotationLevelsGravity)
{
    // Type 3 negates z: a raw +1 g reading is straight down, main rotation identity.
    std::vector<GyroSample> up(5, makeSample(Vector3d(0, 0, 9.8), Vector3d::Zero(), 1));
    EXPECT_LT(angleBetween(GyroStabilizer::calcMainRotation(up, 3), Quaterniond::Identity()), 1e-12);
    const Vector3d a = Vector3d(0.2, -0.3, -1).normalized();
    // Type -1 is used so that the vector's axes are taken as they stand, without the z negation of
    // type 3.
    const Quaterniond m = GyroStabilizer::calcMainRotation({makeSample(a, Vector3d::Zero(), 1)}, -1);
    // Levelled about the view axis -x: the axis stays, gravity keeps only
    // its roll about it.
    EXPECT_TRUE((m * Vector3d(-1, 0, 0)).isApprox(Vector3d(-1, 0, 0), 1e-12));
    // The x part of gravity lies along the view axis and is dropped: (0.2, -0.3, -1) leaves (0,
    // -0.3, -1), scaled to unit length.
    EXPECT_TRUE((m * kDown).isApprox(Vector3d(0, a.y(), a.z()).normalized(), 1e-12));
}

TEST(GyroStabilizerFront, FirSetting)
{
    GyroStabilizer front(-1, 6, 1);
    EXPECT_EQ(front.setGyroFIR(0, 20, 13), -1);
    EXPECT_EQ(front.setGyroFIR(300, 20, 5), 0);
    const std::vector<GyroSample> samples = turningSamples(8);
    // Five taps need five samples. The first four return -1 and store nothing, so a caller must
    // not treat that value as a lasting failure here.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(front.feedForward(samples[i]), -1);  // warming up
    EXPECT_EQ(front.feedForward(samples[4]), 0);
    EXPECT_EQ(front.getOrientationCount(), 1);
}

namespace {

// Stores made-up sample times directly.
class TimesProbe : public kor::Stabilizer::GyroProcessImpl {
public:
    // Fills the time list without any orientations, so the probe is fit for the time search alone
    // and not for orientation queries.
    TimesProbe() : GyroProcessImpl(0, 0, 0) {}
    void setTimes(const std::vector<double>& times) { times_.assign(times.begin(), times.end()); }
};

// The guessed index is the bracket a search of the sorted times gives,
// whether the samples come at the expected rate or not, from any start.
TEST(GyroTimeIndex, GuessesLandOnTheBracketFromAnyStart)
{
    struct Case {
        const char* what;
        double period;
        // The jitter is a fraction of the period. At 0.4 two neighbours move towards each other by
        // less than 0.8 of a period, so the times stay increasing, as the search requires.
        double jitter;
    };
    for (const Case& c : {Case{"expected rate", 1.0 / 550.0, 0.0}, Case{"half the rate", 2.0 / 550.0, 0.0},
                          Case{"uneven", 1.0 / 550.0, 0.4}}) {
        std::vector<double> times;
        for (int i = 0; i < 400; ++i) times.push_back(i * c.period + c.jitter * c.period * std::sin(i * 1.7));
        TimesProbe core;
        core.setTimes(times);
        for (double t : {times[0], 0.0123, 0.1, times[200] + 1e-9, times[398] + 1e-6, 0.7}) {
            if (t > times.back()) continue;
            // The expected index is that of the last time not after t, found by a plain binary
            // search that knows nothing about the sample rate.
            const int expected = int(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
            // The starts include -7 and 1000, outside the 400 entries on both sides, because a
            // stale start index must not change the result or be used to read the list.
            for (int start : {-7, 0, 57, 399, 1000}) {
                EXPECT_EQ(core.guessTimeIndex(t, start), expected) << c.what << " t " << t << " from " << start;
            }
        }
        // Outside the list the index itself tells the side: -1 before the first time and 400, the
        // size, after the last. Exactly at the last time it is 399, so callers must check the
        // range before reading entry i + 1.
        EXPECT_EQ(core.guessTimeIndex(times[0] - 0.001, 100), -1) << c.what;
        EXPECT_EQ(core.guessTimeIndex(times.back(), 3), 399) << c.what;
        EXPECT_EQ(core.guessTimeIndex(times.back() + 0.001, 3), 400) << c.what;
    }
    TimesProbe empty;
    // An empty list gives -1, the same answer as a time before the first entry.
    EXPECT_EQ(empty.guessTimeIndex(1.0, 0), -1);
}

}  // namespace
