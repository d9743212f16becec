/*
 * Tests how accelerometer clips become one motion code per 0.05 s step and how those codes are
 * summed up. Synthetic clips go through analyze, with a gyro front supplying the turn into world
 * axes, and codes, energies and the dominant code are read afterwards. The tally and interval
 * functions are static and get handwritten code lists, which keeps their rules apart from the
 * signal processing. Steps that could not be classified carry 256.
 */
#include "gyro_stabilization/motion_type_analyzer.h"

#include "synthetic_gyro.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using Eigen::Vector3d;
using kor::Stabilizer::GyroSample;
using kor::Stabilizer::GyroStabilizer;
using kor::Stabilizer::MotionTypeAnalyzer;
using kor::test::makeSample;

namespace {
constexpr double kPi = 3.14159265358979323846;

// Samples start at 1 s and include both ends, so 20 s at 100 Hz gives 2001 of them. The callback
// receives this absolute time, and the rates stay zero.
std::vector<GyroSample> clip(double seconds, const std::function<Vector3d(double)>& acc, double rateHz = 100)
{
    std::vector<GyroSample> out;
    for (int k = 0; k <= static_cast<int>(seconds * rateHz); ++k) {
        const double t = 1.0 + k / rateHz;
        out.push_back(makeSample(acc(t), Vector3d::Zero(), t));
    }
    return out;
}

// The front is handed over without processed samples, so its type alone decides the axes.
MotionTypeAnalyzer cameraAxes()
{
    return MotionTypeAnalyzer(std::make_shared<GyroStabilizer>(-1, 6, 1));
}

long countOf(const std::vector<uint16_t>& codes, uint16_t code)
{
    return std::count(codes.begin(), codes.end(), code);
}
}  // namespace

TEST(MotionTypeAnalyzer, ShortClipHasNoCode)
{
    MotionTypeAnalyzer an = cameraAxes();
    an.analyze(clip(1.05, [](double) { return Vector3d(0, 0, -1); }));
    // At 0.05 s per step, 1.05 s makes 21 steps, too few for any of them to get a code.
    EXPECT_EQ(an.codes().size(), 21u);
    EXPECT_EQ(countOf(an.codes(), 256), 21);
    EXPECT_EQ(an.dominantMotionType(), 256);
    MotionTypeAnalyzer empty = cameraAxes();
    EXPECT_EQ(empty.dominantMotionType(), 256);
    EXPECT_EQ(empty.motionTypeAt(1.0), 256);
    EXPECT_TRUE(empty.motionIntervals(0xFF, 0).empty());
}

TEST(MotionTypeAnalyzer, StillClipIsQuietBetweenItsEdges)
{
    MotionTypeAnalyzer an = cameraAxes();
    an.analyze(clip(20, [](double) { return Vector3d(0.1, 0, -1); }));
    const std::vector<uint16_t>& codes = an.codes();
    const size_t m = codes.size();
    ASSERT_EQ(m, 400u);
    // Constant acceleration has no energy, but the clip's ends read 1.0, so ten steps on each side
    // are left out.
    for (size_t j = 10; j + 10 < m; ++j) EXPECT_EQ(an.energy()[j], 0.0) << j;
    EXPECT_EQ(an.energy()[0], 1.0);
    EXPECT_EQ(an.energy()[m - 1], 1.0);
    EXPECT_EQ(codes[0], 256);
    EXPECT_EQ(codes[m - 1], 256);
    // Codes need a wider margin than energies: 15 steps, or 0.75 s, at each end.
    for (size_t j = 15; j + 15 < m; ++j) EXPECT_EQ(codes[j], 1) << j;
    EXPECT_EQ(an.dominantMotionType(), 1);
}

TEST(MotionTypeAnalyzer, VerticalOscillation)
{
    // az = -1 + 0.3 sin(2 pi f t): 3 Hz is fast, 1 Hz slow.
    for (const auto& c : {std::pair<double, uint16_t>{3.0, 4}, {1.0, 2}}) {
        MotionTypeAnalyzer an = cameraAxes();
        const double f = c.first;
        an.analyze(clip(30, [f](double t) { return Vector3d(0, 0, -1 + 0.3 * std::sin(2 * kPi * f * t)); }));
        EXPECT_EQ(an.dominantMotionType(), c.second) << f;
        // The clip covers 1 to 31 s, so 16 s is its middle, far from the unclassified edges.
        EXPECT_EQ(an.motionTypeAt(16.0), c.second) << f;
    }
}

TEST(MotionTypeAnalyzer, WorldVectorsFollowTheFront)
{
    // Type 3 negates z: a raw +1 g reading is down in camera axes.
    MotionTypeAnalyzer an(std::make_shared<GyroStabilizer>(3, 6, 1));
    EXPECT_TRUE(an.toWorldVector(1.0, Vector3d(0, 0, 1)).isApprox(Vector3d(0, 0, -1)));
    // A processed front turns device vectors into the world frame.
    kor::test::ConstantRatePath path;
    path.w = Vector3d(0, 1.5, 0);
    const std::vector<GyroSample> samples = path.samples(200, 200);
    MotionTypeAnalyzer own(samples, -1);
    const GyroSample& s = samples[150];
    const Vector3d world = own.toWorldVector(s.time, Vector3d(s.acc[0], s.acc[1], s.acc[2]));
    // The path turns about y, so the orientation at the sample's own time is needed to bring the
    // reading back to straight down.
    EXPECT_LT((world - Vector3d(0, 0, -1)).norm(), 0.02) << world.transpose();
}

TEST(MotionTypeAnalyzer, DominantTallies)
{
    using V = std::vector<uint16_t>;
    // Equal tallies: the head start lets 256 win, then 8, 1, 2, 4.
    EXPECT_EQ(MotionTypeAnalyzer::dominantMotionType(V{4, 2, 1, 8, 256}), 256);
    EXPECT_EQ(MotionTypeAnalyzer::dominantMotionType(V{4, 2, 1, 8}), 8);  // 8 ties 256 at 4, and comes first
    // A second 4 does not overtake the single 8, so in very short lists the larger count need not
    // win.
    EXPECT_EQ(MotionTypeAnalyzer::dominantMotionType(V{4, 4, 2, 1, 8}), 8);
    EXPECT_EQ(MotionTypeAnalyzer::dominantMotionType(V(10, 1)), 1);
    // A dominant 8 yields to a 2 with more than half as many steps.
    V mixed(20, 8);
    // 11 is more than half of 20, so 2 wins although 8 is more frequent; the 9 below falls short
    // of 10 and 8 stays.
    mixed.insert(mixed.end(), 11, 2);
    EXPECT_EQ(MotionTypeAnalyzer::dominantMotionType(mixed), 2);
    V fewer(20, 8);
    fewer.insert(fewer.end(), 9, 2);
    EXPECT_EQ(MotionTypeAnalyzer::dominantMotionType(fewer), 8);
}

TEST(MotionTypeAnalyzer, MotionIntervals)
{
    const std::vector<uint16_t> codes = {1, 8, 8, 8, 1, 1, 8, 1, 8, 8, 1, 1, 8, 8};
    std::vector<double> times;
    for (size_t k = 0; k < codes.size(); ++k) times.push_back(0.05 * k);
    using P = std::pair<double, double>;
    // Gap 0: every maximal run of 8 that ends before the last step; the lone
    // 8 at index 6 is smoothed away.
    auto runs = MotionTypeAnalyzer::motionIntervals(codes, times, 8, 0);
    ASSERT_EQ(runs.size(), 2u);
    // An interval closes at the time of the first step after the run, so steps 1 to 3 give 0.05 to
    // 0.20 s.
    EXPECT_EQ(runs[0], (P{times[1], times[4]}));
    EXPECT_EQ(runs[1], (P{times[8], times[10]}));
    // A gap of 0.25 s merges them.
    runs = MotionTypeAnalyzer::motionIntervals(codes, times, 8, 0.25);
    ASSERT_EQ(runs.size(), 1u);
    // The runs lie 0.20 s apart, within the allowed 0.25 s. The 8s at the very end stay out even
    // though they begin only 0.10 s after step 10, because their run is still open at the last
    // step.
    EXPECT_EQ(runs[0], (P{times[1], times[10]}));
}
