#include "gyro_stabilization/orientation_filters.h"

#include "synthetic_gyro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::Stabilizer::IGyroFilterBase;
using kor::Stabilizer::OrientationAKF;
using kor::Stabilizer::OrientationAKFBulletTime;
using kor::Stabilizer::OrientationUKF;
using kor::test::makeSample;

namespace {
const Vector3d kDown(0, 0, -1);

Matrix3d rotZ(double a) { return AngleAxisd(a, Vector3d::UnitZ()).toRotationMatrix(); }

double maxAbsDiff(const Matrix3d& a, const Matrix3d& b) { return (a - b).cwiseAbs().maxCoeff(); }
}  // namespace

TEST(OrientationFilterBase, FilterMatrixAndReset)
{
    OrientationAKF f;
    EXPECT_FALSE(f.initialized);
    EXPECT_EQ(f.lastRate, Vector3d::Zero());
    Matrix3d out;
    f.orientation = AngleAxisd(0.3, Vector3d(1, 1, 0).normalized()).toRotationMatrix();
    EXPECT_EQ(f.getFilterMatrix(0, out), 0);
    EXPECT_EQ(out, f.orientation);
    f.lastRate = Vector3d(0, 0, 2);
    f.getFilterMatrix(0.1, out);
    EXPECT_LT(maxAbsDiff(out, rotZ(-0.2) * f.orientation), 1e-15);

    OrientationUKF fresh;
    fresh.reset();
    EXPECT_FALSE(fresh.isInitialized());
    EXPECT_EQ(fresh.orientation, Matrix3d::Identity());
    EXPECT_EQ(fresh.getDelay(), 0.001);
}

TEST(OrientationFilterBase, StateImageRoundTrip)
{
    OrientationAKF f;
    kor::test::ConstantRatePath path;
    path.w = Vector3d(0.5, 1, -1);
    for (const GyroSample& s : path.samples(200, 10)) f.update(s);
    uint8_t* block = nullptr;
    const int32_t size = f.saveState(block);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, f.getStateSize());
    const Matrix3d saved = f.orientation;
    const Matrix3d savedP = f.covariance;
    for (const GyroSample& s : path.samples(200, 20)) f.update(s);
    EXPECT_NE(f.orientation, saved);
    EXPECT_EQ(f.loadState(block), size);
    EXPECT_EQ(f.orientation, saved);
    EXPECT_EQ(f.covariance, savedP);
    delete[] block;

    // The bullet-time image is the adaptive filter's; the tracker's the interface's.
    OrientationAKFBulletTime bt;
    EXPECT_EQ(bt.getStateSize(), size);
    OrientationUKF ukf;
    EXPECT_LT(ukf.getStateSize(), size);
}

TEST(OrientationAKF, FirstSampleOnlyInitialises)
{
    OrientationAKF f;
    const Vector3d a(0.3, -0.2, -0.9);
    EXPECT_EQ(f.update(makeSample(a * 9.8, Vector3d(1, 2, 3), 2.0)), 0);
    EXPECT_TRUE(f.isInitialized());
    EXPECT_TRUE((f.orientation * kDown).isApprox(a.normalized(), 1e-14));
    EXPECT_EQ(f.covariance, Matrix3d::Identity());  // no gyro step taken
    EXPECT_EQ(f.gyroTime, 2.0);
    EXPECT_EQ(f.accelTime, 2.0);
}

TEST(OrientationAKF, GapsAreBridgedInTwoMillisecondSteps)
{
    // Rates about z keep gravity where it is, so only the gyro turns R.
    {
        OrientationAKF f;
        f.update(makeSample(kDown, Vector3d(0, 0, 1), 1.0));
        f.update(makeSample(kDown, Vector3d(0, 0, 3), 1.004));
        EXPECT_EQ(f.intervalCount, 1);  // one step of 4 ms
        EXPECT_NEAR(f.meanInterval, 0.004, 1e-15);
        EXPECT_LT(maxAbsDiff(f.orientation, rotZ(-3 * 0.004)), 1e-14);
    }
    {
        OrientationAKF f;
        f.update(makeSample(kDown, Vector3d(0, 0, 1), 1.0));
        f.update(makeSample(kDown, Vector3d(0, 0, 3), 1.009));
        // Steps end at 0 (empty), 2, 4, 6, 8 ms with interpolated rates, then 1 ms.
        double angle = 3 * 0.001;
        for (int k = 1; k <= 4; ++k) angle += (1 + 2 * (2.0 * k / 9)) * 0.002;
        EXPECT_LT(maxAbsDiff(f.orientation, rotZ(-angle)), 1e-13);
        EXPECT_EQ(f.intervalCount, 5);
        EXPECT_NEAR(f.meanInterval, 0.95 * 0.002 + 0.05 * 0.001, 1e-15);
    }
}

TEST(OrientationAKF, LongStepsAreNotPropagated)
{
    OrientationAKF f;
    f.update(makeSample(kDown, Vector3d::Zero(), 1.0));
    const Matrix3d R = f.orientation, P = f.covariance;
    EXPECT_EQ(f.predict(Vector3d(0, 0, 5), 1.5), 0);
    EXPECT_EQ(f.orientation, R);
    EXPECT_EQ(f.covariance, P);
    EXPECT_EQ(f.gyroTime, 1.5);

    // Through update: a gap over 60 s (or a corrupt time far away) is one
    // step and returns at once; 59 s is bridged.
    for (double gap : {61.0, 1e9}) {
        OrientationAKF g;
        g.update(makeSample(kDown, Vector3d::Zero(), 1.0));
        g.update(makeSample(kDown, Vector3d::Zero(), 1.003));
        const int before = g.intervalCount;
        EXPECT_EQ(g.update(makeSample(kDown, Vector3d(0, 0, 1), 1.003 + gap)), 0);
        EXPECT_EQ(g.intervalCount, before + 1) << gap;
        EXPECT_EQ(g.gyroTime, 1.003 + gap);
    }
    OrientationAKF h;
    h.update(makeSample(kDown, Vector3d::Zero(), 1.0));
    h.update(makeSample(kDown, Vector3d::Zero(), 1.003));
    const int before = h.intervalCount;
    h.update(makeSample(kDown, Vector3d::Zero(), 60.003));
    EXPECT_EQ(h.intervalCount, before + 29501);
}

TEST(OrientationAKF, RefusesNonFiniteSamples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    OrientationAKF f;
    f.update(makeSample(kDown, Vector3d(0, 0, 1), 1.0));
    f.update(makeSample(kDown, Vector3d(0, 0, 1), 1.003));
    const Matrix3d R = f.orientation, P = f.covariance;
    const GyroSample bad[] = {makeSample(kDown, Vector3d(0, 0, 1), nan), makeSample(kDown, Vector3d(0, 0, 1), inf),
                              makeSample(kDown, Vector3d(nan, 0, 1), 1.006),
                              makeSample(Vector3d(0, inf, -1), Vector3d(0, 0, 1), 1.006)};
    for (const GyroSample& s : bad) {
        EXPECT_EQ(f.update(s), -1);
        EXPECT_EQ(f.orientation, R);
        EXPECT_EQ(f.covariance, P);
        EXPECT_EQ(f.gyroTime, 1.003);
    }
    EXPECT_EQ(f.update(makeSample(kDown, Vector3d(0, 0, 1), 1.006)), 0);
    EXPECT_TRUE(f.orientation.allFinite());
}

TEST(OrientationAKF, NegativeStepUsesTheLastRate)
{
    OrientationAKF f;
    f.update(makeSample(kDown, Vector3d::Zero(), 1.0));
    const Matrix3d R0 = f.orientation;
    f.predict(Vector3d(0, 0, 1), 1.01);
    EXPECT_LT(maxAbsDiff(f.orientation, rotZ(-0.01) * R0), 1e-15);
    // Back in time with another rate: the previous rate undoes the step.
    f.predict(Vector3d(0, 0, 5), 1.0);
    EXPECT_LT(maxAbsDiff(f.orientation, R0), 1e-15);
}

TEST(OrientationAKF, StillnessFreezesThenStopsCorrection)
{
    OrientationAKF f;
    f.update(makeSample(kDown, Vector3d::Zero(), 1.0));
    std::vector<Matrix3d> R;
    for (int k = 1; k <= 20; ++k) {
        f.predict(Vector3d(0.04, 0, -0.04), 1.0 + 0.01 * k);
        R.push_back(f.orientation);
    }
    EXPECT_NE(R[13], R[12]);  // the 14th still step still turns
    for (int k = 14; k < 20; ++k) EXPECT_EQ(R[k], R[13]) << k;  // from the 15th: frozen
    EXPECT_EQ(f.stillCount, 20);

    // Beyond 2000 still steps a tilted accelerometer no longer turns R.
    OrientationAKF g;
    double t = 1.0;
    for (int k = 0; k <= 2001; ++k, t += 0.003) g.update(makeSample(kDown, Vector3d::Zero(), t));
    ASSERT_GT(g.stillCount, 2000);
    const Matrix3d frozen = g.orientation;
    const Vector3d tilted = Vector3d(0.3, 0, -1).normalized();
    g.update(makeSample(tilted, Vector3d::Zero(), t));
    EXPECT_EQ(g.orientation, frozen);
    // The first moving sample ends both at once.
    g.update(makeSample(tilted, Vector3d(0.06, 0, 0), t + 0.003));
    EXPECT_EQ(g.stillCount, 0);
    EXPECT_NE(g.orientation, frozen);
}

TEST(OrientationAKF, NoiseAdaptation)
{
    // A steady unit magnitude settles at sigma 2.5.
    OrientationAKF f;
    for (int k = 0; k < 100; ++k) f.update(makeSample(kDown, Vector3d::Zero(), 1.0 + 0.003 * k));
    EXPECT_LT(maxAbsDiff(f.gravityNoise, 6.25 * Matrix3d::Identity()), 1e-9);
    // A zero magnitude caps the magnitude term at 30: (450 + 8.5)^2.
    OrientationAKF g;
    g.adaptGravityNoise(0);
    EXPECT_EQ(g.gravityNoise, 210222.25 * Matrix3d::Identity());
    // The filter stays finite on zero accelerometer samples.
    for (int k = 1; k < 50; ++k) f.update(makeSample(Vector3d::Zero(), Vector3d(0.1, 0, 0), 1.3 + 0.003 * k));
    EXPECT_TRUE(f.orientation.allFinite());
    EXPECT_TRUE(f.covariance.allFinite());
}

namespace {
struct ExposedAKF : OrientationAKF {
    using OrientationAKF::kalmanCorrection;
};
}  // namespace

TEST(OrientationAKF, SingularInnovationKeepsTheGainFinite)
{
    ExposedAKF f;
    f.orientation = AngleAxisd(0.2, Vector3d::UnitX()).toRotationMatrix();
    const Vector3d c = f.kalmanCorrection(kDown, kDown, Matrix3d::Zero());  // S = H P H^T has rank 2
    EXPECT_TRUE(c.allFinite());
    EXPECT_TRUE(f.gain.allFinite());
    EXPECT_TRUE(f.covariance.allFinite());
    // The correction turns R towards the measurement: about +x by about 0.2.
    EXPECT_NEAR(c.x(), -0.2, 1e-3);
}

TEST(OrientationAKF, ConsistentGravityAtAConstantRateFollowsTheTruth)
{
    const Vector3d axes[] = {Vector3d::UnitZ(), Vector3d::UnitX(), Vector3d(1, 2, 3) / std::sqrt(14.0)};
    for (const Vector3d& n : axes) {
        for (double rate : {1.0, 10.0}) {
            kor::test::ConstantRatePath path;
            const Vector3d a0 = Vector3d(0.2, -0.1, -1).normalized();
            path.R0 = Eigen::Quaterniond::FromTwoVectors(kDown, a0).toRotationMatrix();
            path.w = rate * n;
            OrientationAKF f;
            const std::vector<GyroSample> samples = path.samples(250, 250);
            for (const GyroSample& s : samples) ASSERT_EQ(f.update(s), 0);
            EXPECT_LT(maxAbsDiff(f.orientation, path.at(samples.back().time)), 1e-9)
                << n.transpose() << " at " << rate;
        }
    }
}

TEST(OrientationAKF, CalibrationKeepsIdentityForASingularNoise)
{
    OrientationAKF f;
    f.update(makeSample(kDown, Vector3d::Zero(), 1.0));
    Matrix3d singular = Matrix3d::Identity();
    singular(2, 2) = 0;
    f.setCalibration(singular, Vector3d(0.1, 0, 0), Vector3d(0, 0, 0.2));
    EXPECT_FALSE(f.isInitialized());
    EXPECT_EQ(f.processNoise, Matrix3d::Identity());
    EXPECT_EQ(f.gyroBias, Vector3d(0.1, 0, 0));
    f.setCalibration(2 * Matrix3d::Identity(), Vector3d::Zero(), Vector3d::Zero());
    EXPECT_EQ(f.processNoise, 2 * Matrix3d::Identity());
}

namespace {
// Feeds spin-like samples (strong z acceleration, fast rate about x) 10 ms apart.
double feedSpin(OrientationAKFBulletTime& f, int count, double t, const Vector3d& a = Vector3d(0, 0, 5))
{
    for (int k = 0; k < count; ++k, t += 0.01) EXPECT_EQ(f.update(makeSample(a, Vector3d(5, 0, 0), t)), 0);
    return t;
}
}  // namespace

TEST(OrientationAKFBulletTime, SpinDetection)
{
    // |az| = 1 exactly never counts; no rate about x or y never counts.
    OrientationAKFBulletTime unit;
    feedSpin(unit, 20, 1.0, Vector3d(0, 0, 1));
    EXPECT_EQ(unit.spinCount, 0);
    OrientationAKFBulletTime spinZ;
    for (int k = 0; k < 20; ++k) spinZ.update(makeSample(Vector3d(0, 0, 5), Vector3d(0, 0, 5), 1 + 0.01 * k));
    EXPECT_EQ(spinZ.spinCount, 0);
    OrientationAKFBulletTime justOver;
    feedSpin(justOver, 3, 1.0, Vector3d(0, 0, 1.0001));
    EXPECT_EQ(justOver.spinCount, 3);
    EXPECT_EQ(justOver.accelHistory.size(), 3u);

    // Fifteen spin-like samples: still the adaptive steps (same time: 0).
    OrientationAKFBulletTime f;
    double t = feedSpin(f, 15, 1.0);
    EXPECT_FALSE(f.inSpinMode());
    EXPECT_EQ(f.predict(Vector3d(5, 0, 0), f.gyroTime), 0);
    // The sixteenth turns spin mode on for the seventeenth update.
    t = feedSpin(f, 1, t);
    EXPECT_TRUE(f.inSpinMode());
    EXPECT_EQ(f.predict(Vector3d(5, 0, 0), f.gyroTime), -1);
    EXPECT_EQ(f.rotationHistory.size(), 10u);
    // Reset keeps spin mode.
    f.reset();
    EXPECT_TRUE(f.inSpinMode());
    EXPECT_EQ(f.spinCount, 16);
}

TEST(OrientationAKFBulletTime, SpinProcessNoise)
{
    for (double wx : {31.9, 32.0}) {
        OrientationAKFBulletTime f;
        const double t = feedSpin(f, 16, 1.0);
        ASSERT_TRUE(f.inSpinMode());
        f.covariance.setZero();
        ASSERT_EQ(f.predict(Vector3d(wx, 0, 0), t), 0);
        const double dt = t - (t - 0.01);
        const double k = wx < 32 ? 50 : 1;
        EXPECT_LT(maxAbsDiff(f.covariance, k * dt * dt * Matrix3d::Identity()), 1e-15) << wx;
    }
}

TEST(OrientationAKFBulletTime, SpinNoiseRule)
{
    OrientationAKFBulletTime zero;
    zero.adaptSpinNoise(0);  // (8^2 + 90.5)^2
    EXPECT_EQ(zero.gravityNoise, 23870.25 * Matrix3d::Identity());
    OrientationAKFBulletTime steady;
    for (int k = 0; k < 40; ++k) steady.adaptSpinNoise(1);
    EXPECT_LT(maxAbsDiff(steady.gravityNoise, 20.5 * 20.5 * Matrix3d::Identity()), 1e-9);
}

TEST(OrientationAKFBulletTime, SpinCorrectionKeepsTheOrientationFinite)
{
    OrientationAKFBulletTime f;
    double t = 1.0;
    for (int k = 0; k < 60; ++k, t += 0.01) {
        const double phase = 5 * 0.01 * k;
        f.update(makeSample(Vector3d(0.1 * std::cos(phase), 0.1 * std::sin(phase), 5), Vector3d(5, 0.5, 0), t));
    }
    EXPECT_TRUE(f.inSpinMode());
    EXPECT_TRUE(f.orientation.allFinite());
    EXPECT_TRUE((f.orientation.transpose() * f.orientation).isIdentity(1e-9));
    // A repeated time in spin mode changes nothing.
    const Matrix3d R = f.orientation;
    EXPECT_EQ(f.update(makeSample(Vector3d(0, 0, 5), Vector3d(5, 0, 0), t - 0.01)), 0);
    EXPECT_EQ(f.orientation, R);
}

// A camera whirled on a stick at 5 rad/s about its device axis (0.8, 0.6, 0),
// its accelerometer reading the centripetal 5 g along device z, 100 samples
// a second. In spin mode every gyro step turns the orientation (world to
// device) by -5 rad/s x dt about that axis, and the correction turns the
// reference direction (0, 0, -1), seen in the device frame, onto the spin
// axis the accelerometer shows: the previous reading carried into the
// current frame crossed with the current one negated (flipAccel), which for
// this spin points along -(0.8, 0.6, 0).
TEST(OrientationAKFBulletTime, KnownSpinTurnsAboutItsAxisAndAlignsTheReferenceWithIt)
{
    const Vector3d axis(0.8, 0.6, 0), a(0, 0, 5);
    const double rate = 5, dt = 0.01;
    OrientationAKFBulletTime f;
    double t = 1.0;
    for (int k = 0; k < 3000; ++k, t += dt) f.update(makeSample(a, rate * axis, t));
    ASSERT_TRUE(f.inSpinMode());
    const Vector3d down = f.orientation * kDown;
    EXPECT_GT(down.dot(-axis), 0.99999) << down.transpose();

    // Once aligned, a step is the gyro's turn about the axis and (almost)
    // nothing else.
    const Matrix3d before = f.orientation;
    f.update(makeSample(a, rate * axis, t));
    EXPECT_LT(maxAbsDiff(f.orientation * before.transpose(), AngleAxisd(-rate * dt, axis).toRotationMatrix()), 1e-5);

    // The gyro step alone after a change of rate: half a step at the
    // previous rate, then half at the current one.
    const Matrix3d R = f.orientation;
    ASSERT_EQ(f.predict(Vector3d(0, 0, 3), t + dt), 0);
    const Matrix3d expected = AngleAxisd(-0.5 * dt * 3, Vector3d::UnitZ()).toRotationMatrix() *
                              AngleAxisd(-0.5 * dt * rate, axis).toRotationMatrix() * R;
    EXPECT_LT(maxAbsDiff(f.orientation, expected), 1e-14);
}

TEST(OrientationUKF, FirstSampleAndBlend)
{
    OrientationUKF f;
    f.update(makeSample(kDown * 9.8, Vector3d::Zero(), 1.0));
    EXPECT_TRUE(f.orientation.isIdentity(1e-15));

    OrientationUKF g;
    const Vector3d d = Vector3d(0.5, 0.5, -0.2).normalized();
    g.update(makeSample(d, Vector3d::Zero(), 1.0));
    EXPECT_TRUE((g.orientation * kDown).isApprox(d, 1e-14));  // turns (0, 0, -1) onto d
    // Same time: the estimate is blended 0.98 / 0.02.
    const Vector3d a2(0, 0, -1);
    g.update(makeSample(a2, Vector3d(3, 0, 0), 1.0));
    EXPECT_TRUE(g.gravityEstimate.isApprox(0.98 * d + 0.02 * a2, 1e-15));
    // An initialised correction only moves the time.
    const Matrix3d R = g.orientation;
    g.correctGravity(Vector3d(1, 0, 0), 4.0);
    EXPECT_EQ(g.orientation, R);
    EXPECT_EQ(g.lastTime, 4.0);
}

TEST(OrientationUKF, ConstantRateAboutXTracksTheTruth)
{
    kor::test::ConstantRatePath path;
    path.w = Vector3d(2, 0, 0);
    OrientationUKF f;
    const std::vector<GyroSample> samples = path.samples(100, 150);
    for (const GyroSample& s : samples) ASSERT_EQ(f.update(s), 0);
    EXPECT_LT(maxAbsDiff(f.orientation, path.at(samples.back().time)), 1e-9);
    EXPECT_TRUE(f.gravityEstimate.isApprox(path.at(samples.back().time) * kDown, 1e-12));
    EXPECT_EQ(f.update(makeSample(kDown, Vector3d(std::nan(""), 0, 0), 3.0)), -1);
}

TEST(GyroFilterFactory, KindsAndModes)
{
    using kor::Stabilizer::createGyroFilter;
    for (uint32_t kind : {6u, 8u, 10u}) {
        const auto a = createGyroFilter(kind, 1), b = createGyroFilter(kind, 1);
        ASSERT_TRUE(a && b) << kind;
        EXPECT_NE(a.get(), b.get());
        EXPECT_NE(dynamic_cast<OrientationAKF*>(a.get()), nullptr);
        EXPECT_EQ(dynamic_cast<OrientationAKFBulletTime*>(a.get()), nullptr);
        EXPECT_EQ(a.use_count(), 1);
    }
    EXPECT_NE(dynamic_cast<OrientationUKF*>(createGyroFilter(7, 1).get()), nullptr);
    for (uint32_t kind : {0u, 1u, 2u, 3u, 4u, 5u, 9u, 11u, static_cast<uint32_t>(-1)})
        EXPECT_EQ(createGyroFilter(kind, 1), nullptr) << kind;
    for (int mode : {0, 2, -1})
        for (uint32_t kind : {0u, 6u, 7u, static_cast<uint32_t>(-1)})
            EXPECT_NE(dynamic_cast<OrientationAKFBulletTime*>(createGyroFilter(kind, mode).get()), nullptr);
}
