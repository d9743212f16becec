// The lens parameter fit on pairs from a known rig.

#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/CalculateParams.h"

#include <gtest/gtest.h>

#include <ceres/jet.h>

#include "Source/lens/LensTables.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/private/LensRay.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/reference_fit.h"
#include "ZidaDuzuvuvaViv/Stitcher/MarkerStitcher/test/rig_pairs.h"

namespace {

using rigpairs::Rig;

// A fit result unpacked for comparison: the status from getOffset (1 accepted, -1 refused) and one
// entry per lens in each vector.
struct Fitted {
  int status;
  std::vector<float> cx, cy, r, rx, ry, rz;
};

Fitted read(const kor::OffsetParams& p, int status) {
  Fitted f{status, {}, {}, {}, {}, {}, {}};
  p.getLensCircles(f.cx, f.cy, f.r);
  p.getRotations(f.rx, f.ry, f.rz);
  return f;
}

enum class Solver { kCeres, kGaussNewton };

// Runs one solver on a new CalculateParams, so nothing carries over between calls. The mask
// reaches the Ceres path only; with kGaussNewton it is ignored. The offset is read back whatever
// the status, which lets the tests look at refused fits too.
Fitted fit(const kor::OffsetParams& start, const std::vector<std::vector<cv::Point2f>>& pairs, Solver solver,
           int mask = 0) {
  kor::CalculateParams fit;
  fit.setOffset(start);
  fit.setPoints(pairs);
  if (solver == Solver::kCeres) {
    fit.setFixedParameterMask(mask);
    fit.optimize();
  } else {
    fit.optimizeGaussNewton();
  }
  kor::OffsetParams out;
  const int status = fit.getOffset(out);
  return read(out, status);
}

// 3 px and 1 degree off the truth in every parameter.
Rig startNear(const Rig& truth) {
  // Lens 0's rotation stays at the truth. The fit holds it fixed, as expectLens0RotationKept
  // checks, so an error put there could not be taken out and the comparison with the truth would
  // fail.
  Rig start = truth;
  start.cx[0] += 3; start.cy[0] -= 3; start.radius[0] += 3;
  start.cx[1] -= 3; start.cy[1] += 3; start.radius[1] -= 3;
  start.rx[1] += 1; start.ry[1] -= 1; start.rz[1] += 1;
  return start;
}

// EXPECT_NEAR accepts a difference equal to its bound, so a tolerance of 0 asks for exact
// equality. The mask and refusal tests use that to show that values were not touched.
void expectClose(const Fitted& f, const Rig& want, double px, double degrees, const std::string& what) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(f.cx[i], want.cx[i], px) << what << " lens " << i;
    EXPECT_NEAR(f.cy[i], want.cy[i], px) << what << " lens " << i;
    EXPECT_NEAR(f.r[i], want.radius[i], px) << what << " lens " << i;
    EXPECT_NEAR(f.rx[i], want.rx[i], degrees) << what << " lens " << i;
    EXPECT_NEAR(f.ry[i], want.ry[i], degrees) << what << " lens " << i;
    EXPECT_NEAR(f.rz[i], want.rz[i], degrees) << what << " lens " << i;
  }
}

// Compared exactly: the angles of lens 0 must come back as they went in, not merely close.
void expectLens0RotationKept(const Fitted& f, const Rig& start) {
  EXPECT_EQ(f.rx[0], start.rx[0]);
  EXPECT_EQ(f.ry[0], start.ry[0]);
  EXPECT_EQ(f.rz[0], start.rz[0]);
}

TEST(LensFit, NoiselessPairsGiveTheTruth) {
  // Type 23 is fitted by Gauss-Newton only: near its narrower field of view
  // the starting circles put seam points beyond the lens's edge (theta 0),
  // which only Gauss-Newton's reweighting discounts.
  const std::pair<int, std::vector<Solver>> cases[] = {{13, {Solver::kCeres, Solver::kGaussNewton}},
                                                        {23, {Solver::kGaussNewton}}};
  for (const auto& [type, solvers] : cases) {
    const Rig truth = rigpairs::fromGenerator(type, 17);
    const Rig start = startNear(truth);
    const auto pairs = rigpairs::seamPairs(truth, 200, 12, 0, 3);
    for (Solver solver : solvers) {
      // Without noise the true rig explains every pair, so the fit has to come back from 3 px and
      // 1 degree off to within 0.01 px and 0.001 degrees.
      const Fitted f = fit(start.offset(), pairs, solver);
      const std::string what = "type " + std::to_string(type) + (solver == Solver::kCeres ? " ceres" : " gauss-newton");
      EXPECT_EQ(f.status, 1) << what;
      expectLens0RotationKept(f, start);
      expectClose(f, truth, 0.01, 0.001, what);
    }
  }
}

TEST(LensFit, NoisyPairsAgreeWithAnIndependentModel) {
  const Rig truth = rigpairs::fromGenerator(13, 29);
  const Rig start = startNear(truth);
  const auto pairs = rigpairs::seamPairs(truth, 300, 12, 0.3, 1);
  // Noise moves the best fit away from the truth, so the truth alone allows only a loose check.
  // The reference model solves the same noisy pairs from the same start and gives the tight one.
  const Rig reference = referencefit::solve(start, pairs);
  const Fitted ceres = fit(start.offset(), pairs, Solver::kCeres);
  const Fitted gaussNewton = fit(start.offset(), pairs, Solver::kGaussNewton);
  EXPECT_EQ(ceres.status, 1);
  EXPECT_EQ(gaussNewton.status, 1);
  expectClose(ceres, truth, 1.0, 0.1, "ceres vs truth");
  expectClose(gaussNewton, truth, 1.0, 0.1, "gauss-newton vs truth");
  expectClose(ceres, reference, 0.01, 0.002, "ceres vs reference");
  // Gauss-Newton gets wider bounds than Ceres because it weights pairs by their residual (see
  // GaussNewtonWeights), so its best fit need not be quite the same.
  expectClose(gaussNewton, reference, 0.1, 0.01, "gauss-newton vs reference");
}

TEST(LensFit, FullMaskChangesNothing) {
  const Rig truth = rigpairs::fromGenerator(13, 17);
  const Rig start = startNear(truth);
  const Fitted f = fit(start.offset(), rigpairs::seamPairs(truth, 50, 12, 0, 3), Solver::kCeres, 0x75);
  // A fit with nothing left to move still counts as accepted, and it returns the start exactly.
  EXPECT_EQ(f.status, 1);
  expectClose(f, start, 0, 0, "mask 0x75");
}

TEST(LensFit, PartialMaskHoldsItsBlocks) {
  const Rig truth = rigpairs::fromGenerator(13, 17);
  Rig start = truth;
  start.cx[1] += 2;  // only lens 1's centre is free to move back
  // The start differs from the truth in one coordinate of the free block, so the held blocks
  // already have their true values. The 0.01 px below is room for the centre to move back; the
  // rotations, held for both lenses, get a tolerance of 0.
  const Fitted f = fit(start.offset(), rigpairs::seamPairs(truth, 100, 12, 0, 3), Solver::kCeres,
                       kor::CalculateParams::kFixCenter0 | kor::CalculateParams::kFixRadius0 |
                           kor::CalculateParams::kFixRadius1 | kor::CalculateParams::kFixRotation1);
  EXPECT_EQ(f.status, 1);
  expectClose(f, truth, 0.01, 0, "lens 1 centre only");
}

TEST(LensFit, RotationLimits) {
  // A start this far from the truth makes the fit move lens 1 by about the
  // offset; Ceres refuses beyond 10 degrees, Gauss-Newton beyond 8.
  struct Case {
    Solver solver;
    float offset;
    int status;
  };
  const Case cases[] = {{Solver::kCeres, 9.5f, 1},
                        {Solver::kCeres, 10.5f, -1},
                        {Solver::kGaussNewton, 7.5f, 1},
                        {Solver::kGaussNewton, 8.5f, -1}};
  const Rig truth = rigpairs::fromGenerator(13, 17);
  const auto pairs = rigpairs::seamPairs(truth, 200, 12, 0, 3);
  for (const Case& c : cases) {
    Rig start = truth;
    // Only the Z angle of lens 1 is moved, so the correction the fit has to make is the offset
    // itself: 9.5 degrees passes the Ceres limit of 10 and 10.5 does not.
    start.rz[1] += c.offset;
    ::testing::internal::CaptureStdout();
    // The fit has to run between the start and the end of the capture, since the refusal message
    // goes to standard output.
    const Fitted f = fit(start.offset(), pairs, c.solver);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string what = std::to_string(c.offset) + (c.solver == Solver::kCeres ? " ceres" : " gauss-newton");
    EXPECT_EQ(f.status, c.status) << what;
    // The fitted rotation is written even when refused.
    EXPECT_NEAR(f.rz[1], truth.rz[1], 0.01) << what;
    const bool printed = out.find("euler bigger than:10\n") != std::string::npos;
    // The message belongs to the Ceres refusal alone: an accepted fit must not print it, and
    // neither must a Gauss-Newton refusal.
    EXPECT_EQ(printed, c.solver == Solver::kCeres && c.status == -1) << what << ": " << out;
  }
}

TEST(LensFit, TooFewPairsRefuseAndKeepTheOffset) {
  const Rig truth = rigpairs::fromGenerator(13, 17);
  const Rig start = startNear(truth);
  // Ten pairs is the smallest accepted count. One fewer in both lists is refused, and so are lists
  // of unequal length, here 10 against 9.
  const auto ten = rigpairs::seamPairs(truth, 10, 12, 0, 3);
  auto nine = ten;
  nine[0].pop_back();
  nine[1].pop_back();
  auto uneven = ten;
  uneven[1].pop_back();
  const std::vector<std::vector<cv::Point2f>> none(2);
  for (Solver solver : {Solver::kCeres, Solver::kGaussNewton}) {
    using Pairs = std::vector<std::vector<cv::Point2f>>;
    // The casts give all three pointers one type; &nine and &uneven point to non-const vectors,
    // and the braced list could not be deduced from mixed types.
    for (const Pairs* pairs : {&none, static_cast<const Pairs*>(&nine), static_cast<const Pairs*>(&uneven)}) {
      const Fitted f = fit(start.offset(), *pairs, solver);
      EXPECT_EQ(f.status, -1);
      expectClose(f, start, 0, 0, "refused");
    }
    EXPECT_EQ(fit(start.offset(), ten, solver).status, 1);
  }
  // One lens only.
  kor::OffsetParams one;
  // Ten pairs are enough for two lenses, so the refusal here comes from the lens count.
  one.setLensCount(1);
  one.setLensTypes({13});
  one.setLensCircles({480}, {480}, {465});
  one.setRotations({0}, {0}, {0});
  EXPECT_EQ(fit(one, ten, Solver::kCeres).status, -1);
}

TEST(LensFit, GaussNewtonWeights) {
  struct Case {
    cv::Vec3f residual;
    float weight;
  };
  // The next float above 0.2, which pins the cut-off: 0.2 itself still has weight 0.25, anything
  // larger has 0.
  const float above = std::nextafter(0.2f, 1.0f);
  // Up to the cut-off the expected weights follow 0.05 over the largest absolute component, capped
  // at 1: 0.1 gives 0.5 and 0.2 gives 0.25. The sign does not matter, and neither does which
  // component it is.
  const Case cases[] = {
      {{0.05f, 0, 0}, 1.0f},        {{0, 0.2f, 0}, 0.25f},       {{0, 0, above}, 0.0f},
      {{-0.3f, 0, 0}, 0.0f},        {{0.3f, 0, 0}, 0.0f},        {{0.01f, -0.1f, 0.02f}, 0.5f},
      {{0, 0, 0}, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(kor::gaussNewtonWeight(c.residual), c.weight) << c.residual;
}

TEST(LensRay, ClosedFormRootMatchesTheLensTablesAndDifferentiates) {
  for (int type : {13, 16, 19, 23, 32}) {
    const double half = ZidaDuzuvuvaViv::GetLensFovDegree(type) / 2;
    for (double angle : {0.5, 20.0, 60.0, 95.0}) {
      // Beyond half the field of view the solver accepts no root and returns 0, so there is no
      // angle to compare.
      if (angle > half) continue;
      const double value = ZidaDuzuvuvaViv::EvaluateLensPolynomial(angle, type);
      EXPECT_NEAR(kor::lensray::solveLensPolynomial(value, type), angle, 1e-6) << type << " " << angle;
      // d theta / d value = 1 / P'(theta), by the dual numbers.
      using Jet = ceres::Jet<double, 1>;
      // Jet(value, 0) sets the derivative slot 0 to 1, so theta.v[0] comes out as d theta / d
      // value.
      const Jet theta = kor::lensray::solveLensPolynomial(Jet(value, 0), type);
      const double h = 1e-4;
      // A central difference of the polynomial, independent of the dual numbers; the slopes of a
      // function and its inverse multiply to 1.
      const double slope = (ZidaDuzuvuvaViv::EvaluateLensPolynomial(angle + h, type) -
                            ZidaDuzuvuvaViv::EvaluateLensPolynomial(angle - h, type)) / (2 * h);
      EXPECT_NEAR(theta.a, angle, 1e-6);
      EXPECT_NEAR(theta.v[0] * slope, 1.0, 1e-5) << type << " " << angle;
    }
    // No root in [0, fov / 2]: the lens axis.
    EXPECT_EQ(kor::lensray::solveLensPolynomial(1e6, type), 0.0) << type;
    EXPECT_EQ(kor::lensray::solveLensPolynomial(-1.0, type), 0.0) << type;
  }
}

}  // namespace
