// The fling spline and the scroller's run: length, bounds, deceleration
// and the end state, with time driven by hand.
#include <gtest/gtest.h>
#include <cmath>
#include "Engine/Control/FlingScroller.h"

using namespace Oryol;

namespace {
// Runs the fling scroller on a clock that the tests move by hand: they call Fling, add to now,
// call ComputeOffset and read the position. The clock callback captures this, so a copied Scroller
// would still read the time of the original. The tests cover the spline table, a free run against
// the closed formulas, a run cut off by its bounds and a fling without speed.
struct Scroller : FlingScroller {
    Scroller() { SetClock([this] { return now; }); }
    int64_t now = 1000000;
};
} // namespace

TEST(FlingScroller, SplineIsMonotonicFromZeroToOne) {
    const float* s = FlingScroller::SplinePosition();
    EXPECT_NEAR(s[0], 0.0f, 1e-4f);
    EXPECT_EQ(s[100], 1.0f);
    for (int i = 1; i <= 100; i++) {
        EXPECT_GE(s[i], s[i - 1]) << i;
    }
    // the curve starts steep: a quarter of the time covers far more than a quarter of the way
    EXPECT_GT(s[25], 0.45f);
}

TEST(FlingScroller, RunFollowsTheFormulas) {
    Scroller f;
    const float v = 3000.0f;
    // The bounds are far enough away not to shorten the run.
    f.Fling(0, 0, v, 0, -1e6f, 1e6f, -1e6f, 1e6f);
    // For speed 3000, decel is about 2.358 and l about 0.875, which gives a duration of about 1.90
    // million clock units and a length of about 2000.
    const double decel = std::log(0.78) / std::log(0.9);
    const double l = std::log(v * 0.35 / (0.015 * 29188.236));
    EXPECT_NEAR(double(f.GetDuration()), std::exp(l / (decel - 1)) * 1e6, 2.0);
    const double length = 0.015 * 29188.236 * std::exp(l * decel / (decel - 1));
    EXPECT_NEAR(f.GetFinalX(), length, length * 1e-4);
    EXPECT_EQ(f.GetFinalY(), 0.0f);
    EXPECT_TRUE(f.IsFlinging());

    f.now += f.GetDuration() / 2;
    f.ComputeOffset();
    EXPECT_GT(f.GetCurrentX(), f.GetFinalX() / 2);  // decelerating
    EXPECT_LT(f.GetCurrentX(), f.GetFinalX());
    EXPECT_GT(f.GetCurrentVelocity(), 0.0f);
    EXPECT_TRUE(f.IsFlinging());

    // Now 1.5 durations after the start, so the position must equal the final one exactly.
    f.now += f.GetDuration();
    f.ComputeOffset();
    EXPECT_EQ(f.GetCurrentX(), f.GetFinalX());
    EXPECT_FALSE(f.IsFlinging());
    f.Reset();
    EXPECT_FALSE(f.IsFlinging());
    EXPECT_EQ(f.GetCurrentX(), 0.0f);
}

TEST(FlingScroller, StopsAtTheBound) {
    Scroller f;
    f.Fling(10, 10, -4000, 4000, 0, 100, 0, 50);
    // Both velocities would carry the point out of 0..100 by 0..50, so the targets are cut to the
    // bounds.
    EXPECT_EQ(f.GetFinalX(), 0.0f);
    EXPECT_EQ(f.GetFinalY(), 50.0f);
    // Fifty steps of a fortieth cover 1.25 durations, so the run is over when the loop ends.
    for (int i = 0; i < 50; i++) {
        f.now += f.GetDuration() / 40;
        f.ComputeOffset();
        EXPECT_GE(f.GetCurrentX(), 0.0f);
        EXPECT_LE(f.GetCurrentY(), 50.0f);
    }
    EXPECT_FALSE(f.IsFlinging());
}

TEST(FlingScroller, ZeroVelocityFinishesAtOnce) {
    Scroller f;
    f.Fling(-5, 3, 0, 0, 0, 10, 0, 10);
    // The logarithm in the duration formula has no finite value at zero speed; a duration of 0 is
    // expected instead.
    EXPECT_EQ(f.GetDuration(), 0);
    f.ComputeOffset();
    EXPECT_FALSE(f.IsFlinging());
    EXPECT_EQ(f.GetCurrentX(), 0.0f);  // clamped start point
    EXPECT_EQ(f.GetCurrentY(), 3.0f);
}
