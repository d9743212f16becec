#include "gyro_stabilization/orientation_path.h"
#include "gyro_stabilization/rotation_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using Eigen::Quaterniond;
using Eigen::Vector3d;
using kor::quatY;
using kor::quatZ;

namespace {
constexpr double kPi = 3.14159265358979323846;

// Turns about z by 0.01 rad per sample index, at fractional indices too.
Quaterniond pathAt(double k) { return quatZ(0.01 * k); }

std::vector<Quaterniond> constantRatePath(int n)
{
    std::vector<Quaterniond> S;
    for (int k = 0; k < n; ++k) S.push_back(pathAt(k));
    return S;
}

double angle(const Quaterniond& a, const Quaterniond& b) { return a.angularDistance(b); }
}  // namespace

TEST(ThreePointPasses, MeanOfNeighboursAndFixedEnds)
{
    // N = 3: only the middle moves, to the mean of 0, 0.3 and 0 about z.
    std::vector<Quaterniond> S{quatZ(0), quatZ(0.3), quatZ(0)}, R = S;
    kor::smoothByThreePointPasses(S, R, 1.0, 1);
    EXPECT_EQ(S[0].coeffs(), R[0].coeffs());
    EXPECT_EQ(S[2].coeffs(), R[2].coeffs());
    EXPECT_LT(angle(S[1], quatZ(0.1)), 1e-12);

    // No pass, or too short a path: nothing changes.
    std::vector<Quaterniond> T = R;
    kor::smoothByThreePointPasses(T, R, 1.0, 0);
    EXPECT_EQ(T[1].coeffs(), R[1].coeffs());
    std::vector<Quaterniond> two{quatZ(0), quatZ(0.3)}, twoR = two;
    kor::smoothByThreePointPasses(two, twoR, 1.0, 5);
    EXPECT_EQ(two[1].coeffs(), twoR[1].coeffs());
}

TEST(ThreePointPasses, MarginHasAFloorOfOneHundredthRadian)
{
    std::vector<Quaterniond> S{quatZ(0), quatZ(0.3), quatZ(0)}, R = S;
    kor::smoothByThreePointPasses(S, R, 0.005, 1);
    EXPECT_NEAR(angle(S[1], R[1]), 0.01, 1e-12);
    EXPECT_LT(angle(S[1], quatZ(0.29)), 1e-12);
}

TEST(ThreePointPasses, ConstantRatePathIsAFixedPoint)
{
    std::vector<Quaterniond> S = constantRatePath(50), R = S;
    kor::smoothByThreePointPasses(S, R, 1.0, 200);
    for (int k = 0; k < 50; ++k) EXPECT_LT(angle(S[k], pathAt(k)), 1e-9) << k;
}

TEST(WindowAverage, TooShortPathsAreLeftAlone)
{
    std::vector<Quaterniond> S{quatZ(0), quatZ(0.2), quatZ(-0.1), quatZ(0.3), quatZ(0)}, R = S;
    kor::smoothByWindowAverage(S, R, 1.0, 35);
    for (size_t k = 0; k < S.size(); ++k) EXPECT_EQ(S[k].coeffs(), R[k].coeffs()) << k;
    std::vector<Quaterniond> none;
    kor::smoothByWindowAverage(none, none, 1.0, 35);
    EXPECT_TRUE(none.empty());
}

TEST(WindowAverage, HalfSampleOffsetsOnAConstantRatePath)
{
    // N = 6: h = 2. Filling outputs 1, 2 average S[0..2k-1] and sit at
    // k - 0.5; the steady and closing ones average 2h samples ending
    // at or after k + h and sit at k + 0.5. The ends keep R.
    for (int N : {6, 40}) {
        SCOPED_TRACE(N);
        std::vector<Quaterniond> S = constantRatePath(N), R = S;
        kor::smoothByWindowAverage(S, R, 1.0, 35);
        const int h = std::min(35 / 2, N / 2 - 1);
        EXPECT_EQ(S[0].coeffs(), R[0].coeffs());
        EXPECT_EQ(S[N - 1].coeffs(), R[N - 1].coeffs());
        for (int k = 1; k <= h; ++k) EXPECT_LT(angle(S[k], pathAt(k - 0.5)), 1e-9) << k;
        for (int k = h + 1; k <= N - 2; ++k) EXPECT_LT(angle(S[k], pathAt(k + 0.5)), 1e-9) << k;
    }
}

TEST(WindowAverage, MarginIsUsedAsGiven)
{
    std::vector<Quaterniond> S(8, quatZ(0));
    S[3] = quatZ(0.3);
    const std::vector<Quaterniond> R = S;
    kor::smoothByWindowAverage(S, R, 0.005, 35);
    EXPECT_NEAR(angle(S[3], R[3]), 0.005, 1e-12);
}

TEST(PathSmoothing, StillInputGivesItsOrientationEverywhere)
{
    const Quaterniond still(Eigen::AngleAxisd(0.7, Vector3d(1, 2, 3).normalized()));
    std::vector<Quaterniond> S(60, still), R = S;
    kor::smoothByWindowAverage(S, R, 0.5, 35);
    kor::smoothByThreePointPasses(S, R, 0.5, 200);
    for (const Quaterniond& q : S) EXPECT_LT(angle(q, still), 1e-9);
}

// --- View directions of the full direction lock -----------------------------

namespace {
// The x axis turned to the heading yaw (usable: side = x cross z).
Quaterniond level(double yaw) { return quatZ(yaw); }
// The x axis pointing up; -R e_y is (sin psi, -cos psi, 0).
Quaterniond upright(double psi, double tilt = 0) { return quatZ(psi) * quatY(-kPi / 2 + tilt); }

void append(std::vector<Quaterniond>& S, int n, const Quaterniond& q) { S.insert(S.end(), n, q); }

void expectPerpendicularToAxis(const std::vector<Quaterniond>& S, const std::vector<Vector3d>& D, int lo, int hi)
{
    for (int k = lo; k <= hi; ++k) {
        ASSERT_TRUE(D[k].allFinite()) << k;
        EXPECT_LT(std::abs(D[k].dot(S[k] * Vector3d::UnitX())), 1e-9) << k;
    }
}
}  // namespace

TEST(BuildDirections, ShortUsableRunsBeforeUnusableOnesAreBridged)
{
    // 20 level at yaw 0 (side (0, -1, 0)), 5 upright, a run at yaw 170
    // degrees (own side about (0.17, 0.98, 0)), 5 upright, 20 level.
    for (int run : {9, 10}) {
        SCOPED_TRACE(run);
        std::vector<Quaterniond> S;
        append(S, 20, level(0));
        append(S, 5, upright(0));
        append(S, run, level(170 * kPi / 180));
        append(S, 5, upright(0));
        append(S, 20, level(0));
        std::vector<Vector3d> D;
        kor::buildDirections(S, 0.5, 10, D);
        ASSERT_EQ(D.size(), S.size());
        const Vector3d own = (S[25] * Vector3d::UnitX()).cross(Vector3d::UnitZ()).normalized();
        for (int k = 25; k < 25 + run; ++k) {
            // Kept: its own side; bridged: the neighbours' side, flipped
            // onto its own axis.
            EXPECT_NEAR(D[k].dot(own), run == 10 ? 1.0 : -1.0, 1e-9) << k;
        }
        expectPerpendicularToAxis(S, D, 0, static_cast<int>(S.size()) - 1);
    }
}

TEST(BuildDirections, InnerGapsBisectOrTakeTheSampleAxis)
{
    // Usable samples e and n around an upright run whose -y axis is +x; the
    // bisection gives (0, -1, 0) there instead.
    for (int gap : {119, 120}) {
        SCOPED_TRACE(gap);
        std::vector<Quaterniond> S;
        append(S, 20, level(0));
        append(S, gap - 1, upright(kPi / 2));
        append(S, 20, level(0));
        std::vector<Vector3d> D;
        kor::buildDirections(S, 0.5, 10, D);
        const int e = 19, n = e + gap, middle = e + 60;
        const Vector3d expected = gap == 120 ? Vector3d(1, 0, 0) : Vector3d(0, -1, 0);
        EXPECT_LT((D[middle] - expected).norm(), 1e-9) << D[middle].transpose();
        expectPerpendicularToAxis(S, D, e, n);
    }
}

TEST(BuildDirections, LeadingAndTrailingRuns)
{
    // Tilted 0.2 rad off vertical: unusable (side length sin 0.2).
    const Quaterniond tilted = upright(kPi / 2, 0.2);
    for (int lead : {60, 61}) {
        SCOPED_TRACE(lead);
        std::vector<Quaterniond> S;
        append(S, lead, tilted);
        append(S, 20, level(0));
        std::vector<Vector3d> D;
        kor::buildDirections(S, 0.5, 10, D);
        // Up to 60: the raw side, not normalised; beyond: the -y axis.
        if (lead == 60)
            EXPECT_NEAR(D[0].norm(), std::sin(0.2), 1e-12);
        else
            EXPECT_LT((D[0] - (-(tilted * Vector3d::UnitY()))).norm(), 1e-12);
        expectPerpendicularToAxis(S, D, lead - 1, lead + 19);
    }
    // Trailing: 59 or fewer after the last usable sample take the raw side,
    // more keep the -y axis from 60 samples on.
    for (int trail : {20, 100}) {
        SCOPED_TRACE(trail);
        std::vector<Quaterniond> S;
        append(S, 20, level(0));
        append(S, trail, tilted);
        std::vector<Vector3d> D;
        kor::buildDirections(S, 0.5, 10, D);
        const Vector3d& last = D.back();
        if (trail == 20)
            EXPECT_NEAR(last.norm(), std::sin(0.2), 1e-12);
        else
            EXPECT_LT((last - (-(tilted * Vector3d::UnitY()))).norm(), 1e-12);
    }
}

TEST(BuildDirections, UnreachedAndDegenerateDirectionsAreDefined)
{
    // A last upright sample after usable ones copies its neighbour; a lone
    // upright sample gets (0, 1, 0).
    std::vector<Quaterniond> S;
    append(S, 20, level(0.3));
    S.push_back(upright(0));
    std::vector<Vector3d> D(5, Vector3d(7, 7, 7));
    kor::buildDirections(S, 0.5, 10, D);
    EXPECT_EQ(D.back(), D[19]);
    std::vector<Quaterniond> one{upright(0)};
    kor::buildDirections(one, 0.5, 10, D);
    ASSERT_EQ(D.size(), 1u);
    EXPECT_EQ(D[0], Vector3d(0, 1, 0));

    // Over the top: the side flips across the gap, so its ends are opposite.
    std::vector<Quaterniond> flip;
    append(flip, 20, level(0));
    append(flip, 9, upright(0));
    append(flip, 20, level(kPi));
    kor::buildDirections(flip, 0.5, 10, D);
    expectPerpendicularToAxis(flip, D, 0, static_cast<int>(flip.size()) - 1);
    for (const Vector3d& d : D) EXPECT_NEAR(d.norm(), 1.0, 1e-9);
}

// --- Travel direction -------------------------------------------------------

TEST(TravelDirection, NeedsMoreThanFiftyTiltedSamples)
{
    // Up vector (0, 0, 1): level samples count, samples on their side do not.
    for (int tilted : {50, 51}) {
        SCOPED_TRACE(tilted);
        std::vector<Quaterniond> S(tilted, Quaterniond::Identity());
        append(S, 30, quatY(kPi / 2));
        Vector3d side(9, 9, 9), travel(9, 9, 9);
        const int state = kor::findTravelDirection(S, S, Vector3d::UnitZ(), side, travel);
        EXPECT_EQ(state, tilted == 50 ? 1 : 0);
        if (tilted == 50) EXPECT_EQ(side, Vector3d(0, 0, 1));
    }
    Vector3d side, travel;
    EXPECT_EQ(kor::findTravelDirection({}, {}, Vector3d::UnitZ(), side, travel), 1);
    EXPECT_EQ(side, Vector3d(0, 0, 1));
}

TEST(TravelDirection, LongestSteadyStretchWinsTheFirstOnTies)
{
    // Noise, a steady roll about x (length a), noise, a steady roll about y
    // (length b), noise; each roll starts level. Rolling about x gives
    // travel along x.
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss;
    auto build = [&](int a, int b) {
        std::vector<Quaterniond> S{Quaterniond::Identity()};
        auto noise = [&](int n) {
            for (int k = 0; k < n; ++k) {
                const Vector3d axis = Vector3d(gauss(rng), gauss(rng), 0.2 * gauss(rng)).normalized();
                S.push_back((Quaterniond(Eigen::AngleAxisd(0.02, axis)) * S.back()).normalized());
            }
        };
        auto steady = [&](int n, const Vector3d& axis) {
            S.push_back(Quaterniond::Identity());
            for (int k = 0; k < n; ++k) S.push_back((Quaterniond(Eigen::AngleAxisd(0.01, axis)) * S.back()).normalized());
        };
        noise(40);
        steady(a, Vector3d::UnitX());
        noise(40);
        steady(b, Vector3d::UnitY());
        noise(40);
        return S;
    };
    struct Case {
        int a, b;
        bool alongX;
    };
    for (const Case& c : {Case{80, 60, true}, Case{60, 80, false}, Case{70, 70, true}}) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        const std::vector<Quaterniond> S = build(c.a, c.b);
        Vector3d side, travel;
        ASSERT_EQ(kor::findTravelDirection(S, S, Vector3d::UnitZ(), side, travel), 0);
        EXPECT_EQ(side, Vector3d(0, 0, 1));
        EXPECT_NEAR(std::abs(travel.x()), c.alongX ? 1.0 : 0.0, 0.05) << travel.transpose();
        EXPECT_NEAR(std::abs(travel.y()), c.alongX ? 0.0 : 1.0, 0.05) << travel.transpose();
    }
}
