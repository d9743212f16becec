// The direction solve on synthetic bearing pairs, and its cost terms.

#include "autodirection/auto_direction_detect.h"
#include "autodirection/direction_functors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <ceres/jet.h>
#include <Eigen/Geometry>
#include <Eigen/SVD>

namespace {

using Eigen::Vector3d;
using kor::AutoDirectionDetect;

constexpr double kDeg = 3.14159265358979323846 / 180;

double AngleBetween(const Vector3d& a, const Vector3d& b) {
  return std::atan2(a.cross(b).norm(), a.dot(b));
}

struct Pairs {
  std::vector<Vector3d> f1, f2;
};

// Static points 3 to 10 units away all round, seen from the origin and from
// `step` (no rotation).
Pairs MakePairs(const Vector3d& step, unsigned seed, int count = 200) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform(0, 1);
  Pairs p;
  for (int i = 0; i < count; ++i) {
    const Vector3d point = Vector3d(normal(random), normal(random), normal(random)).normalized() * (3 + 7 * uniform(random));
    const Vector3d f1 = point.normalized(), f2 = (point - step).normalized();
    p.f1.push_back(f1);
    p.f2.push_back(f2);
  }
  return p;
}

// t is perpendicular to every f1 x f2: the smallest right singular vector
// of the stacked cross products, signed so that most points lie ahead of
// the first camera.
Vector3d LinearEstimate(const Pairs& p) {
  Eigen::MatrixXd c(static_cast<Eigen::Index>(p.f1.size()), 3);
  for (size_t i = 0; i < p.f1.size(); ++i) c.row(static_cast<Eigen::Index>(i)) = p.f1[i].cross(p.f2[i]).transpose();
  Vector3d t = Eigen::JacobiSVD<Eigen::MatrixXd>(c, Eigen::ComputeFullV).matrixV().col(2);
  int ahead = 0;
  for (size_t i = 0; i < p.f1.size(); ++i) {
    // Depth along f1 of the intersection: (t x f2) . (f1 x f2) / |f1 x f2|^2.
    const Vector3d n = p.f1[i].cross(p.f2[i]);
    ahead += t.cross(p.f2[i]).dot(n) > 0 ? 1 : -1;
  }
  return ahead >= 0 ? t : Vector3d(-t);
}

TEST(DirectionSolve, FindsTheTravelDirectionOfCleanPairs) {
  // Forward along +x among others: static points slide away from the
  // direction of travel, and the mean displacement starts the solve close.
  const Vector3d directions[] = {{1, 0, 0}, Vector3d(1, 1, 0).normalized(), Vector3d(-0.3, 0.5, 0.8).normalized(),
                                 {0, 0, -1}};
  unsigned seed = 1;
  for (const Vector3d& t : directions) {
    SCOPED_TRACE(t.transpose());
    const Pairs clean = MakePairs(0.3 * t, seed++);
    const Vector3d linear = LinearEstimate(clean);
    ASSERT_LT(AngleBetween(linear, t), 1e-6);
    const Vector3d solved = AutoDirectionDetect::SolveDirection(clean.f1, clean.f2, Vector3d::Zero());
    EXPECT_NEAR(solved.norm(), 1.0, 1e-12);
    EXPECT_LT(AngleBetween(solved, linear), 0.5 * kDeg) << solved.transpose();
  }
}

TEST(DirectionSolve, FivePercentGrossOutliersDoNotSteer) {
  // Two views a unit step apart, or closer; one track in twenty matched to a
  // point elsewhere: its second bearing lies 5 to 60 degrees from the first,
  // any way round.
  const Vector3d directions[] = {{1, 0, 0}, Vector3d(1, 1, 0).normalized(), Vector3d(-0.3, 0.5, 0.8).normalized()};
  unsigned seed = 21;
  for (const Vector3d& t : directions) {
    for (double step : {1.0, 0.5, 0.3, 0.15}) {
      Pairs p = MakePairs(step * t, seed, 400);
      std::mt19937 random(seed++);
      std::normal_distribution<double> normal;
      std::uniform_real_distribution<double> size(5, 60);
      for (size_t i = 0; i < p.f2.size(); i += 20) {
        const Vector3d axis = Vector3d(normal(random), normal(random), normal(random)).normalized();
        p.f2[i] = Eigen::AngleAxisd(size(random) * kDeg, axis) * p.f1[i];
      }
      const Vector3d solved = AutoDirectionDetect::SolveDirection(p.f1, p.f2, Vector3d::Zero());
      // Least squares over every pair is pulled degrees off by them.
      EXPECT_GT(AngleBetween(LinearEstimate(p), t), 2 * kDeg) << "step " << step;
      EXPECT_LT(AngleBetween(solved, t), 1 * kDeg) << t.transpose() << " step " << step << ": "
                                                   << AngleBetween(solved, t) / kDeg << " degrees";
    }
  }
}

TEST(DirectionSolve, TracksThatDriftByTenthsOfADegreeDoNotSteer) {
  // A frame step of a travelling camera: bearings move by about half a
  // degree; a third of the tracks drift by 0.3 to 1.5 degrees, each its own
  // way.
  const Vector3d t = Vector3d(1, 1, 0).normalized();
  const Pairs all = MakePairs(0.08 * t, 7, 400);
  std::mt19937 random(11);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> size(0.3, 1.5);
  Pairs kept;
  for (size_t i = 0; i < all.f1.size(); ++i) {
    Vector3d f2 = all.f2[i];
    if (i % 3 == 0) {
      const Vector3d axis = Vector3d(normal(random), normal(random), normal(random)).normalized();
      f2 = Eigen::AngleAxisd(size(random) * kDeg, axis) * f2;
    }
    if (all.f1[i].dot(f2) < std::cos(0.5 * kDeg)) {
      kept.f1.push_back(all.f1[i]);
      kept.f2.push_back(f2);
    }
  }
  ASSERT_GT(kept.f1.size(), 60u);
  const Vector3d solved = AutoDirectionDetect::SolveDirection(kept.f1, kept.f2, Vector3d::Zero());
  // One wide cut alone ends about 7 degrees off.
  EXPECT_LT(AngleBetween(solved, t), 5 * kDeg) << AngleBetween(solved, t) / kDeg << " degrees";
}

TEST(DirectionSolve, APriorDrawsTheResultTowardsIt) {
  const Vector3d t(1, 0, 0);
  const Vector3d prior = Eigen::AngleAxisd(10 * kDeg, Vector3d::UnitZ()) * t;
  const Pairs p = MakePairs(0.3 * t, 11, 60);
  const Vector3d free = AutoDirectionDetect::SolveDirection(p.f1, p.f2, Vector3d::Zero());
  const Vector3d drawn = AutoDirectionDetect::SolveDirection(p.f1, p.f2, 3.0 * prior);
  EXPECT_LT(AngleBetween(drawn, prior), AngleBetween(free, prior) - 0.5 * kDeg);
}

TEST(DirectionSolve, NoDisplacementStartsAndStaysAtPlusZ) {
  // f1 = f2 everywhere: zero mean displacement and zero cost; the solve
  // ends where it starts, theta = phi = 0.
  Pairs p = MakePairs(Vector3d::Zero(), 5, 10);
  EXPECT_EQ(AutoDirectionDetect::SolveDirection(p.f1, p.f2, Vector3d::Zero()), Vector3d(0, 0, 1));
}

// (theta, phi) of a unit direction.
void AnglesOf(const Vector3d& t, double* angles) {
  angles[0] = std::atan2(std::hypot(t.x(), t.y()), t.z());
  angles[1] = std::atan2(t.y(), t.x());
}

TEST(DirectionFunctors, ResidualsOfAPair) {
  // A point at (2, 1, 0.5) seen from the origin and from (0.3, 0, 0).
  const Vector3d point(2, 1, 0.5), step(0.3, 0, 0);
  const Vector3d f1 = point.normalized(), f2 = (point - step).normalized();
  const kor::ceres::TransportationFunctor pair(&f1, &f2);
  double angles[2], r[2];
  struct Case {
    Vector3d t;
    double r0, r1;  // -1: near zero
  } cases[] = {
      {step.normalized(), -1, -1},               // the true direction explains the pair
      {-step.normalized(), 0, 1 - f1.dot(f2)},   // behind both cameras: the fallbacks
  };
  for (const Case& c : cases) {
    AnglesOf(c.t, angles);
    ASSERT_TRUE(pair(angles, r));
    if (c.r0 < 0) {
      EXPECT_NEAR(r[0], 0, 1e-12);
      EXPECT_NEAR(r[1], 0, 1e-12);
    } else {
      EXPECT_EQ(r[0], c.r0);
      EXPECT_DOUBLE_EQ(r[1], c.r1);
    }
  }
  // t along f1 + f2: the rays meet ahead of the previous camera but behind
  // the current one (u1 > 0, u2 < 0): no first residual.
  AnglesOf((f1 + f2).normalized(), angles);
  ASSERT_TRUE(pair(angles, r));
  EXPECT_EQ(r[0], 0);
  EXPECT_GT(r[1], 1e-6);
  EXPECT_NE(r[1], 1 - f1.dot(f2));

  const kor::ceres::ProcessFunctor prior(Vector3d(0, 2, 0), 0.5);
  AnglesOf(Vector3d(1, 1, 0).normalized(), angles);
  ASSERT_TRUE(prior(angles, r));
  EXPECT_NEAR(r[0], 0.5 * (1 - std::sqrt(0.5)), 1e-12);
}

TEST(DirectionFunctors, DualNumbersCarryTheValuesAndTheirDerivatives) {
  using Jet = ceres::Jet<double, 2>;
  const Vector3d point(-1, 2, 3), step(0.2, 0.1, -0.1);
  const Vector3d f1 = point.normalized(), f2 = (point - step).normalized();
  const kor::ceres::TransportationFunctor pair(&f1, &f2);
  const kor::ceres::ProcessFunctor prior(Vector3d(0.3, 0.4, 0.5), 0.02);
  const double at[2] = {1.1, 0.4};
  const Jet jets[2] = {Jet(at[0], 0), Jet(at[1], 1)};
  Jet r_jet[2], p_jet[1];
  double r[2], p[1];
  ASSERT_TRUE(pair(jets, r_jet));
  ASSERT_TRUE(pair(at, r));
  ASSERT_TRUE(prior(jets, p_jet));
  ASSERT_TRUE(prior(at, p));
  EXPECT_NEAR(r_jet[0].a, r[0], 1e-15);
  EXPECT_NEAR(r_jet[1].a, r[1], 1e-15);
  EXPECT_NEAR(p_jet[0].a, p[0], 1e-15);
  // Central differences of the plain functors.
  for (int k = 0; k < 2; ++k) {
    double hi[2] = {at[0], at[1]}, lo[2] = {at[0], at[1]}, rh[2], rl[2], ph[1], pl[1];
    const double h = 1e-6;
    hi[k] += h;
    lo[k] -= h;
    pair(hi, rh);
    pair(lo, rl);
    prior(hi, ph);
    prior(lo, pl);
    EXPECT_NEAR(r_jet[0].v[k], (rh[0] - rl[0]) / (2 * h), 1e-6);
    EXPECT_NEAR(r_jet[1].v[k], (rh[1] - rl[1]) / (2 * h), 1e-6);
    EXPECT_NEAR(p_jet[0].v[k], (ph[0] - pl[0]) / (2 * h), 1e-6);
  }
}

}  // namespace
