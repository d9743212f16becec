#pragma once

// Minimum-cost one-to-one assignment between the rows and the columns of a
// rectangular cost matrix (Kuhn-Munkres). +infinity marks a forbidden pair;
// NaN must not occur.

#include <vector>

#include <Eigen/Core>

namespace bva {

class HungarianSolver {
 public:
  // Overwrites `m`, same shape, with 0 at every assigned cell and -1
  // elsewhere: min(rows, columns) cells are 0, at most one a row and column.
  void solve(Eigen::MatrixXd& m);

 private:
  void prepare(const Eigen::MatrixXd& m);
  void starZeros();
  bool coverStarredColumns();  // true when every column holds a star
  bool primeZeros();           // true: a prime without a star in its row (path start)
  void augmentPath();
  void adjustByMinimum();
  int starInRow(int row) const;
  int starInColumn(int column) const;
  int primeInRow(int row) const;

  int n_ = 0;
  Eigen::MatrixXd work_;
  Eigen::MatrixXi mask_;  // 0 plain, 1 starred, 2 primed
  std::vector<bool> rowCovered_;
  std::vector<bool> columnCovered_;
  int pathRow_ = 0;
  int pathColumn_ = 0;
};

}  // namespace bva
