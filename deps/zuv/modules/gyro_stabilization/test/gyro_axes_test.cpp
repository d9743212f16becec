#include "gyro_stabilization/gyro_axes.h"

#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using Eigen::AngleAxisd;
using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;

namespace {
constexpr double kPi = 3.14159265358979323846;

GyroSample sample(Vector3d a, Vector3d g = Vector3d::Zero())
{
    GyroSample s;
    for (int i = 0; i < 3; ++i) {
        s.acc[i] = a[i];
        s.rate[i] = g[i];
        s.aux[i] = 7 + i;
    }
    s.time = 1.25;
    return s;
}

Vector3d acc(const GyroSample& s) { return Vector3d(s.acc[0], s.acc[1], s.acc[2]); }
Vector3d rate(const GyroSample& s) { return Vector3d(s.rate[0], s.rate[1], s.rate[2]); }

void expectQuatEq(const Quaterniond& a, const Quaterniond& b, double tol)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
    EXPECT_NEAR(a.w(), b.w(), tol);
}
}  // namespace

// Each row: the types, then the new a and g for a = (1, 2, 3), g = (4, 5, 6)
// written out from the sensor layouts.
TEST(GyroAxes, RemapLayouts)
{
    struct Row {
        std::vector<int> types;
        Vector3d a, g;
    };
    const Row rows[] = {
        {{0, 14, 17}, {-2, -3, -1}, {5, 6, 4}},
        {{1, 129}, {-3, 1, -2}, {-6, 4, -5}},
        {{2, 18, 127}, {-3, 1, 2}, {6, -4, -5}},
        {{3}, {1, 2, -3}, {-4, -5, 6}},
        {{4, 119}, {3, -1, 2}, {-6, 4, -5}},
        {{6, 10, 126}, {-3, -1, -2}, {6, 4, 5}},
        {{7}, {-3, -2, 1}, {6, 5, -4}},
        {{8}, {3, -2, -1}, {-6, 5, 4}},
        {{9}, {3, 1, -2}, {-6, -4, 5}},
        {{16, 120}, {-2, 3, 1}, {5, -6, -4}},
        {{19}, {2, -3, 1}, {-5, 6, -4}},
        {{20}, {3, -1, -2}, {6, 4, 5}},
        {{21, 24}, {2, -1, -3}, {-5, 4, 6}},
        {{23, 25}, {-2, 1, -3}, {5, -4, 6}},
        {{117}, {3, 1, 2}, {6, 5, 4}},
        {{125, 130}, {-3, 2, 1}, {-6, 5, 4}},
        {{128}, {-3, 1, -2}, {-6, 5, -4}},
        {{131}, {-3, 2, -1}, {6, -5, 4}},
    };
    for (const Row& row : rows) {
        for (int type : row.types) {
            GyroSample s = sample({1, 2, 3}, {4, 5, 6});
            kor::remapSampleAxes(s, type);
            EXPECT_EQ(acc(s), row.a) << "type " << type;
            EXPECT_EQ(rate(s), row.g) << "type " << type;
            EXPECT_EQ(s.aux[0], 7);
            EXPECT_EQ(s.time, 1.25);
        }
    }
}

TEST(GyroAxes, RemapLeavesOtherTypesBitForBit)
{
    for (int type : {5, 11, 12, 13, 15, 22, 26, 64, 116, 118, 121, 124, -1, -7, 132, 1000}) {
        const GyroSample before = sample({0.1, -2.5, 9.81}, {1e-3, -4, 0.5});
        GyroSample s = before;
        kor::remapSampleAxes(s, type);
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "type " << type;
    }
}

TEST(GyroAxes, DominantAxisIndex)
{
    const double nan = std::nan("");
    const struct {
        Vector3d v;
        int index;
    } cases[] = {
        {{1, 1, 0}, 0},   {{0, 1, 1}, 2},    {{0, 0, 0}, 1},     {{0, -1, 1}, 3},
        {{0, 0, -2}, 5},  {{0.1, 0, 2}, 4},  {{-3, 1, 2}, 1},    {{nan, 1, 1}, 0},
        {{1, nan, 0}, 0}, {{0, 0, nan}, 0},
        // Compared in single precision: equal there, so x wins.
        {{1, 1 + 1e-12, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kor::dominantAxisIndex(c.v), c.index) << c.v.transpose();
    EXPECT_EQ(kor::axisUnitVector(4), Vector3d(0, 0, 1));
    EXPECT_EQ(kor::axisUnitVector(5), Vector3d(0, 0, -1));
    EXPECT_EQ(kor::axisUnitVector(3), Vector3d(0, -1, 0));
    EXPECT_EQ(kor::axisUnitVector(9), Vector3d(0, 0, 1));
}

TEST(GyroAxes, DominantDirection)
{
    // Equal votes: bin 1 (-x) comes before bin 4 (+z).
    const std::vector<Vector3d> tie = {{0.1, 0, 1}, {0, 0.1, 1}, {0, 0, 1},
                                       {-1, 0.2, 0}, {-1, 0, 0.1}, {-1, -0.2, 0}};
    EXPECT_TRUE(kor::dominantDirection(tie).isApprox(Vector3d(-1, 0, 0.1 / 3), 1e-15));
    // A majority wins whatever its index.
    const std::vector<Vector3d> majority = {{0, 0, -9}, {0, 0.5, -9.5}, {2, 0, 0}};
    EXPECT_TRUE(kor::dominantDirection(majority).isApprox(Vector3d(0, 0.25, -9.25), 1e-15));
    EXPECT_EQ(kor::dominantDirection({}), Vector3d(0, 0, -1));
}

TEST(GyroAxes, GravityAlignment)
{
    const std::vector<GyroSample> down(4, sample({0, 0, -9.8}));
    expectQuatEq(kor::gravityAlignment(down, -1, true), Quaterniond::Identity(), 1e-15);
    expectQuatEq(kor::gravityAlignment({}, 7, false), Quaterniond::Identity(), 0);

    // Type 7 maps (x, y, z) to (-z, -y, x): a raw (-9.8, 0, 0) is straight down.
    const std::vector<GyroSample> raw7(3, sample({-9.8, 0, 0}));
    expectQuatEq(kor::gravityAlignment(raw7, 7, false), Quaterniond::Identity(), 1e-15);

    // A tilted camera: the alignment turns (0, 0, -1) onto the mean direction.
    const Vector3d tilted = Vector3d(1, -2, -8).normalized();
    std::vector<GyroSample> tilt = {sample(tilted * 9.7), sample(tilted * 9.9)};
    EXPECT_TRUE((kor::gravityAlignment(tilt, 3, true) * Vector3d(0, 0, -1)).isApprox(tilted, 1e-14));
    const Matrix3d R = kor::gravityRotationOfSample(sample(Vector3d(1, -2, 8)), 3);  // type 3 negates z
    EXPECT_TRUE((R * Vector3d(0, 0, -1)).isApprox(tilted, 1e-14));
}

TEST(GyroAxes, MountingTables)
{
    EXPECT_EQ(kor::gyroMountingTable().size(), 13u);
    EXPECT_EQ(kor::gyroStepTable().size(), 13u);
    // Type 7: its own mounting, no step between lenses.
    for (int lens : {0, 1}) expectQuatEq(kor::gyroMountingRotation(lens, 7), Quaterniond(0.5, -0.5, -0.5, 0.5), 0);
    expectQuatEq(kor::gyroStepRotation(1, 7), Quaterniond::Identity(), 0);

    // Type 3, lens 2: mounting times 240 degrees about x.
    const Quaterniond mount3(0.707106781186548, 0, -0.707106781186548, 0);
    const Quaterniond expected = mount3 * Quaterniond(AngleAxisd(240 * kPi / 180, Vector3d::UnitX()));
    expectQuatEq(kor::gyroMountingRotation(2, 3), expected, 1e-14);

    // Two-lens types: half a turn about x per lens; squared, the entry.
    const Quaterniond half(0, 1, 0, 0);
    expectQuatEq(kor::gyroStepRotation(0, 0), Quaterniond::Identity(), 0);
    expectQuatEq(kor::gyroStepRotation(2, 0), half * half, 1e-15);
    const Quaterniond third = kor::gyroStepTable().at(3);
    expectQuatEq(kor::gyroStepRotation(2, 24), third * third, 1e-14);
    expectQuatEq(kor::gyroMountingRotation(1, 0), Quaterniond(-0.5, 0.5, -0.5, 0.5) * half, 1e-15);

    // Types without an entry: the entry of -1, no step factor.
    const Quaterniond fallback(0.707106781186548, 0, -0.707106781186548, 0);
    for (int type : {1, 4, 17, 19, 20, 21, 22, 23, 25, 125, 128, 129}) {
        for (int lens : {0, 1, 2}) expectQuatEq(kor::gyroMountingRotation(lens, type), fallback, 0);
        expectQuatEq(kor::gyroStepRotation(1, type), Quaterniond::Identity(), 0);
    }
    expectQuatEq(kor::relativeMountingRotation(1, 9, 9), Quaterniond::Identity(), 1e-15);
    expectQuatEq(kor::relativeMountingRotation(0, 7, 18), Quaterniond::Identity(), 0);
}

TEST(GyroAxes, GravityRollAngleOfTheWearable)
{
    // For type 7 the roll is pi - atan2(ay, ax) of the raw acceleration.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 100; ++i) {
        const Vector3d a(u(gen), u(gen), u(gen));
        if (std::hypot(a.x(), a.y()) < 0.05) continue;
        const double roll = kor::gravityRollAngle({sample(a * 9.8)}, 7);
        EXPECT_NEAR(roll, kPi - std::atan2(a.y(), a.x()), 1e-12) << a.transpose();
        EXPECT_GE(roll, 0);
        EXPECT_LE(roll, 2 * kPi);
    }
    EXPECT_NEAR(kor::gravityRollAngle({sample({-9.8, 0.3, 0.2})}, 7), kPi - std::atan2(0.3, -9.8), 1e-12);
}

TEST(GyroAxes, LevelledSampleRotationAndOffsets)
{
    const Quaterniond q(AngleAxisd(0.4, Vector3d(1, 2, 3).normalized()));
    // Gravity straight down: the level frame is the identity.
    expectQuatEq(kor::levelledSampleRotation(sample({0, 0, -9.8}), -1, q), q, 1e-15);
    // A tilt about x keeps the heading: the frame carries (0, 0, -1) onto gravity.
    const Vector3d g = Vector3d(0, 0.4, -1).normalized();
    const Quaterniond L = kor::levelledSampleRotation(sample(g), -1, Quaterniond::Identity());
    EXPECT_TRUE((L * Vector3d(0, 0, -1)).isApprox(g, 1e-14));

    Matrix3d other;
    other << 0, 0, -1, -1, 0, 0, 0, 1, 0;
    EXPECT_EQ(kor::gyroTypeAxisMatrix(3), other);
    EXPECT_EQ(kor::gyroTypeAxisMatrix(15).row(1), Eigen::RowVector3d(0, 0, -1));

    const Vector3d o(0.01, 0.02, 0.03);
    Vector3d p(1, 2, 3);
    kor::subtractRotatedOffset(p, o, q, 21);
    EXPECT_EQ(p, Vector3d(1, 2, 3));
    kor::subtractRotatedOffset(p, o, q, 24);
    const double wxyz[4] = {q.w(), q.x(), q.y(), q.z()};
    const double minusX[3] = {-1, 0, 0};
    double r[3];
    ceres::QuaternionRotatePoint(wxyz, minusX, r);
    EXPECT_TRUE(p.isApprox(Vector3d(1 - r[1] - 0.01, 2 - 0.02 + r[0], 3 - r[2] - 0.03), 1e-14));
}
