// The two-lens seam weight on the CPU: the curve's fixed points, the band
// around 90 degrees, the lower half's two rules and the narrowing.
#include <gtest/gtest.h>

#include <cmath>

#include "RenderObject/Fisheye/DoubleFisheyeSeam.h"

namespace zetrender {
namespace {

const float kPi = 3.14159265f;

// The point `theta` degrees from -z in the plane x = 0, above (y > 0) or
// below the equator.
glm::vec3 FromFirstAxis(float thetaDegrees, bool upper) {
  const float t = thetaDegrees * kPi / 180.0f;
  return glm::vec3(0.0f, (upper ? 1.0f : -1.0f) * std::sin(t), -std::cos(t));
}

TEST(DoubleFisheyeSeamTest, CurveValues) {
  const struct {
    float x, expected;
  } cases[] = {{0.0f, 0.0f}, {0.25f, 0.0136f}, {0.5f, 0.5f}, {0.75f, 0.9864f}, {1.0f, 1.0f}, {-0.1f, 0.0f}, {1.1f, 1.0f}};
  for (const auto& c : cases) EXPECT_NEAR(SeamCurve(c.x), c.expected, 5e-5) << c.x;
}

TEST(DoubleFisheyeSeamTest, UpperHalfBandOfTenDegrees) {
  const struct {
    float theta, expected;
  } cases[] = {{60.0f, 1.0f}, {85.0f, 1.0f}, {87.5f, 0.9864f}, {90.0f, 0.5f}, {92.5f, 0.0136f}, {95.0f, 0.0f}, {150.0f, 0.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(SeamWeight(c.theta, 10.0f), c.expected, 5e-4) << c.theta;
    EXPECT_NEAR(DoubleFisheyeLensWeight(FromFirstAxis(c.theta, true), 10.0f, false), c.expected, 5e-4) << c.theta;
  }
}

TEST(DoubleFisheyeSeamTest, LowerHalfRules) {
  // just past the seam next to a pole: above it the angle from -z over the
  // full band; below it, with narrowing, the same angle over the 5-degree
  // band; without, the angle around the vertical axis (180: second lens).
  // y = 0 exactly counts as below.
  const struct {
    glm::vec3 p;
    bool narrowing;
    float expected;
  } cases[] = {{{0.0f, 1.0f, 0.02f}, false, 0.12918f}, {{0.0f, 1.0f, 0.02f}, true, 0.12918f},
               {{0.0f, -1.0f, 0.02f}, true, 0.02063f}, {{0.0f, -1.0f, 0.02f}, false, 0.0f},
               {{0.0f, 0.0f, 1.0f}, false, 0.0f},      {{0.0f, -1.0f, -0.02f}, false, 1.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(DoubleFisheyeLensWeight(c.p, 10.0f, c.narrowing), c.expected, 2e-5) << c.p.y << " " << c.narrowing;
  }

  // widths: full at the equator, 0.9375 B at y = -0.5 (unit length),
  // 5 degrees at the pole, and never below 5
  EXPECT_FLOAT_EQ(NarrowedSeamWidth(glm::vec3(1, 0, 0), 20.0f), 20.0f);
  EXPECT_NEAR(NarrowedSeamWidth(glm::vec3(std::sqrt(0.75f), -0.5f, 0), 20.0f), 18.75f, 1e-4);
  EXPECT_FLOAT_EQ(NarrowedSeamWidth(glm::vec3(0, -1, 0), 20.0f), 5.0f);
  EXPECT_FLOAT_EQ(NarrowedSeamWidth(glm::vec3(std::sqrt(0.75f), -0.5f, 0), 5.2f), 5.0f);
}

}  // namespace
}  // namespace zetrender
