/*
 * Feeds made-up orientation sequences to the sliding window filters and checks when outputs
 * appear, which times they carry and how far they stray from the input. The filters share a
 * pattern: feed() takes a rotation and a time, outputs and outputTimes collect the results, and
 * flush() ends the sequence. Outputs are inverses of the smoothed input rotation, so comparisons
 * use the conjugate or a product with the raw sample. Further tests cover lookup by time, creation
 * by type number, the gimbal angles and the direction filter with its adaptive noise.
 */
#include "gyro_stabilization/sliding_window_filters.h"

#include "gyro_stabilization/rotation_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector2d;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
const std::string kOneLens = "1_900_960_720_0_0_0_1920_1440_3";

// AngleAxisd expects a unit axis, so the axis is normalised here and callers may pass a vector
// such as (1, 2, 3).
Quaterniond turn(double angle, const Vector3d& axis) { return Quaterniond(AngleAxisd(angle, axis.normalized())); }

// angularDistance treats q and -q as equal, so these checks ignore the sign of a quaternion.
double angle(const Quaterniond& a, const Quaterniond& b) { return a.angularDistance(b); }
}  // namespace

TEST(SlidingWindowFilterBase, TimeLookupAndShaping)
{
    kor::OrientBoxFilter f;
    Quaterniond q;
    // With nothing stored, status 2 is returned and the output is still written: the identity
    // here, and the half turn about z in the call below.
    EXPECT_EQ(f.getOrientation(1, q), 2);
    EXPECT_EQ(q.coeffs(), Quaterniond::Identity().coeffs());
    EXPECT_EQ(f.getSmoothedFootageQuaternion(1, q, 0), 2);
    EXPECT_EQ(q.coeffs(), Quaterniond(0, 0, 0, 1).coeffs());
    const Quaterniond o[3] = {turn(0.1, Vector3d::UnitX()), turn(0.2, Vector3d::UnitX()), turn(0.4, Vector3d::UnitX())};
    for (int i = 0; i < 3; ++i) f.storeOutput(o[i], i + 1);
    // Status 5 means before the first stored time and 3 after the last, with the nearest stored
    // orientation returned in both cases. Between samples the result is interpolated: 2.5 lies
    // halfway between 0.2 and 0.4 rad, giving 0.3.
    const struct {
        double t;
        int status;
        Quaterniond expected;
    } cases[] = {{0.5, 5, o[0]}, {1, 0, o[0]}, {2.5, 0, turn(0.3, Vector3d::UnitX())}, {3, 0, o[2]}, {3.0001, 3, o[2]}};
    for (const auto& c : cases) {
        EXPECT_EQ(f.getOrientation(c.t, q), c.status) << c.t;
        EXPECT_LT(angle(q, c.expected), 1e-14) << c.t;
    }
    // Type 1 looks along q (1, 0, 0): for the identity the half turn about z.
    kor::OrientBoxFilter g;
    g.storeOutput(Quaterniond::Identity(), 1);
    g.getSmoothedFootageQuaternion(1, q, 1);
    EXPECT_LT(angle(q, Quaterniond(0, 0, 0, 1)), 1e-15);
    // Equal output times do not divide by zero.
    g.storeOutput(o[1], 1);
    g.storeOutput(o[2], 2);
    EXPECT_EQ(g.getOrientation(1, q), 0);
    EXPECT_TRUE(q.coeffs().allFinite());
}

TEST(SlidingWindowFilterBase, CapacityAndFactory)
{
    auto f = kor::createSlidingWindowFilter(4);
    // One more than the default capacity of 21 is stored, so the oldest entry, time 0, is dropped
    // and the front becomes 1.
    for (int i = 0; i < 22; ++i) f->storeOutput(Quaterniond::Identity(), i);
    EXPECT_EQ(f->outputs.size(), 21u);
    EXPECT_EQ(f->outputTimes.front(), 1);
    f->outputCapacity = 27;
    f->reset();
    for (int i = 0; i < 28; ++i) f->storeOutput(Quaterniond::Identity(), i);
    EXPECT_EQ(f->outputs.size(), 27u);
    // The temporary filter lives until the end of the full expression, so the raw pointer from the
    // cast may be compared here but not kept.
    EXPECT_NE(dynamic_cast<kor::GimbalFilter*>(kor::createSlidingWindowFilter(0).get()), nullptr);
    EXPECT_NE(dynamic_cast<kor::OrientSlidingWindowFilter*>(kor::createSlidingWindowFilter(1).get()), nullptr);
    EXPECT_NE(dynamic_cast<kor::OrientNonLinearSlidingWindowFilter*>(kor::createSlidingWindowFilter(3).get()), nullptr);
    // An unknown type number gives a null pointer, whereas type 2 below throws.
    EXPECT_EQ(kor::createSlidingWindowFilter(7), nullptr);
    try {
        kor::createSlidingWindowFilter(2);
        FAIL() << "type 2 must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "UKF filter is not implement. set Option WITH_GYROSTAB_UKF ON to activate it.");
    }
}

TEST(OrientBoxFilter, ReleasesEachTimeOnceAndLimitsTheDeviation)
{
    const Quaterniond q = turn(0.7, Vector3d(1, 2, 3));
    kor::OrientBoxFilter f;
    for (int i = 0; i < 12; ++i) f.feed(q, i);
    // The window still holds the last samples when feeding stops, and flush() releases them, so
    // that 12 inputs give 12 outputs.
    f.flush();
    ASSERT_EQ(f.outputs.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(f.outputTimes[i], i);
        EXPECT_LT(angle(f.outputs[i], q.conjugate()), 1e-7);
    }
    // An even window releases at lengths 1 and 3 only.
    kor::OrientBoxFilter even;
    even.windowSize = 4;
    // Times 0 and 1 are the middles of windows of length 1 and 3. Once the window stays at its
    // even length, feeding releases nothing more.
    for (int i = 0; i < 8; ++i) even.feed(q, i);
    EXPECT_EQ(std::vector<double>(even.outputTimes.begin(), even.outputTimes.end()), (std::vector<double>{0, 1}));
    // Average 0.01 rad from the middle sample: the output is 0.005 rad from
    // it, towards the average.
    kor::OrientBoxFilter limited;
    limited.windowSize = 3;
    // Each angle doubles as its sample time. The average of 0, 0 and 0.03 is 0.01, while the
    // middle sample is 0, so the deviation is cut to 0.005; the output is the inverse, hence the
    // negative angle below.
    for (double a : {0.0, 0.0, 0.03}) limited.feed(turn(a, Vector3d::UnitX()), a);
    ASSERT_EQ(limited.outputs.size(), 2u);
    const Quaterniond out = limited.outputs.back();
    EXPECT_NEAR(angle(out, Quaterniond::Identity()), 0.005, 1e-12);
    EXPECT_LT(angle(out, turn(-0.005, Vector3d::UnitX())), 1e-9);
}

TEST(OrientSlidingWindowFilter, FirstOutputAtTheSixthFeed)
{
    kor::OrientSlidingWindowFilter f;
    f.setLensOffset(kOneLens);
    f.setRenderView(1, 0.5625, 60, 0.5625);
    for (int i = 0; i < 5; ++i) f.feed(turn(0.01 * i, Vector3d::UnitY()), i);
    EXPECT_TRUE(f.outputs.empty());
    f.feed(turn(0.05, Vector3d::UnitY()), 5);
    ASSERT_EQ(f.outputs.size(), 1u);
    EXPECT_EQ(f.outputTimes[0], 0);
    EXPECT_LT(angle(f.outputs[0], Quaterniond::Identity()), 1e-12);  // the oldest entry never moves
    f.flush();
    // Unlike the box filter, flush() adds no outputs here: the samples left in the window are not
    // released.
    EXPECT_EQ(f.outputs.size(), 1u);
}

TEST(OrientNonLinearSlidingWindowFilter, HeadroomAndRelease)
{
    kor::OrientNonLinearSlidingWindowFilter f;
    f.setLensOffset(kOneLens);
    f.setRenderView(1, 0.5625, 60, 0.5625);
    // A very small rotation needs no headroom, so the result is exactly 0.
    EXPECT_EQ(f.headroom(turn(0.001, Vector3d::UnitX())), 0);
    // Growing rotations: the headroom takes one of its steps, up to 1.
    double last = 0;
    for (double a = 0.01; a < 0.5; a += 0.01) {
        const double h = f.headroom(turn(a, Vector3d::UnitX()));
        // Once the rotation leaves the boundary, the headroom just computed is not checked and the
        // loop ends.
        if (!f.boundary.isInside(turn(a, Vector3d::UnitX()))) break;
        // Inverting recovers the step: a headroom of 0.8 gives 1.25, and 1.25 * 4 = 5 is whole.
        // For h = 0 this is infinity, which is why the check below is guarded.
        const double lo = 1 / h;
        if (h > 0) {
            EXPECT_NEAR(lo * 4, std::round(lo * 4), 1e-12) << a;  // 1, 1.25, ... 4.75
        }
        EXPECT_GE(h, last - 1e-12) << a;
        last = h;
    }
    // Without this, the loop would also pass if the headroom had stayed at 0 throughout.
    EXPECT_GT(last, 0);
    for (int i = 0; i < 5; ++i) f.feed(turn(0.002 * i, Vector3d::UnitZ()), 0.1 * i);
    EXPECT_TRUE(f.outputs.empty());
    f.feed(turn(0.01, Vector3d::UnitZ()), 0.5);
    ASSERT_EQ(f.outputs.size(), 1u);
    EXPECT_EQ(f.outputTimes[0], 0);
    f.flush();
    EXPECT_EQ(f.outputs.size(), 1u);
}

TEST(OrientNonLinearSlidingWindowFilter, LivePanAndShakeStaysInside)
{
    auto f = kor::createSlidingWindowFilter(3);
    // The window and capacity are set before reset(), and the lens and render view before the
    // first feed.
    f->outputCapacity = 27;
    f->windowSize = 9;
    f->reset();
    f->setLensOffset(kOneLens);
    f->setRenderView(1, 0.5625, 60, 0.5625);
    std::vector<Quaterniond> raw;
    double shakeIn = 0, shakeOut = 0;
    for (int i = 0; i < 150; ++i) {
        const double t = i / 30.0;
        // The pan is steady at 0.3 rad per second, while the shake oscillates at 4 and 3 Hz over
        // 150 samples spaced 1 / 30 s apart. The filter should keep the first and damp the second.
        const Quaterniond pan = turn(0.3 * t, Vector3d::UnitY());
        const Quaterniond shake = turn(0.03 * std::sin(2 * kPi * 4 * t), Vector3d::UnitX()) *
                                  turn(0.02 * std::sin(2 * kPi * 3 * t + 1), Vector3d::UnitZ());
        raw.push_back(pan * shake);
        f->feed(raw.back(), t);
    }
    ASSERT_GT(f->outputs.size(), 20u);
    // Released orientations keep the view inside the recorded image.
    const size_t first = raw.size() - 9 - f->outputs.size();
    // Output k belongs to raw[first + k], because the nine newest samples are still unreleased.
    // With 27 outputs held, first is 150 - 9 - 27 = 114 and the last output matches sample 140.
    for (size_t k = 0; k < f->outputs.size(); ++k) {
        const Quaterniond d = (f->outputs[k] * raw[first + k]).normalized();  // output relative to its raw sample
        const Vector2d m = f->boundary.cropMargins(d);
        EXPECT_GE(m.x(), -1e-9) << k;
        EXPECT_GE(m.y(), -1e-9) << k;
    }
    // Less shake: second differences of the outputs against those of the input.
    for (size_t k = 2; k < f->outputs.size(); ++k) {
        const size_t i = first + k;
        // Compares consecutive steps, so a pure steady pan adds nothing. The outputs are already
        // inverses, so the next line moves the conjugate to the other factor to form the same kind
        // of step.
        shakeIn += angle(raw[i].conjugate() * raw[i - 1], raw[i - 1].conjugate() * raw[i - 2]);
        shakeOut += angle(f->outputs[k] * f->outputs[k - 1].conjugate(), f->outputs[k - 1] * f->outputs[k - 2].conjugate());
    }
    EXPECT_LT(shakeOut, 0.5 * shakeIn) << shakeOut << " vs " << shakeIn;
}

TEST(GimbalFilter, ConstantInputAndWindow)
{
    kor::GimbalFilter g;
    const Quaterniond q = turn(0.4, Vector3d(0, 1, 1));
    for (int i = 0; i < 9; ++i) g.feed(q, i);
    EXPECT_TRUE(g.outputs.empty());
    // The tenth sample releases the first output, which carries the time of the oldest sample, not
    // the newest.
    g.feed(q, 9);
    ASSERT_EQ(g.outputs.size(), 1u);
    EXPECT_EQ(g.outputTimes[0], 0);
    for (int i = 10; i < 20; ++i) g.feed(q, i);
    EXPECT_EQ(g.yawRate, 0);
    EXPECT_EQ(g.pitchRate, 0);
    EXPECT_EQ(g.rollRate, 0);
    g.flush();
    ASSERT_EQ(g.outputs.size(), 20u);
    EXPECT_EQ(g.outputTimes.back(), 19);
    for (const Quaterniond& o : g.outputs) EXPECT_LT(angle(o, q.conjugate()), 1e-12);
    // flush() also clears the initialised state along with releasing the remaining outputs.
    EXPECT_FALSE(g.initialized);
}

TEST(GimbalFilter, Decomposition)
{
    const Quaterniond g = kor::quatX(kPi * 0.1) * kor::quatY(kPi * -0.2) * kor::quatZ(kPi * 0.3);
    // decompose returns the z, y and x angles in that order, in units of pi: the factors 0.3, -0.2
    // and 0.1 come back as they were put in.
    EXPECT_TRUE(kor::GimbalFilter::decompose(g).isApprox(Vector3d(0.3, -0.2, 0.1), 1e-12));
    // Pitch of 90 degrees: the yaw comes from the signs.
    const Vector3d up = kor::GimbalFilter::decompose(kor::quatY(kPi / 2));
    EXPECT_NEAR(up[1], 0.5, 1e-7);
    // Only the magnitude of the yaw is checked, because its sign is not determined reliably in
    // this position.
    EXPECT_NEAR(std::abs(up[0]), 0.25, 1e-7);
}

TEST(GimbalFilter, TurningSteadilyFollowsWithinItsLimits)
{
    kor::GimbalFilter g;
    double previousRate = 0;
    for (int i = 0; i < 200; ++i) {
        g.feed(kor::quatZ(-0.02 * i), i);  // fed q is conjugated: +0.02 rad per sample about z
        if (i > 10) {
            EXPECT_LE(std::abs(g.yawRate), 1.0 / 60 + 1e-12) << i;
        }
        previousRate = g.yawRate;
    }
    EXPECT_GT(previousRate, 0);
    // The output stays within the follow limit of the oldest window sample.
    const double lag = angle(g.outputs.back(), kor::quatZ(0.02 * (g.outputTimes.back())));
    EXPECT_LT(lag, 16 * kPi / 180 + 1e-9);
}

TEST(SpherePositionEKFilter, AdaptiveMeasurementNoise)
{
    kor::SpherePositionEKFilter f;
    Vector3d out;
    const Vector3d z = Vector3d(1, 2, 2) / 3;
    // The first measurement is adopted as the estimate. Repeating it leaves no deviation, so the
    // noise scale stays at 1.
    EXPECT_TRUE(f.filter(out, z).isApprox(z));
    EXPECT_TRUE(f.filter(out, z).isApprox(z, 1e-12));
    EXPECT_NEAR(f.noiseScale, 1, 1e-12);
    // 90 degrees off the estimate: f = 0.02^((pi/2 / 0.785398...)^1.2).
    const Vector3d side = z.cross(Vector3d(0, 0, 1)).normalized();
    // The angle of 90 degrees is twice the 45 degree reference, so the exponent is 2^1.2, about
    // 2.30, and 0.02^2.30 is about 1.25e-4. At 45 degrees the exponent is 1 and the scale is 0.02
    // itself.
    EXPECT_NEAR(f.measurementScale(side), std::pow(0.02, std::pow((kPi / 2) / (2 * 0.392699081625), 1.2)), 1e-15);
    EXPECT_NEAR(f.measurementScale(side), 1.25e-4, 1e-5);
    const Vector3d at45 = AngleAxisd(2 * 0.392699081625, side.cross(z).normalized()) * z;
    EXPECT_NEAR(f.measurementScale(at45), 0.02, 1e-9);
    // A far measurement is almost adopted.
    f.filter(out, side);
    // Rounding can push the dot product just above 1, where acos would return NaN, hence the min.
    EXPECT_LT(std::acos(std::min(1.0, out.dot(side))), 0.05);
    // setNoise restarts from the next measurement.
    EXPECT_EQ(f.setNoise(40, 40, 1), 40);
    EXPECT_EQ(f.processNoise, 40 * Eigen::Matrix3d::Identity());
    EXPECT_FALSE(f.initialized);
    EXPECT_TRUE(f.filter(out, z).isApprox(z));
    Vector3d r;
    // The estimate was just set to z, so the residual against the same z is exactly zero.
    f.residual(Eigen::Matrix3d::Identity(), z, r);
    EXPECT_EQ(r, Vector3d::Zero());
}
