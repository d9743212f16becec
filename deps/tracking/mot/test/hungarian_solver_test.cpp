// The assignment solver against a brute-force search.

#include "mot/hungarian_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

namespace {

// Checks the solver's total against the least total found by trying every permutation. Each random
// cost matrix is solved in place on a copy. The untouched original is then priced without
// infinities, so that both totals are finite and rest on the same prices. Infinity marks a
// forbidden pair, and the solver overwrites its argument with 0 for an assigned pair and -1 for
// the others.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Forbidden pairs cost one more than the dearest allowed one, as the solver
// prices them.
Eigen::MatrixXd Priced(Eigen::MatrixXd m) {
  // Costs here are never negative, so -1 surviving the loop means that every pair is forbidden;
  // each is then priced 0.
  double largest = -1;
  for (Eigen::Index i = 0; i < m.size(); ++i) {
    if (m.data()[i] != kInf) largest = std::max(largest, m.data()[i]);
  }
  for (Eigen::Index i = 0; i < m.size(); ++i) {
    if (m.data()[i] == kInf) m.data()[i] = largest < 0 ? 0 : largest + 1;
  }
  return m;
}

// The least total over every way of giving each line of the shorter side
// its own line of the longer side.
double BruteForceMinimum(const Eigen::MatrixXd& m) {
  const bool wide = m.cols() >= m.rows();
  const Eigen::MatrixXd c = wide ? m : Eigen::MatrixXd(m.transpose());
  std::vector<int> columns(c.cols());
  std::iota(columns.begin(), columns.end(), 0);
  double best = kInf;
  // next_permutation visits every order only from a sorted start, which iota gives. For a 2 x 3
  // matrix the third entry goes unused; at 7 columns there are 5040 orders.
  do {
    double total = 0;
    for (Eigen::Index r = 0; r < c.rows(); ++r) total += c(r, columns[r]);
    best = std::min(best, total);
  } while (std::next_permutation(columns.begin(), columns.end()));
  return best;
}

double AssignedTotal(const Eigen::MatrixXd& cost, const Eigen::MatrixXd& assignment) {
  double total = 0;
  int zeros = 0;
  for (Eigen::Index r = 0; r < cost.rows(); ++r) {
    for (Eigen::Index c = 0; c < cost.cols(); ++c) {
      if (assignment(r, c) == 0) {
        total += cost(r, c);
        ++zeros;
      } else {
        EXPECT_EQ(-1, assignment(r, c));
      }
    }
  }
  // With at most one zero in each line, this count means the shorter side is fully assigned,
  // through forbidden pairs if need be.
  EXPECT_EQ(std::min(cost.rows(), cost.cols()), zeros);
  for (Eigen::Index r = 0; r < cost.rows(); ++r) EXPECT_LE((assignment.row(r).array() == 0).count(), 1);
  for (Eigen::Index c = 0; c < cost.cols(); ++c) EXPECT_LE((assignment.col(c).array() == 0).count(), 1);
  return total;
}

TEST(HungarianSolver, ReachesTheBruteForceMinimum) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> size(1, 7);
  std::uniform_real_distribution<double> value(0, 2);
  // Costs in steps of 0.5 give several equally good assignments, so the test compares totals and
  // not matrices.
  std::uniform_int_distribution<int> coarse(0, 4);  // ties
  bva::HungarianSolver solver;
  for (int round = 0; round < 300; ++round) {
    Eigen::MatrixXd cost(size(random), size(random));
    for (Eigen::Index i = 0; i < cost.size(); ++i) {
      cost.data()[i] = round % 3 == 0 ? coarse(random) * 0.5 : value(random);
      if (round % 4 == 1 && value(random) < 0.3) cost.data()[i] = kInf;
    }
    Eigen::MatrixXd assignment = cost;
    solver.solve(assignment);
    ASSERT_EQ(cost.rows(), assignment.rows());
    ASSERT_EQ(cost.cols(), assignment.cols());
    const Eigen::MatrixXd priced = Priced(cost);
    EXPECT_NEAR(BruteForceMinimum(priced), AssignedTotal(priced, assignment), 1e-9) << cost;
  }
}

TEST(HungarianSolver, SmallCases) {
  bva::HungarianSolver solver;
  Eigen::MatrixXd one(1, 1);
  one << 3.5;
  solver.solve(one);
  EXPECT_EQ(0, one(0, 0));

  Eigen::MatrixXd wide(2, 3);
  wide << 1, 2, 3, 2, 4, 6;
  solver.solve(wide);
  Eigen::MatrixXd want(2, 3);
  want << -1, 0, -1, 0, -1, -1;  // 2 + 2 beats 1 + 4
  EXPECT_EQ(want, wide);

  // Even with nothing allowed, both columns get a row: a zero alone does not show that the pair
  // was allowed.
  Eigen::MatrixXd forbidden = Eigen::MatrixXd::Constant(3, 2, kInf);
  solver.solve(forbidden);
  EXPECT_EQ(2, (forbidden.array() == 0).count());
}

}  // namespace
