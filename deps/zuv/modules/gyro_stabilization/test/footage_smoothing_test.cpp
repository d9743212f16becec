// Whole-file smoothing of generated footage: the stabilizer front's
// orientations sampled at 1/30 s into the footage filter, scored against the
// generator's ground truth.

#include "gyro_stabilization/footage_filters.h"
#include "gyro_stabilization/gyro_stabilizer.h"
#include "gyro_stabilization/rotation_math.h"

#include "generated_footage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::FootageMotionOrientFilter_FIR;
using kor::Stabilizer::GyroStabilizer;
using kor::test::Footage;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
constexpr double kStep = 1.0 / 30;

struct Smoothed {
    std::shared_ptr<FootageMotionOrientFilter_FIR> filter;
    std::vector<Quaterniond> out;  // per frame
    std::vector<Quaterniond> recorded;  // the front's orientation per frame, inverted
};

// Set-up, lens, view and feed in the order the stabilization bridge uses.
Smoothed smooth(const Footage& f, int stabType)
{
    Smoothed run;
    GyroStabilizer front(f.gyroType, 10, 1);
    front.setMaxOrientations(static_cast<int>(f.samples.size()));
    EXPECT_EQ(front.process(f.samples, false, false), 0);

    auto base = kor::createFootageFilter(1);
    run.filter = std::dynamic_pointer_cast<FootageMotionOrientFilter_FIR>(base);
    base->setStabType(stabType);
    base->setTimeStep(kStep);
    base->setLensOffset(f.offset);
    base->smoothSamples();
    base->setRenderView(1.0, 0.0, stabType == 1 ? 30.0 : 70.0, 0.5625);
    base->smoothSamples();
    const double begin = front.getStartTime(), end = front.getEndTime();
    for (double t = begin; t <= end; t += kStep) {
        Quaterniond q = Quaterniond::Identity();
        front.getQuaternion(q, t);
        base->addSample(q, t);
    }
    base->smoothSamples();
    for (double t : f.frameTimes) {
        Quaterniond q = Quaterniond::Identity(), raw = Quaterniond::Identity();
        base->smoothedOrientationAt(q, t);
        front.getQuaternion(raw, t);
        run.out.push_back(q);
        run.recorded.push_back(raw.conjugate());
    }
    return run;
}

// The pan without the shake at frame i.
Quaterniond pan(const Footage& f, size_t i) { return kor::quatZ(f.panDegPerS * kDeg * i / f.fps); }

double wrapped(double a) { return std::remainder(a, 2 * kPi); }

double rms(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v) s += x * x;
    return std::sqrt(s / v.size());
}
}  // namespace

TEST(FootageSmoothing, FreeFootageRemovesTheShakeAndFollowsThePan)
{
    Footage f;
    ASSERT_TRUE(kor::test::load("KOR_FOOTAGE_SHAKE", &f));
    const Smoothed run = smooth(f, 4);
    const Quaterniond B = run.filter->boundary_.centreRotation;
    const size_t n = f.frameTimes.size(), skip = static_cast<size_t>(f.fps), k = n / 2;
    ASSERT_GT(n, 2 * skip + 2);

    // Seen from the camera the world's constant offset cancels:
    // conj(out_k) out_i = conj(B) conj(P_k) P_i B.
    double worst = 0;
    std::vector<double> shakeIn, shakeOut;
    for (size_t i = skip; i + skip < n; ++i) {
        const Quaterniond expected = B.conjugate() * pan(f, k).conjugate() * pan(f, i) * B;
        worst = std::max(worst, (run.out[k].conjugate() * run.out[i]).angularDistance(expected));
        if (i + 1 + skip >= n) continue;
        const Quaterniond panStep = pan(f, i).conjugate() * pan(f, i + 1);
        shakeIn.push_back((f.truth[i].conjugate() * f.truth[i + 1]).angularDistance(panStep));
        shakeOut.push_back((run.out[i].conjugate() * run.out[i + 1]).angularDistance(B.conjugate() * panStep * B));
    }
    EXPECT_LT(worst, 1 * kDeg) << worst / kDeg << " degrees";
    EXPECT_GT(rms(shakeIn), 0.5 * kDeg) << "the clip should shake";
    EXPECT_LT(rms(shakeOut), 0.1 * rms(shakeIn)) << rms(shakeOut) / kDeg << " of " << rms(shakeIn) / kDeg;

    const auto& filter = *run.filter;
    const double margin = filter.boundary_.maxStabilizeAngle();
    ASSERT_EQ(filter.smoothed_.size(), filter.raw_.size());
    for (size_t i = 0; i < filter.raw_.size(); ++i)
        ASSERT_LE(filter.smoothed_[i].angularDistance(filter.raw_[i]), margin + 1e-9) << i;
}

TEST(FootageSmoothing, DirectionLocksKeepTheHeadingOnThePan)
{
    Footage f;
    ASSERT_TRUE(kor::test::load("KOR_FOOTAGE_SHAKE", &f));
    const size_t n = f.frameTimes.size(), skip = static_cast<size_t>(f.fps), k = n / 2;
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const Smoothed smoothed = smooth(f, type);
        // The front's world is the truth's turned by Y (its up is the
        // truth's down, so the pan turns the other way there).
        const Quaterniond Y = smoothed.recorded[k] * f.truth[k].conjugate();
        const auto heading = [](const Vector3d& v) { return std::atan2(v.y(), v.x()); };
        double worst = 0, worstLevel = 0;
        for (size_t i = skip; i + skip < n; ++i) {
            const Vector3d forward = smoothed.out[i].toRotationMatrix().col(0);
            const Vector3d expected = -(Y * pan(f, i) * Vector3d::UnitX());
            worst = std::max(worst, std::abs(wrapped(heading(forward) - heading(expected))));
            worstLevel = std::max(worstLevel, std::abs(forward.z()));
        }
        EXPECT_LT(worst, 1 * kDeg) << worst / kDeg << " degrees";
        if (type == 1) EXPECT_LT(worstLevel, 1e-9) << "yaw only";
    }
    const Smoothed still = smooth(f, 0);
    for (const Quaterniond& q : still.out) ASSERT_EQ(q.coeffs(), Quaterniond::Identity().coeffs());
}

TEST(FootageSmoothing, StillClipAnswersItsRecordedOrientation)
{
    Footage f;
    ASSERT_TRUE(kor::test::load("KOR_FOOTAGE_STILL", &f));
    const Smoothed run = smooth(f, 4);
    const Quaterniond B = run.filter->boundary_.centreRotation;
    for (size_t i = 0; i < run.out.size(); ++i)
        ASSERT_LT(run.out[i].angularDistance(run.recorded[i] * B), 0.05 * kDeg) << i;
}
