/*
 * Checks the lens lookups against hand-picked rows and the solver against the evaluator. The table
 * tests cover the identity fallback, the low-byte rule and types that share coefficients. The
 * solver tests feed evaluated radii back in and expect the starting angle, then try values that no
 * angle in range can produce.
 */
#include "Source/lens/LensTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zdv = ZidaDuzuvuvaViv;

TEST(LensTables, TypesWithoutRowAreIdentityWithZeroFov) {
  for (int type : {0, 5, 7, 20, 36, 43, 99, 255}) {
    // Starts with the wrong size and contents, so leftovers from the caller's vector would show up
    // in the comparison.
    std::vector<double> c = {9, 9};
    zdv::GetLensPolynomialCoefficients(c, type);
    EXPECT_EQ(c, (std::vector<double>{0, 1, 0, 0, 0})) << type;
    EXPECT_EQ(zdv::GetLensFovDegree(type), 0.0) << type;
    EXPECT_DOUBLE_EQ(zdv::EvaluateLensPolynomial(37.5, type), 37.5) << type;
  }
}

TEST(LensTables, OnlyLowEightBitsCount) {
  EXPECT_EQ(zdv::GetLensFovDegree(12 + 3 * 256), 200.0);
  EXPECT_EQ(zdv::GetLensFovDegree(-244), 200.0);  // low byte of -244 is 12
  EXPECT_DOUBLE_EQ(zdv::EvaluateLensPolynomial(10.0, 13 + 256), zdv::EvaluateLensPolynomial(10.0, 13));
  EXPECT_EQ(zdv::LensTypeToAccessoryKind(17 + 512), 1);
}

TEST(LensTables, SharedRowsAndValues) {
  std::vector<double> a, b;
  zdv::GetLensPolynomialCoefficients(a, 13);
  zdv::GetLensPolynomialCoefficients(b, 17);
  EXPECT_EQ(a, b);
  zdv::GetLensPolynomialCoefficients(a, 19);
  zdv::GetLensPolynomialCoefficients(b, 33);
  EXPECT_EQ(a, b);
  EXPECT_EQ(zdv::GetLensFovDegree(10), 200.3);
  EXPECT_EQ(zdv::GetLensFovDegree(37), 133.774);
  EXPECT_EQ(zdv::GetLensFovDegree(4), 236.0);
  zdv::GetLensPolynomialCoefficients(a, 42);
  EXPECT_DOUBLE_EQ(a[2], -7.790449897e-05);
  // 0.0007 + 0.0183*10 + 8.474e-6*100 - 5.955e-7*1000 + 1.014e-9*10000
  EXPECT_NEAR(zdv::EvaluateLensPolynomial(10.0, 4), 0.0007 + 0.183 + 8.474e-4 - 5.955e-4 + 1.014e-5, 1e-15);
}

TEST(LensTables, AccessoryKinds) {
  EXPECT_EQ(zdv::LensTypeToAccessoryKind(17), 1);
  EXPECT_EQ(zdv::LensTypeToAccessoryKind(27), 2);
  EXPECT_EQ(zdv::LensTypeToAccessoryKind(24), 3);
  EXPECT_EQ(zdv::LensTypeToAccessoryKind(29), 4);
  EXPECT_EQ(zdv::LensTypeToAccessoryKind(13), 0);
}

// The inverse returns the angle for every table lens, within half its fov.
TEST(LensTables, SolveInvertsEvaluateInsideHalfFov) {
  for (int type = 1; type <= 42; ++type) {
    const double half = zdv::GetLensFovDegree(type) * 0.5;
    // Types without a row have fov 0 and leave no interval to sample.
    if (half == 0.0) continue;
    // Gives seven angles per lens; for type 3, with half = 85, they run from 1 to about 73.9 in
    // steps of about 12.14.
    for (double t = 1.0; t < half; t += half / 7.0) {
      const float value = static_cast<float>(zdv::EvaluateLensPolynomial(t, type));
      const double back = zdv::SolveLensPolynomial(value, type);
      // float rounding of the value limits the accuracy
      const double slope = std::fabs(zdv::EvaluateLensPolynomial(t + 1e-3, type) - value) / 1e-3;
      // An error in the value becomes an angle error divided by the slope, so flat stretches of
      // the curve get more room. The lower bound on the slope prevents a division by zero.
      const double tol = 1e-3 + 2.0 * std::fabs(value) * 1.2e-7 / std::max(slope, 1e-9);
      EXPECT_NEAR(back, t, tol) << "type " << type;
    }
  }
}

TEST(LensTables, SolveOutsideRangeIsMinusOne) {
  // 105 is half of type 13's 210 degrees, so a value 5% above this one lies past the end of the
  // range.
  const double top = zdv::EvaluateLensPolynomial(105.0, 13);
  EXPECT_EQ(zdv::SolveLensPolynomial(static_cast<float>(top * 1.05), 13), -1.0);
  // Type 3 has a zero constant term and positive values across its range, so -0.5 has no angle
  // there.
  EXPECT_EQ(zdv::SolveLensPolynomial(-0.5f, 3), -1.0);
}
