/*
 * Calls the functions MakeEasingFunction returns as ease(time, start value, change, duration) and
 * checks what comes back. Hand-worked points fix the shape behind each id, and seeded random
 * points then compare the shapes with Qt's curves over wide durations, offsets and signs. The hold
 * has no Qt counterpart here, so it gets a test of its own.
 */
#include "key_frame/easing.h"

#include <random>

#include <QEasingCurve>
#include <gtest/gtest.h>

namespace atelier {
namespace {

// The curves at a quarter, half and three quarters of a transition from 0 to 1.
TEST(EasingTest, CurvesAtQuarters) {
  struct Case {
    int id;
    double quarter, half, threeQuarters;
  };
  // For out-in, the first half is a cubic out at half size: at a quarter, 0.5 * (1 - 0.5^3) =
  // 0.4375. Ids 6, 100 and -1 name no curve and must give the linear values.
  const Case cases[] = {
      {kEaseLinear, 0.25, 0.5, 0.75},
      {kEaseCubicOutIn, 0.4375, 0.5, 0.5625},
      {kEaseCubicIn, 0.015625, 0.125, 0.421875},
      {kEaseCubicOut, 0.578125, 0.875, 0.984375},
      {kEaseCubicInOut, 0.0625, 0.5, 0.9375},
      {kEaseHold, 0.0, 0.0, 0.0},
      {6, 0.25, 0.5, 0.75},
      {100, 0.25, 0.5, 0.75},
      {-1, 0.25, 0.5, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const EasingFunction ease = MakeEasingFunction(c.id);
    EXPECT_DOUBLE_EQ(c.quarter, ease(250, 0, 1, 1000));
    EXPECT_DOUBLE_EQ(c.half, ease(500, 0, 1, 1000));
    EXPECT_DOUBLE_EQ(c.threeQuarters, ease(750, 0, 1, 1000));
  }
}

// Each stored id against Qt's curve of the same shape, b + c * f(t / d).
TEST(EasingTest, MatchesQtCurvesAtRandomPoints) {
  struct Case {
    int id;
    QEasingCurve::Type qt;
  };
  const Case cases[] = {
      {kEaseLinear, QEasingCurve::Linear},     {kEaseCubicOutIn, QEasingCurve::OutInCubic},
      {kEaseCubicIn, QEasingCurve::InCubic},   {kEaseCubicOut, QEasingCurve::OutCubic},
      {kEaseCubicInOut, QEasingCurve::InOutCubic},
  };
  // A fixed seed repeats the same points on each run.
  std::mt19937_64 random(68);
  // Durations start at 1, so t / d cannot divide by zero.
  std::uniform_real_distribution<double> duration(1.0, 600000.0), fraction(0.0, 1.0), value(-4.0, 4.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const EasingFunction ease = MakeEasingFunction(c.id);
    const QEasingCurve curve(c.qt);
    for (int i = 0; i < 1000; ++i) {
      const double d = duration(random), t = fraction(random) * d, b = value(random), change = value(random);
      ASSERT_NEAR(b + change * curve.valueForProgress(t / d), ease(t, b, change, d), 1e-12)
          << "t " << t << " d " << d << " b " << b << " c " << change;
    }
  }
}

TEST(EasingTest, HoldKeepsTheStartValue) {
  const EasingFunction hold = MakeEasingFunction(kEaseHold);
  // At t = 1000 a finished curve would give -2.5 + 7 = 4.5; the hold still gives -2.5.
  for (double t : {0.0, 1.0, 499.5, 999.0, 1000.0}) EXPECT_EQ(-2.5, hold(t, -2.5, 7.0, 1000.0));
}

}  // namespace
}  // namespace atelier
