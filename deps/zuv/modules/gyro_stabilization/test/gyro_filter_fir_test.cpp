/*
 * Checks a low-pass FIR filter for gyro samples and the averaging routines that smooth
 * accelerometer vectors. The filter tests go from the designed taps to the way the sample history
 * is weighted and then to the gain a sine meets. The design and the history belong together: an
 * accepted redesign clears the held samples, while a refused one leaves both taps and history
 * alone. The smoothing tests use either zero rates, where the result is a plain mean, or a
 * constant turn, where neighbours must first be rotated onto the centre sample.
 */
#include "gyro_stabilization/gyro_filter_fir.h"

#include "synthetic_gyro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::GyroFilterFIR;
using kor::Stabilizer::GyroSample;

namespace {
constexpr double kPi = 3.14159265358979323846;

// Gives the nine channels distinct multiples of value, 1 to 3 for acc, 4 to 6 for rate and 7 to 9
// for aux, so a mixed-up channel shows in the result.
GyroSample impulseSample(double value, double t)
{
    GyroSample s;
    for (int k = 0; k < 3; ++k) {
        s.acc[k] = value * (k + 1);
        s.rate[k] = value * (k + 4);
        s.aux[k] = value * (k + 7);
    }
    s.time = t;
    return s;
}
}  // namespace

TEST(GyroFilterFIR, DefaultDesignTaps)
{
    const GyroFilterFIR fir;
    ASSERT_EQ(fir.tapCount(), 13);
    const std::vector<double>& h = fir.taps();
    ASSERT_EQ(h.size(), 13u);
    const double expected[] = {0.0033203012458785, 0.0195842495747530, 0.0536115677472887,
                               0.1006694586090565, 0.1469908172165089, 0.1758236056065144};
    // The first tap is exactly zero and the other twelve mirror about the gap between taps 6 and
    // 7: i = 0 compares h[1] and h[12], i = 5 compares h[6] and h[7].
    EXPECT_EQ(h[0], 0.0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(h[1 + i], expected[i], 1e-15) << i;
        EXPECT_NEAR(h[12 - i], expected[i], 1e-15) << i;
    }
    double sum = 0;
    for (double v : h) sum += v;
    // A unit sum means a constant rate passes through a full history unchanged.
    EXPECT_NEAR(sum, 1.0, 1e-15);
}

TEST(GyroFilterFIR, EvenTapCountUsesTheCentreFormula)
{
    GyroFilterFIR fir;
    ASSERT_TRUE(fir.designLowPass(20, 300, 12));
    EXPECT_EQ(fir.tapCount(), 12);
    // Twelve taps need seven values, because here the symmetry is about tap 6 itself: h[7] repeats
    // expected[5] and h[11] repeats expected[1].
    const double expected[] = {0.0, 0.0052744628891944, 0.0282565749531718, 0.0720576721003415,
                               0.1266863659410206, 0.1725146608242170, 0.1904205265841096};
    for (int i = 0; i <= 6; ++i) EXPECT_NEAR(fir.taps()[i], expected[i], 1e-15) << i;
    for (int i = 1; i < 6; ++i) EXPECT_NEAR(fir.taps()[6 + i], expected[6 - i], 1e-15) << i;
}

TEST(GyroFilterFIR, RefusesDesignsWithoutTaps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Tap counts of zero or less, rates that are zero, negative or not finite, and non-finite
    // cutoffs must be refused, and so must two finite corner cases: a single tap and a zero
    // cutoff.
    const struct {
        double fc, fs;
        int n;
    } bad[] = {{20, 300, 0}, {20, 300, -3}, {20, 0, 13},  {20, -300, 13}, {nan, 300, 13},
               {20, nan, 13}, {20, inf, 13}, {inf, 300, 13}, {20, 300, 1}, {0, 300, 13}};
    for (const auto& b : bad) {
        GyroFilterFIR fir;
        const std::vector<double> before = fir.taps();
        // Feeding one sample before the refused design makes the history check meaningful, since
        // an empty history could not show whether it had been cleared.
        fir.filter(impulseSample(1, 0));
        EXPECT_FALSE(fir.designLowPass(b.fc, b.fs, b.n)) << b.fc << " " << b.fs << " " << b.n;
        EXPECT_EQ(fir.taps(), before);
        EXPECT_EQ(fir.tapCount(), 13);
        EXPECT_EQ(fir.historySize(), 1u);  // a refused design keeps the history too
    }
}

TEST(GyroFilterFIR, HistoryWeights)
{
    // One sample meets the last tap and keeps its time.
    GyroFilterFIR fir;
    const GyroSample one = fir.filter(impulseSample(2, 0.5));
    // While the history is short the newest sample still lines up with the end of the taps, so a
    // lone sample is scaled by taps()[12] alone and the output starts out small.
    const double last = fir.taps()[12];
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(one.acc[k], last * 2 * (k + 1));
        EXPECT_EQ(one.rate[k], last * 2 * (k + 4));
        EXPECT_EQ(one.aux[k], last * 2 * (k + 7));
    }
    EXPECT_EQ(one.time, 0.5);

    // With 13 held the oldest meets the first tap; the time is the 7th oldest.
    for (int p = 0; p < 13; ++p) {
        GyroFilterFIR f;
        GyroSample out;
        for (int j = 0; j < 13; ++j) out = f.filter(impulseSample(j == p ? 1 : 0, 0.01 * j));
        // An impulse at place p, counted from the oldest, reads out tap p by itself. The 4 is the
        // multiple that impulseSample gives rate[0].
        EXPECT_EQ(out.rate[0], 4 * f.taps()[p]) << p;
        EXPECT_EQ(out.time, 0.06);
    }
    // A fourteenth sample pushes the oldest out.
    GyroFilterFIR f;
    GyroSample out;
    for (int j = 0; j < 14; ++j) out = f.filter(impulseSample(j == 0 ? 1 : 0, j));
    EXPECT_EQ(out.rate[0], 0);
    EXPECT_EQ(f.historySize(), 13u);
    // Redesign empties the history.
    ASSERT_TRUE(f.designLowPass(30, 500, 9));
    EXPECT_EQ(f.historySize(), 0u);
}

TEST(GyroFilterFIR, SineAmplitudeFollowsTheDesign)
{
    const double fs = 300;
    for (double f : {5.0, 10.0, 30.0}) {
        GyroFilterFIR fir;
        std::complex<double> response = 0;
        // This sum runs the taps against delay, while the filter puts the first tap on the oldest
        // sample. For real taps that reversal alters the phase and not the magnitude, so comparing
        // magnitudes is valid.
        for (int k = 0; k < 13; ++k) response += fir.taps()[k] * std::polar(1.0, -2 * kPi * f * k / fs);
        // Settle, then project one second (a whole number of periods) onto
        // sine and cosine.
        double a = 0, b = 0;
        // The 13-sample history is full from n = 12 on, so starting at n = 20 keeps the start-up
        // out of the projection.
        const int settle = 20, M = 300;
        for (int n = 0; n < settle + M; ++n) {
            GyroSample s;
            s.rate[0] = std::sin(2 * kPi * f * n / fs);
            const double y = fir.filter(s).rate[0];
            if (n >= settle) {
                a += y * std::sin(2 * kPi * f * n / fs);
                b += y * std::cos(2 * kPi * f * n / fs);
            }
        }
        // A sine of amplitude A and any phase gives a and b whose hypot is A * M / 2, so the
        // filter's delay drops out of the result.
        const double amplitude = 2 * std::hypot(a, b) / M;
        EXPECT_NEAR(amplitude, std::abs(response), 1e-12) << f;
    }
    // The pass band passes, the stop band does not.
    GyroFilterFIR fir;
    auto gain = [&](double f) {
        std::complex<double> r = 0;
        for (int k = 0; k < 13; ++k) r += fir.taps()[k] * std::polar(1.0, -2 * kPi * f * k / fs);
        return std::abs(r);
    };
    EXPECT_GT(gain(5), 0.95);
    EXPECT_LT(gain(60), 0.1);
}

TEST(AccelerometerSmoothing, ConsistentRotationLeavesGravityUnchanged)
{
    kor::test::ConstantRatePath path;
    path.R0 = Eigen::AngleAxisd(0.4, Vector3d(1, -1, 0).normalized()).toRotationMatrix();
    path.w = Vector3d(0.5, -1, 2);
    std::vector<GyroSample> samples = path.samples(100, 20);
    // Smoothing works in place, so the untouched vectors have to be copied first.
    const std::vector<GyroSample> original = samples;
    // On this path the gravity direction turns exactly as the rates say. Once neighbours are
    // rotated onto the centre sample they coincide with it, and averaging must change nothing
    // beyond rounding.
    kor::smoothAccelerometers(samples, 3);
    for (size_t i = 0; i < samples.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(samples[i].acc[k], original[i].acc[k], 1e-12) << i;
}

TEST(AccelerometerSmoothing, CentredAverage)
{
    // The fixed seed repeats the same vectors on each run.
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<GyroSample> samples;
    for (int i = 0; i < 9; ++i)
        samples.push_back(kor::test::makeSample(Vector3d(u(gen), u(gen), u(gen)), Vector3d::Zero(), 0.01 * i));
    Vector3d avg;
    // Zero rates: the plain mean of 2m + 1 vectors, m limited by the ends.
    ASSERT_TRUE(kor::accelerometerCentredAverage(samples, 2, 4, avg));
    Vector3d mean = Vector3d::Zero();
    for (int i = 2; i <= 6; ++i) mean += Vector3d(samples[i].acc[0], samples[i].acc[1], samples[i].acc[2]);
    EXPECT_TRUE(avg.isApprox(mean / 5, 1e-15));
    // Half-width 5 is asked for at index 1, which has one neighbour on its left, so the window
    // shrinks to m = 1 and covers samples 0 to 2.
    ASSERT_TRUE(kor::accelerometerCentredAverage(samples, 5, 1, avg));
    mean = Vector3d::Zero();
    for (int i = 0; i <= 2; ++i) mean += Vector3d(samples[i].acc[0], samples[i].acc[1], samples[i].acc[2]);
    EXPECT_TRUE(avg.isApprox(mean / 3, 1e-15));
    // The ends keep their own vector; past the end there is nothing.
    for (size_t i : {size_t(0), size_t(8)}) {
        ASSERT_TRUE(kor::accelerometerCentredAverage(samples, 3, i, avg));
        EXPECT_EQ(avg, Vector3d(samples[i].acc[0], samples[i].acc[1], samples[i].acc[2]));
    }
    EXPECT_FALSE(kor::accelerometerCentredAverage(samples, 3, 9, avg));
    EXPECT_FALSE(kor::accelerometerCentredAverage({}, 3, 0, avg));
}

TEST(AccelerometerSmoothing, WindowAverage)
{
    std::deque<GyroSample> samples;
    std::deque<Quaterniond> steps;
    // The fourth vector is large so that including the newest sample by mistake would swamp the
    // expected mean of (1, 2, 3) / 3.
    const Vector3d a[] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {100, 100, 100}};
    for (int i = 0; i < 4; ++i) {
        samples.push_back(kor::test::makeSample(a[i], Vector3d::Zero(), i));
        steps.push_back(Quaterniond::Identity());
    }
    // Four samples: the first three around the second, the newest left out.
    Vector3d avg;
    ASSERT_TRUE(kor::windowAccelerometerAverage(samples, steps, avg));
    EXPECT_TRUE(avg.isApprox(Vector3d(1, 2, 3) / 3, 1e-15));

    // Step rotations of a consistent path bring every vector onto the centre's.
    kor::test::ConstantRatePath path;
    path.w = Vector3d(3, 1, -2);
    samples.clear();
    steps.clear();
    for (int i = 0; i < 5; ++i) {
        samples.push_back(path.sampleAt(1 + 0.01 * i));
        // Each step turns by the rate's magnitude times the 0.01 s between samples, about the
        // negated rate axis. With the opposite sign the vectors would move away from the centre's.
        steps.push_back(Quaterniond(Eigen::AngleAxisd(0.01 * path.w.norm(), -path.w.normalized())));
    }
    ASSERT_TRUE(kor::windowAccelerometerAverage(samples, steps, avg));
    const GyroSample& centre = samples[2];
    EXPECT_TRUE(avg.isApprox(Vector3d(centre.acc[0], centre.acc[1], centre.acc[2]), 1e-12));
    // Too few step rotations or no samples: refused.
    steps.resize(3);
    EXPECT_FALSE(kor::windowAccelerometerAverage(samples, steps, avg));
    EXPECT_FALSE(kor::windowAccelerometerAverage({}, {}, avg));
}
