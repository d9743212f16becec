// The knee-curve tone tables: ends, monotony, the pinned knee levels, the
// tail meeting the quadratic with the same value and slope, composition.

#include <gtest/gtest.h>

#include <cmath>

#include "ImageProc/ToneCurve.h"

namespace zi = zuv::imageProc;

namespace {

zi::ToneTable table(float highlight, float shadow) {
  zi::ToneTable t;
  zi::highlightShadowTable(0.f, 0.f, highlight * 0.64f, -shadow * 0.64f, t);
  return t;
}

}  // namespace

TEST(ToneCurve, EveryStrengthIsMonotoneAndKeepsTheEnds) {
  for (int strength = -100; strength <= 100; strength += 5) {
    for (const zi::ToneTable& t : {table(strength, 0), table(0, strength), table(strength, -strength)}) {
      EXPECT_NEAR(t[0], 0.f, 1e-3) << strength;
      EXPECT_NEAR(t[255], 255.f, 1e-3) << strength;
      for (int i = 1; i < 256; ++i) ASSERT_GE(t[i], t[i - 1]) << strength << " at " << i;
    }
  }
}

TEST(ToneCurve, KneeLevelsMoveByTheirStrength) {
  EXPECT_NEAR(table(100, 0)[192], 223.62f, 0.01f);
  EXPECT_NEAR(table(-100, 0)[192], 160.38f, 0.01f);
  EXPECT_NEAR(table(0, 100)[64], 96.13f, 0.01f);
  EXPECT_NEAR(table(0, -100)[64], 31.87f, 0.01f);
  // Strength 0: the identity, up to the exponent search's precision.
  const zi::ToneTable id = table(0, 0);
  for (int i = 0; i < 256; ++i) ASSERT_NEAR(id[i], i, 1e-3) << i;
}

TEST(ToneCurve, TailMeetsTheQuadraticWithItsValueAndSlope) {
  // The adjustment's knees with strengths up to its largest (about 32 levels).
  for (float a : {64.f, 127.5f, 191.f, 192.f}) {
    for (float b = -32.f; b <= 32.f; b += 4.f) {
      // The knee lands on a + b; the slope of the quadratic (or of its
      // inverse, below zero strength) there, in double precision.
      const double k = b >= 0 ? b / (double(a) * a) : b / ((double(a) + b) * (double(a) + b));
      const double m = k >= 0 ? 2 * k * a + 1 : 1 / std::sqrt(1 - 4 * k * a);
      const zi::KneeTail tail = zi::kneeTailParams(a, a + b, static_cast<float>(m));
      auto f = [&](double x) { return tail.base + std::pow(x / 100, tail.exponent) * tail.l; };
      EXPECT_NEAR(f(a), a + b, 0.05) << a << " " << b;
      EXPECT_NEAR(f(255), 255, 0.05) << a << " " << b;
      const double slope = (f(a + 0.01) - f(a - 0.01)) / 0.02;
      EXPECT_NEAR(slope, m, 0.01 * m) << a << " " << b;
      // The table's own entries on both sides of the knee.
      zi::ToneTable t{};
      zi::buildKneeCurve(t, a, static_cast<float>(k));
      const int knee = static_cast<int>(a);
      EXPECT_NEAR(t[knee + 1] - t[knee], m, 0.05 * m + 0.02) << a << " " << b;
    }
  }
}

TEST(ToneCurve, CompositionInterpolatesAndKeepsOutOfRangeEntries) {
  zi::ToneTable inner, outer, out;
  for (int i = 0; i < 256; ++i) inner[i] = i * 0.5f + 0.25f, outer[i] = 2.f * i, out[i] = -7.f;
  inner[3] = -1.f;   // at -1: kept
  inner[4] = 256.f;  // at 256: kept
  inner[5] = 255.f;  // the last entry
  zi::composeCurve(inner, outer, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[10], 10.5f);
  EXPECT_FLOAT_EQ(out[3], -7.f);
  EXPECT_FLOAT_EQ(out[4], -7.f);
  EXPECT_FLOAT_EQ(out[5], 510.f);
  // In place, and four tables in a row.
  zi::ToneTable id;
  for (int i = 0; i < 256; ++i) id[i] = static_cast<float>(i);
  zi::ToneTable chain = out;
  zi::composeCurves(id, outer, id, id, chain);
  EXPECT_FLOAT_EQ(chain[100], 200.f);
}

TEST(ToneCurve, HalfKneeCurveActsOnOneHalfOnly) {
  zi::ToneTable t{}, turned{};
  zi::halfKneeCurve(t, 127.5f, 40.f);
  zi::turnedHalfKneeCurve(turned, 127.5f, 40.f);
  for (int i = 0; i < 128; ++i) ASSERT_FLOAT_EQ(t[i], i);
  EXPECT_GT(t[192], 192.f);
  EXPECT_NEAR(t[255], 255.f, 1e-3);
  for (int i = 128; i < 256; ++i) ASSERT_FLOAT_EQ(turned[i], i);
  EXPECT_LT(turned[63], 63.f);
}
