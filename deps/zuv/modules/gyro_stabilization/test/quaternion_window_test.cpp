#include "gyro_stabilization/quaternion_window.h"

#include <gtest/gtest.h>

#include <cmath>

using Eigen::AngleAxisd;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TEST(QuaternionWindow, PrincipalQuaternionOfOneOuterProduct)
{
    const Quaterniond q(AngleAxisd(1.1, Vector3d(0.3, -2, 1).normalized()));
    const Quaterniond p = kor::principalQuaternion(q.coeffs() * q.coeffs().transpose());
    EXPECT_NEAR(std::abs(p.coeffs().dot(q.coeffs())), 1.0, 1e-14);
}

TEST(QuaternionWindow, RotationVectorNear)
{
    EXPECT_EQ(kor::rotationVectorNear(Quaterniond::Identity(), Vector3d::Zero()), Vector3d::Zero());
    // Half a turn about z near (0, 0, 7): one whole turn further, 3 pi.
    const Vector3d v = kor::rotationVectorNear(Quaterniond(0, 0, 0, 1), Vector3d(0, 0, 7));
    EXPECT_NEAR(v.z(), 3 * kPi, 1e-14);
    EXPECT_NEAR(v.head<2>().norm(), 0, 1e-15);
    // 0.5 rad about z near 2 pi + 0.4 unwraps by one turn; near -0.3 by none.
    const Quaterniond q(AngleAxisd(0.5, Vector3d::UnitZ()));
    EXPECT_NEAR(kor::rotationVectorNear(q, Vector3d(0, 0, 2 * kPi + 0.4)).z(), 2 * kPi + 0.5, 1e-14);
    EXPECT_NEAR(kor::rotationVectorNear(q, Vector3d(0, 0, -0.3)).z(), 0.5, 1e-14);
    EXPECT_NEAR(kor::rotationVectorNear(q, Vector3d(0, 0, -5)).z(), 0.5 - 2 * kPi, 1e-14);
    // Identity with a reference: the axis of the reference, whole turns.
    EXPECT_TRUE(kor::rotationVectorNear(Quaterniond::Identity(), Vector3d(0, 5, 0)).isApprox(Vector3d(0, 2 * kPi, 0)));
}

TEST(QuaternionWindow, Midpoint)
{
    const Quaterniond a(AngleAxisd(0.2, Vector3d::UnitX()));
    const Quaterniond b(AngleAxisd(0.8, Vector3d::UnitX()));
    const Quaterniond half(AngleAxisd(0.5, Vector3d::UnitX()));
    // Single-precision scale: agreement to about 1e-7.
    EXPECT_NEAR(std::abs(kor::quaternionMidpoint(a, b).coeffs().dot(half.coeffs())), 1, 1e-7);
    const Quaterniond nb(-b.coeffs());
    const Quaterniond m = kor::quaternionMidpoint(a, nb);
    EXPECT_TRUE(m.coeffs().isApprox(half.coeffs(), 1e-7)) << m.coeffs().transpose();
    const Quaterniond self = kor::quaternionMidpoint(a, Quaterniond(-a.coeffs()));
    EXPECT_TRUE(self.coeffs().isApprox(a.coeffs(), 1e-7));
}

TEST(QuaternionWindow, SelectBoundaryKeys)
{
    // P identity; Q tilts about y by +0.05 rad at 3..5 and 20 (a shift of
    // tan 0.05 towards +x) and by -0.05 at 12 (towards -x: not tested).
    const int n = 30;
    std::vector<Quaterniond> P(n, Quaterniond::Identity()), Q(n, Quaterniond::Identity());
    for (int i : {3, 4, 5, 20}) Q[i] = Quaterniond(AngleAxisd(0.05, Vector3d::UnitY()));
    Q[12] = Quaterniond(AngleAxisd(-0.05, Vector3d::UnitY()));
    const std::vector<Vector3d> points = {Vector3d(0, 0, 1), Vector3d(0.1, 0.1, 1)};
    std::vector<bool> keys(n, false);
    keys[10] = true;
    ASSERT_TRUE(kor::selectBoundaryKeys(P, Q, points, 0.01, 0.01, keys));
    std::vector<int> set;
    for (int i = 0; i < n; ++i)
        if (keys[i]) set.push_back(i);
    EXPECT_EQ(set, (std::vector<int>{4, 10, 20}));

    // Five isolated marks 0, 10, 12, 20, 29: the close pair (10, 12) has the
    // wider gap before it, so the key after the pair goes.
    std::vector<Quaterniond> Q5(n, Quaterniond::Identity());
    for (int i : {0, 10, 12, 20, 29}) Q5[i] = Quaterniond(AngleAxisd(0.05, Vector3d::UnitY()));
    std::vector<bool> five(n, false);
    ASSERT_TRUE(kor::selectBoundaryKeys(P, Q5, points, 0.01, 0.01, five));
    set.clear();
    for (int i = 0; i < n; ++i)
        if (five[i]) set.push_back(i);
    EXPECT_EQ(set, (std::vector<int>{0, 10, 12, 29}));
}
