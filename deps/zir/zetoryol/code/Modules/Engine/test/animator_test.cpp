// Keyframed animation: segment choice, easing curves, clock progress and
// the misuse that stops the process.
#include <gtest/gtest.h>
#include <cmath>
#include <tuple>
#include "Engine/Control/Animator.h"

using namespace Oryol;

namespace {
using Pair = std::tuple<float, float>;
}

// Checks the easing curves at known points, then how an Animator picks and eases a segment, how it
// advances on a clock, and which misuse ends the process. Time comes from a local variable
// installed through SetClock, so progress depends on the numbers in the test and not on real time.
// Keyframe values are float pairs, which shows that each component is interpolated separately.
TEST(Interpolators, EaseAtKnownPoints) {
    AccelerateDecelerateInterpolator ad;
    DecelerateInterpolator dec;
    DecelerateInterpolator dec2(2.0f);
    // At t = 0.25 the cosine curve gives cos(1.25 pi) / 2 + 0.5 = 0.1464, factor 1 gives 1 -
    // 0.75^2 = 0.4375 and factor 2 gives 1 - 0.75^4 = 0.6836.
    struct Case { float t, ad, dec, dec2; } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.25f, 0.14644661f, 0.4375f, 0.68359375f},
        {0.5f, 0.5f, 0.75f, 0.9375f},
        {1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ad.GetInterpolation(c.t), c.ad, 1e-6f) << c.t;
        EXPECT_NEAR(dec.GetInterpolation(c.t), c.dec, 1e-6f) << c.t;
        EXPECT_NEAR(dec2.GetInterpolation(c.t), c.dec2, 1e-6f) << c.t;
    }
}

TEST(Animator, EvaluatesTheSegmentWhoseEndLiesAbove) {
    Animator<Pair> a;
    a.BeginWith(0.0f, Pair(0.0f, 10.0f));
    a.Keyframe(0.5f, Pair(1.0f, 20.0f));  // linear
    a.Keyframe(1.0f, Pair(3.0f, 0.0f), Ptr<TimeInterpolator>(new DecelerateInterpolator()));
    // Progress is rescaled within its segment: 0.75 lies halfway through 0.5..1, the decelerating
    // curve turns 0.5 into 0.75, so x = 1 + 0.75 * 2 = 2.5 and y = 20 - 0.75 * 20 = 5.
    struct Case { float f, x, y; } cases[] = {
        {0.0f, 0.0f, 10.0f},
        {0.25f, 0.5f, 15.0f},
        {0.5f, 1.0f, 20.0f},       // the second segment starts here
        {0.75f, 2.5f, 5.0f},       // eased: 0.75 of the way
        {1.0f, 3.0f, 0.0f},        // the last segment at 1
    };
    for (const Case& c : cases) {
        Pair v = a.Evaluate(c.f);
        EXPECT_NEAR(std::get<0>(v), c.x, 1e-5f) << c.f;
        EXPECT_NEAR(std::get<1>(v), c.y, 1e-5f) << c.f;
    }
}

TEST(Animator, AdvancesOnTheClockAndFinishesAtOne) {
    int64_t now = 5000000;
    Animator<Pair> a;
    a.SetClock([&] { return now; });
    a.BeginWith(0.0f, Pair(0.0f, 0.0f));
    a.Keyframe(1.0f, Pair(1.0f, 2.0f));
    EXPECT_EQ(a.GetDuration(), 300000);
    EXPECT_FALSE(a.IsRunning());
    a.Start();
    EXPECT_TRUE(a.IsActive());
    // Half of the default duration of 300000.
    now += 150000;
    EXPECT_FLOAT_EQ(a.Advance(), 0.5f);
    EXPECT_FALSE(a.IsFinished());
    // Now 350000 of 300000 have passed; progress is held at 1 and the run ends.
    now += 200000;
    EXPECT_FLOAT_EQ(a.Advance(), 1.0f);
    EXPECT_TRUE(a.IsFinished());
    EXPECT_FALSE(a.IsActive());

    // BeginWith clears the flags; a copy keeps keyframes, duration and flags
    a.BeginWith(0.0f, Pair(1.0f, 1.0f));
    EXPECT_FALSE(a.IsRunning());
    EXPECT_FALSE(a.IsFinished());
    a.Keyframe(1.0f, Pair(2.0f, 2.0f));
    a.SetDuration(1000000);
    a.Start();
    Animator<Pair> copy = a;
    EXPECT_TRUE(copy.IsActive());
    EXPECT_EQ(copy.GetDuration(), 1000000);
    // Two keyframes, the new start and end: BeginWith dropped those of the first run.
    EXPECT_EQ(copy.Keyframes().size(), 2u);
}

TEST(Animator, ManualProgressOverridesTheClock) {
    int64_t now = 0;
    Animator<Pair> a;
    a.SetClock([&] { return now; });
    a.BeginWith(0.0f, Pair(0.0f, 0.0f));
    a.Keyframe(1.0f, Pair(4.0f, 4.0f));
    a.Start();
    a.SetProgress(0.25f);
    // Far beyond the duration, so the clock alone would give 1.
    now = 10000000;
    EXPECT_FLOAT_EQ(a.Advance(), 0.25f);
    a.Start();  // a restart clears it
    EXPECT_FLOAT_EQ(a.Advance(), 0.0f);
}

// EXPECT_DEATH runs its block in a child process and matches the child's error output, so the
// abort does not end the test run.
TEST(AnimatorDeathTest, MisuseStopsTheProcess) {
    EXPECT_DEATH(
        {
            Animator<Pair> a;
            a.Keyframe(1.0f, Pair(0, 0));
        },
        "must call BeginWith before @method Keyframe");
    // Fractions must strictly increase; an equal one is refused too.
    EXPECT_DEATH(
        {
            Animator<Pair> a;
            a.BeginWith(0.5f, Pair(0, 0));
            a.Keyframe(0.5f, Pair(0, 0));
        },
        "Keyframe fraction small than the previous one, current: 0.50, prev: 0.50");
    // BeginWith alone gives a start value but no segment to evaluate.
    EXPECT_DEATH(
        {
            Animator<Pair> a;
            a.BeginWith(0.0f, Pair(0, 0));
            a.Evaluate(0.5f);
        },
        "must set at least one keyframe with @method Keyframe");
}
