#pragma once

// Screened Poisson reconstruction by DCT: rebuilds an image from a target
// image P0 and a target gradient field, minimising
//   lambda * |u - P0|^2 + |grad u - G|^2
// with lambda = 1e-4, so the gradients dominate and P0 fixes the low
// frequencies.
//
//   zuv::MLP solver;
//   cv::Mat u;
//   solver.solve({p0, gx1, gy1, gx2, gy2}, u);   // 0, or -1 on bad planes
//
// The five planes are CV_32FC1 of one size H x W:
//   P0  target image
//   P1  x gradient at (y, x)            P2  y gradient at (y, x)
//   P3  x gradient stored at (y, x + 1) P4  y gradient stored at (y + 1, x)
// The two estimates of each gradient are averaged; indices wrap around.
// Both sides must be even (or 1): cv::dct raises its error otherwise.

#include <vector>

#include <opencv2/core.hpp>

namespace zuv {

class MLP {
 public:
  MLP();
  ~MLP();

  // 0 on success. -1, with the output untouched, when there are not exactly
  // five planes or a plane is not CV_32FC1 of P0's size.
  int solve(const std::vector<cv::Mat>& planes, cv::Mat& output);

  // Fills `denominator` (CV_32F, height x width) with the eigenvalues of the
  // screened Laplacian in the DCT basis. A matrix that is already
  // height x width is left as it is. Nothing of the object changes.
  void prepareDenominator(int width, int height, cv::Mat& denominator) const;

  // out(y, x) = in((y - dy) mod H, (x - dx) mod W).
  static void circShift(const cv::Mat& in, cv::Mat& out, int dx, int dy);

  float lambda() const { return m_lambda; }
  // The denominator of the last solve's size (empty before the first).
  const cv::Mat& denominator() const { return m_denominator; }

 private:
  void buildRhs(const std::vector<cv::Mat>& planes);
  void buildDenominator(int width, int height, cv::Mat& denominator) const;
  void divergence();

  float m_lambda;
  float m_eps;
  cv::Mat m_gradX;
  cv::Mat m_gradY;
  cv::Mat m_div;
  cv::Mat m_rhs;
  cv::Mat m_denominator;
  cv::Mat m_spectrum;
};

// The name the HDR code knows the solver by.
using PoissonSolver = MLP;

}  // namespace zuv
