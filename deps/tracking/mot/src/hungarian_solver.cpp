/*
 * Solves the assignment on a square working copy of the costs. prepare pads and reduces it,
 * starZeros makes a first set of independent zeros, and solve then adds one star a round:
 * primeZeros looks for a zero to extend from, adjustByMinimum creates new zeros when none is left,
 * and augmentPath flips the path found. The mask, the covers and the path start are shared between
 * these steps, so their order matters.
 */
#include "mot/hungarian_solver.h"

#include <cmath>
#include <limits>
#include <utility>

namespace bva {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Subtracts the line's minimum when it is above 0; the search stops at the
// first running minimum of 0 or less.
template <typename Line>
void reduce(Line line) {
  double least = line(0);
  for (Eigen::Index i = 1; i < line.size() && least > 0; ++i) least = std::min(least, line(i));
  if (least > 0) line.array() -= least;
}

}  // namespace

void HungarianSolver::prepare(const Eigen::MatrixXd& m) {
  const Eigen::Index rows = m.rows(), columns = m.cols();
  n_ = static_cast<int>(std::max(rows, columns));
  if (rows == columns) {
    work_ = m;
  } else {
    // An added row or column costs the same in every cell, so it does not sway the choice among
    // the real pairs.
    work_.setConstant(n_, n_, m.maxCoeff());
    work_.topLeftCorner(rows, columns) = m;
  }
  mask_.setZero(n_, n_);
  rowCovered_.assign(n_, false);
  columnCovered_.assign(n_, false);

  // Forbidden pairs cost one more than the dearest allowed one.
  bool anyFinite = false;
  double largest = 0;
  for (Eigen::Index i = 0; i < work_.size(); ++i) {
    const double v = work_.data()[i];
    if (v == kInf) continue;
    largest = anyFinite ? std::max(largest, v) : v;
    anyFinite = true;
  }
  for (Eigen::Index i = 0; i < work_.size(); ++i) {
    // The search needs finite numbers. A forbidden cell can still be assigned, so the caller must
    // check the cost behind each 0 of the result.
    if (work_.data()[i] == kInf) work_.data()[i] = anyFinite ? largest + 1 : 0;
  }

  auto reduceColumns = [&] {
    for (int c = 0; c < n_; ++c) reduce(work_.col(c));
  };
  auto reduceRows = [&] {
    for (int r = 0; r < n_; ++r) reduce(work_.row(r));
  };
  // With more rows than columns the added columns are constant; reducing columns first turns a
  // positive constant into zeros, which leaves the row pass nothing to subtract. The other branch
  // mirrors this.
  if (rows >= columns) {
    reduceColumns();
    reduceRows();
  } else {
    reduceRows();
    reduceColumns();
  }
}

int HungarianSolver::starInRow(int row) const {
  for (int c = 0; c < n_; ++c) {
    if (mask_(row, c) == 1) return c;
  }
  return -1;
}

int HungarianSolver::starInColumn(int column) const {
  for (int r = 0; r < n_; ++r) {
    if (mask_(r, column) == 1) return r;
  }
  return -1;
}

int HungarianSolver::primeInRow(int row) const {
  for (int c = 0; c < n_; ++c) {
    if (mask_(row, c) == 2) return c;
  }
  return -1;
}

void HungarianSolver::starZeros() {
  std::vector<bool> starredColumn(n_, false);
  for (int r = 0; r < n_; ++r) {
    for (int c = 0; c < n_; ++c) {
      if (work_(r, c) == 0 && !starredColumn[c]) {
        mask_(r, c) = 1;
        starredColumn[c] = true;
        break;
      }
    }
  }
}

// No two stars share a row or column, so n_ covered columns mean a complete assignment.
bool HungarianSolver::coverStarredColumns() {
  int covered = 0;
  for (int c = 0; c < n_; ++c) {
    columnCovered_[c] = starInColumn(c) >= 0;
    covered += columnCovered_[c];
  }
  return covered >= n_;
}

// Each turn covers one more row, so the loop ends. On false the primes and covers stay, and the
// search resumes from them after the adjustment.
bool HungarianSolver::primeZeros() {
  for (;;) {
    int row = -1, column = -1;
    for (int r = 0; r < n_ && row < 0; ++r) {
      if (rowCovered_[r]) continue;
      for (int c = 0; c < n_; ++c) {
        if (!columnCovered_[c] && work_(r, c) == 0) {
          row = r;
          column = c;
          break;
        }
      }
    }
    if (row < 0) return false;
    mask_(row, column) = 2;
    pathRow_ = row;
    pathColumn_ = column;
    const int star = starInRow(row);
    if (star < 0) return true;
    rowCovered_[row] = true;
    columnCovered_[star] = false;
  }
}

// Alternates primes and stars until a column has no star, then swaps their roles for one star
// more: prime (0,0), star (1,0), prime (1,1) leaves stars at (0,0) and (1,1). The prime in a
// star's row exists, because that star's column was uncovered by priming there.
void HungarianSolver::augmentPath() {
  std::vector<std::pair<int, int>> path = {{pathRow_, pathColumn_}};
  for (;;) {
    const int starRow = starInColumn(path.back().second);
    if (starRow < 0) break;
    path.emplace_back(starRow, path.back().second);
    path.emplace_back(starRow, primeInRow(starRow));
  }
  for (const auto& [r, c] : path) mask_(r, c) = mask_(r, c) == 1 ? 0 : 1;
  for (int r = 0; r < n_; ++r) {
    for (int c = 0; c < n_; ++c) {
      if (mask_(r, c) == 2) mask_(r, c) = 0;
    }
  }
  rowCovered_.assign(n_, false);
  columnCovered_.assign(n_, false);
}

void HungarianSolver::adjustByMinimum() {
  double h = std::numeric_limits<double>::max();
  for (int r = 0; r < n_; ++r) {
    if (rowCovered_[r]) continue;
    for (int c = 0; c < n_; ++c) {
      if (!columnCovered_[c] && work_(r, c) != 0) h = std::min(h, work_(r, c));
    }
  }
  for (int r = 0; r < n_; ++r) {
    for (int c = 0; c < n_; ++c) {
      // Uncovered cells lose h, doubly covered ones gain h, and the others get both and keep their
      // value, so starred and primed zeros survive while the smallest uncovered cell becomes 0.
      if (rowCovered_[r]) work_(r, c) += h;
      if (!columnCovered_[c]) work_(r, c) -= h;
    }
  }
}

void HungarianSolver::solve(Eigen::MatrixXd& m) {
  if (m.size() == 0) return;
  prepare(m);
  starZeros();
  while (!coverStarredColumns()) {
    while (!primeZeros()) adjustByMinimum();
    augmentPath();
  }
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    // Stars in the padding are dropped: a 3 x 2 input leaves one row all -1.
    for (Eigen::Index c = 0; c < m.cols(); ++c) m(r, c) = mask_(r, c) == 1 ? 0 : -1;
  }
}

}  // namespace bva
