#include "gyro_stabilization/footage_filters.h"
#include "gyro_stabilization/orientation_path.h"
#include "gyro_stabilization/rotation_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::FootageMotionFilter_FIR;
using kor::FootageMotionOrientFilter_FIR;
using kor::quatX;
using kor::quatY;
using kor::quatZ;

namespace {
constexpr double kPi = 3.14159265358979323846;
// Two lenses of the generated camera.
const char* kOffset =
    "2_29.440_32.044_31.926_-0.431_0.334_-0.313_29.440_96.016_31.902_0.141_0.058_180.329_128_64_781";

double angle(const Quaterniond& a, const Quaterniond& b) { return a.angularDistance(b); }

}  // namespace

TEST(FootageFilterFactory, TypesAndForwarding)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<FootageMotionFilter_FIR>(kor::createFootageFilter(0)));
    EXPECT_TRUE(std::dynamic_pointer_cast<FootageMotionOrientFilter_FIR>(kor::createFootageFilter(1)));
    EXPECT_FALSE(kor::createFootageFilter(2));
    EXPECT_FALSE(kor::createFootageFilter(-1));

    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        auto filter = kor::createFootageFilter(type);
        kor::FilterInterf& base = *filter;
        // Status 0 with nothing stored, and with samples.
        Quaterniond q = Quaterniond::Identity();
        EXPECT_EQ(base.getOrientation(1.0, q), 0);
        filter->setStabType(4);
        filter->addSample(quatZ(0.2), 0);
        filter->addSample(quatZ(0.4), 1);
        filter->smoothSamples();
        EXPECT_EQ(base.getOrientation(7.0, q), 0);
        EXPECT_EQ(base.getOrientation(-7.0, q), 0);

        // The boundary manager's own answers.
        for (const char* text : {kOffset, "garbage", "1_2_3"}) {
            kor::BoundryManager reference;
            EXPECT_EQ(base.setLensOffset(text), reference.setLensOffset(text)) << text;
        }
        kor::BoundryManager reference;
        EXPECT_EQ(base.setRenderView(1, 0.5, 70, 0.5625), reference.setRenderView(1, 0.5, 70, 0.5625));
        EXPECT_EQ(base.setRenderView(1, 0.5, -5, 0), reference.setRenderView(1, 0.5, -5, 0));
    }
}

// --- Motion-orientation filter ----------------------------------------------

TEST(FootageMotionOrientFilter, StoresConjugatesAndAnswersTheEnds)
{
    FootageMotionOrientFilter_FIR f;
    f.addSample(Quaterniond(0.927, 0.1, 0.2, 0.3), 0.5);
    ASSERT_EQ(f.raw_.size(), 1u);
    EXPECT_EQ(f.raw_[0].coeffs(), Eigen::Vector4d(-0.1, -0.2, -0.3, 0.927));

    // Type 4 with no boundary turn and angle 0: the smoothed sample itself.
    FootageMotionOrientFilter_FIR g;
    const double times[] = {1.0, 1.5, 2.0};
    const Quaterniond qs[] = {quatZ(0.1), quatZ(0.2), quatZ(0.3)};
    for (int k = 0; k < 3; ++k) g.addSample(qs[k], times[k]);
    Quaterniond out(0, 1, 0, 0);
    g.smoothedOrientationAt(out, 1.0);
    EXPECT_EQ(out.coeffs(), Quaterniond(0, 1, 0, 0).coeffs()) << "nothing smoothed yet";
    g.smoothSamples();
    struct Case {
        double t;
        double zTurn;
    };
    for (const Case& c : {Case{0.0, -0.1}, Case{1.0, -0.1}, Case{1.25, -0.15}, Case{2.0, -0.3}, Case{9.0, -0.3}}) {
        g.smoothedOrientationAt(out, c.t);
        EXPECT_LT(angle(out, quatZ(c.zTurn)), 1e-12) << c.t;
    }
    // Type 0 is the identity whatever is stored.
    g.setStabType(0);
    g.smoothedOrientationAt(out, 1.25);
    EXPECT_EQ(out.coeffs(), Quaterniond::Identity().coeffs());
    Matrix3d M;
    g.smoothedRotationAt(M, 1.25);
    EXPECT_EQ(M, Matrix3d::Identity());
}

TEST(FootageMotionOrientFilter, FreeFootageAppliesTheLensCentreAndTurn)
{
    FootageMotionOrientFilter_FIR f;
    ASSERT_TRUE(f.setLensOffset(kOffset));
    const Quaterniond B = f.boundary_.centreRotation;
    f.addSample(quatX(0.3), 0);
    f.addSample(quatX(0.3), 1);
    f.smoothSamples();
    Quaterniond out;
    f.smoothedOrientationAt(out, 0.5);
    const Quaterniond q = quatX(-0.3);
    EXPECT_LT((out.coeffs() - (q * B).coeffs()).norm(), 1e-15);
    // A turn about the frame's x axis of the half turn about z: about -x.
    f.setRotationAngle(0.4);
    f.smoothedOrientationAt(out, 0.5);
    EXPECT_LT(angle(out, q * B * quatX(-0.4)), 1e-12);
}

TEST(FootageMotionOrientFilter, SettingsAndEmptyAnswers)
{
    FootageMotionOrientFilter_FIR f;
    EXPECT_EQ(f.setTimeStep(0), 0);
    EXPECT_EQ(f.setTimeStep(-1), 0);
    EXPECT_EQ(f.timeStep_, 0.033);
    EXPECT_DOUBLE_EQ(f.setTimeStep(0.05), 20);
    EXPECT_EQ(f.timeStep_, 0.05);

    EXPECT_EQ(f.checkLookUpRate(0.1, Vector3d::UnitX()), 0) << "no samples";
    uint8_t* block = reinterpret_cast<uint8_t*>(&f);
    EXPECT_EQ(f.serialize(block), 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(f.deserialize(nullptr, 100), 0);

    // Two samples (nothing between to smooth): x axis vertical, then level.
    f.addSample(quatY(kPi / 2), 0);
    f.addSample(Quaterniond::Identity(), 1);
    f.setStabType(9);
    f.smoothSamples();
    EXPECT_DOUBLE_EQ(f.checkLookUpRate(0.1, Vector3d::UnitX()), 0.5);
    EXPECT_EQ(f.checkLookUpRate(kPi / 2, Vector3d::UnitX()), 0);
}

TEST(FootageMotionOrientFilter, SmoothingDependsOnTheType)
{
    // A zigzag about z: each type's smoothing, from the same raw samples.
    std::vector<Quaterniond> raw;
    for (int k = 0; k < 40; ++k) raw.push_back(quatZ(0.01 * k + (k % 2 ? 0.02 : -0.02)));
    const auto smoothed = [&](int type) {
        FootageMotionOrientFilter_FIR f;
        f.setStabType(type);
        for (size_t k = 0; k < raw.size(); ++k) f.addSample(raw[k].conjugate(), 0.1 * k);
        f.smoothSamples();
        f.smoothSamples();  // always from the raw samples
        return f.smoothed_;
    };
    const double margin = kor::BoundryManager().maxStabilizeAngle();
    struct Case {
        int type, passes;
        bool window;
    };
    for (const Case& c : {Case{1, 200, true}, Case{4, 200, true}, Case{5, 20, false}, Case{7, 20, false},
                          Case{9, 1, false}, Case{22, 1, false}}) {
        SCOPED_TRACE(c.type);
        std::vector<Quaterniond> expected = raw;
        if (c.window) kor::smoothByWindowAverage(expected, raw, margin, 35);
        kor::smoothByThreePointPasses(expected, raw, margin, c.passes);
        const std::vector<Quaterniond> got = smoothed(c.type);
        ASSERT_EQ(got.size(), raw.size());
        for (size_t k = 0; k < raw.size(); ++k) EXPECT_LT(angle(got[k], expected[k]), 1e-12) << k;
    }
}

TEST(FootageMotionOrientFilter, ClearingKeepsDirectionsAndRefillRebuildsThem)
{
    FootageMotionOrientFilter_FIR f;
    f.setStabType(2);
    const auto fill = [&](double yaw) {
        for (int k = 0; k < 30; ++k) f.addSample(quatZ(yaw), 0.1 * k);
        f.smoothSamples();
    };
    fill(0.0);
    ASSERT_EQ(f.directions_.size(), 30u);
    const Vector3d first = f.directions_[5];
    f.resetSamples();
    EXPECT_TRUE(f.raw_.empty() && f.times_.empty() && f.smoothed_.empty());
    EXPECT_EQ(f.directions_.size(), 30u);
    fill(kPi / 2);
    EXPECT_LT((f.directions_[5] - quatZ(-kPi / 2) * first).norm(), 1e-9);
}

TEST(FootageMotionOrientFilter, DirectionLocksLookAlongTheRotatedAxis)
{
    // The camera yawed by psi: the view's forward column is -R x, level for
    // type 1 even when the camera pitches.
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        FootageMotionOrientFilter_FIR f;
        f.setStabType(type);
        const double psi = 0.7;
        const Quaterniond device = quatZ(psi) * quatY(0.2);  // the stored (inverse) form
        for (int k = 0; k < 10; ++k) f.addSample(device.conjugate(), 0.1 * k);
        f.smoothSamples();
        Quaterniond out;
        f.smoothedOrientationAt(out, 0.45);
        const Vector3d forward = out.toRotationMatrix().col(0);
        const Vector3d axis = device * (type == 3 ? Vector3d::UnitZ() : Vector3d::UnitX());
        Vector3d expected = -axis;
        if (type == 1) expected.z() = 0;
        EXPECT_LT((forward - expected.normalized()).norm(), 1e-9) << forward.transpose();
        if (type != 3) EXPECT_NEAR(std::atan2(-forward.y(), -forward.x()), psi, 1e-9);
        Matrix3d M;
        f.smoothedRotationAt(M, 0.45);
        EXPECT_LT((M - out.toRotationMatrix()).norm(), 1e-12);
    }
}

// --- Motion filter ----------------------------------------------------------

TEST(FootageMotionFilter, DirectionSmoothingKeepsEndsAndNearMidpoints)
{
    // Two samples: no interior point.
    std::vector<Vector3d> two{Vector3d(1, 0, 0), Vector3d(0, 1, 0)};
    kor::smoothDirectionPath(two, 10, 450);
    EXPECT_EQ(two[0], Vector3d(1, 0, 0));
    EXPECT_EQ(two[1], Vector3d(0, 1, 0));

    // A bump of 6 degrees: its midpoint is within 10 degrees and replaces it;
    // a bump of 30 degrees is held near 10 degrees of where it was.
    for (double bump : {6.0, 30.0}) {
        SCOPED_TRACE(bump);
        const double b = bump * kPi / 180;
        std::vector<Vector3d> dirs{Vector3d(1, 0, 0), Vector3d(std::cos(b), std::sin(b), 0), Vector3d(1, 0, 0)};
        kor::smoothDirectionPath(dirs, 10, 1);
        // Pulled from the midpoint (1, 0, 0) back towards the sample by
        // (cos 10 - cos bump) / 2 of the way, when positive.
        const double pull = std::max(0.0, (std::cos(10 * kPi / 180) - std::cos(b)) / 2);
        EXPECT_NEAR(std::acos(std::min(1.0, dirs[1].normalized().x())), pull * b, 1e-5);
        EXPECT_NEAR(dirs[1].z(), 0, 1e-12);
        EXPECT_EQ(dirs[0], Vector3d(1, 0, 0));
        EXPECT_EQ(dirs[2], Vector3d(1, 0, 0));
    }
}

TEST(FootageMotionFilter, TypesChooseTheAxisLimitAndPasses)
{
    std::vector<Quaterniond> qs;
    for (int k = 0; k < 30; ++k) qs.push_back(quatZ(0.05 * k) * quatY(k % 2 ? 0.3 : -0.3));
    const double m = std::max(10.0, kor::BoundryManager().maxStabilizeAngle() * 180 / kPi);
    struct Case {
        int type;
        Vector3d up;
        double limit;
        int passes;
    };
    for (const Case& c : {Case{5, {0, 0, 1}, 5, 1}, Case{7, {0, 0, 1}, 5, 1}, Case{1, {1, 0, 0}, m, 450},
                          Case{3, {-1, 0, 0}, m, 450}}) {
        SCOPED_TRACE(c.type);
        FootageMotionFilter_FIR f;
        for (const Quaterniond& q : qs) f.addSample(q, 1.0);
        f.setStabType(c.type);
        EXPECT_TRUE(f.directions_.empty());
        EXPECT_EQ(f.times_.size(), qs.size());
        EXPECT_EQ(f.upVector_, c.up);
        std::vector<Vector3d> expected;
        for (const Quaterniond& q : qs) {
            f.addSample(q, 2.0);
            expected.push_back(q.conjugate() * c.up);
        }
        f.smoothSamples();
        kor::smoothDirectionPath(expected, c.limit, c.passes);
        ASSERT_EQ(f.directions_.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_LT((f.directions_[k] - expected[k]).norm(), 1e-12) << k;
    }
}

TEST(FootageMotionFilter, HeadingQueries)
{
    // Identity without samples and for types 0 and 4.
    FootageMotionFilter_FIR f;
    Quaterniond out(0, 1, 0, 0);
    f.smoothedOrientationAt(out, 0);
    EXPECT_EQ(out.coeffs(), Quaterniond::Identity().coeffs());

    // Up (-1, 0, 0) carried by the inverse of qy(0.3): pitched down by 0.3.
    struct Case {
        int type;
        Quaterniond sample;
        Matrix3d expected;
    };
    for (const Case& c : {Case{3, quatY(0.3), kor::rotY(-0.3)}, Case{7, quatY(0.3), Matrix3d::Identity()},
                          Case{3, quatZ(0.5), kor::rotZ(-0.5)}, Case{4, quatZ(0.5), Matrix3d::Identity()},
                          Case{0, quatZ(0.5), Matrix3d::Identity()}}) {
        SCOPED_TRACE(c.type);
        FootageMotionFilter_FIR g;
        g.setStabType(c.type);
        if (c.type == 7) g.upVector_ = Vector3d(-1, 0, 0);
        g.addSample(c.sample, 0);
        g.addSample(c.sample, 1);
        g.smoothedOrientationAt(out, 0.5);
        EXPECT_LT((out.toRotationMatrix() - c.expected).norm(), 1e-6) << out.coeffs().transpose();
    }
}
