/*
 * Checks a solver that rebuilds an image from a base plane and four gradient planes, where a small
 * lambda ties the result to the base. The planes come in a fixed order: base, x and y forward
 * differences, then the same differences moved one pixel right and down. Results are compared with
 * a sparse direct solve, with a scene and its own gradients, and with closed-form cosine and
 * Fourier spectra. The last tests cover refused input, reuse of the denominator and the shift
 * helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <Eigen/SparseCholesky>
#include <opencv2/imgproc.hpp>

#include "fusion/MLP.h"
#include "generator/scene.h"
#include "test_util.h"

namespace {

using fusion_test::maxAbsDiff;

cv::Mat randomPlane(cv::RNG& rng, int rows, int cols, float lo, float hi) {
  cv::Mat m(rows, cols, CV_32F);
  rng.fill(m, cv::RNG::UNIFORM, lo, hi);
  return m;
}

// (lambda I - L) u = rhs with L the 5-point Laplacian, mirrored borders
// (a missing neighbour contributes nothing), rhs formed in double.
cv::Mat directSolve(const std::vector<cv::Mat>& p, double lambda) {
  const int h = p[0].rows, w = p[0].cols;
  // Indices wrap round, but only one step past an edge is needed: row -1 reads the last row and
  // column w reads column 0. The matrix below does not wrap.
  auto at = [](const cv::Mat& m, int y, int x) { return double(m.at<float>((y + m.rows) % m.rows, (x + m.cols) % m.cols)); };
  // p[3] holds the same difference as p[1] one column further right, so reading it at x + 1 brings
  // the two copies together before they are averaged.
  auto gx = [&](int y, int x) { return 0.5 * (at(p[1], y, x) + at(p[3], y, x + 1)); };
  auto gy = [&](int y, int x) { return 0.5 * (at(p[2], y, x) + at(p[4], y + 1, x)); };
  Eigen::VectorXd rhs(w * h);
  std::vector<Eigen::Triplet<double>> entries;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      const double div = gx(y, x) - gx(y, x - 1) + gy(y, x) - gy(y - 1, x);
      rhs[i] = lambda * at(p[0], y, x) - div;
      // The diagonal is lambda plus the number of neighbours that exist: 2 in a corner, 3 on an
      // edge, 4 inside.
      double diag = lambda;
      const int ny[] = {y - 1, y + 1, y, y}, nx[] = {x, x, x - 1, x + 1};
      for (int k = 0; k < 4; ++k) {
        if (ny[k] < 0 || ny[k] >= h || nx[k] < 0 || nx[k] >= w) continue;
        diag += 1;
        entries.emplace_back(i, ny[k] * w + nx[k], -1.0);
      }
      entries.emplace_back(i, i, diag);
    }
  }
  Eigen::SparseMatrix<double> a(w * h, w * h);
  a.setFromTriplets(entries.begin(), entries.end());
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(a);
  const Eigen::VectorXd u = ldlt.solve(rhs);
  cv::Mat out(h, w, CV_64F);
  for (int i = 0; i < w * h; ++i) out.at<double>(i / w, i % w) = u[i];
  return out;
}

TEST(MLP, SolveMatchesSparseDirectSolution) {
  cv::RNG rng(11);
  for (const cv::Size size : {cv::Size(8, 6), cv::Size(16, 10), cv::Size(48, 32)}) {
    SCOPED_TRACE(testing::Message() << size);
    std::vector<cv::Mat> planes{randomPlane(rng, size.height, size.width, 0, 255)};
    // The four gradient planes are drawn independently and fit no image, so the averaging and the
    // wrap-around are tested as well.
    for (int i = 0; i < 4; ++i) planes.push_back(randomPlane(rng, size.height, size.width, -10, 10));
    zuv::MLP solver;
    cv::Mat u;
    ASSERT_EQ(solver.solve(planes, u), 0);
    ASSERT_EQ(u.type(), CV_32FC1);
    ASSERT_EQ(u.size(), size);
    // The constant part of the image is held by lambda alone, so an error in the mean of the right
    // side grows by 1 / 1e-4 = 10000. That is why the tolerance is wide for single precision.
    EXPECT_LT(maxAbsDiff(u, directSolve(planes, 1e-4)), 0.05);
  }
}

TEST(MLP, RebuildsSceneFromItsForwardDifferences) {
  cv::Mat grey;
  cv::cvtColor(korv::MakeScene(256, 128, 3), grey, cv::COLOR_BGR2GRAY);
  cv::Mat image;
  grey.convertTo(image, CV_32F);
  const int h = image.rows, w = image.cols;
  cv::Mat dx = cv::Mat::zeros(h, w, CV_32F), dy = cv::Mat::zeros(h, w, CV_32F);
  // The last column of dx and the last row of dy stay zero. The wrapped reads at the borders then
  // add nothing, just like the missing neighbours in the system.
  dx.colRange(0, w - 1) = image.colRange(1, w) - image.colRange(0, w - 1);
  dy.rowRange(0, h - 1) = image.rowRange(1, h) - image.rowRange(0, h - 1);
  cv::Mat dxRight = cv::Mat::zeros(h, w, CV_32F), dyDown = cv::Mat::zeros(h, w, CV_32F);
  dx.colRange(0, w - 1).copyTo(dxRight.colRange(1, w));
  dy.rowRange(0, h - 1).copyTo(dyDown.rowRange(1, h));

  zuv::MLP solver;
  cv::Mat u;
  // Base and gradients come from one image, so that image solves the equation exactly and any
  // difference is numerical error.
  ASSERT_EQ(solver.solve({image, dx, dy, dxRight, dyDown}, u), 0);
  EXPECT_LT(maxAbsDiff(u, image), 0.3);
}

TEST(MLP, ZeroGradientsScreenP0InTheDctDomain) {
  cv::RNG rng(5);
  const int h = 10, w = 16;
  const cv::Mat zero = cv::Mat::zeros(h, w, CV_32F);
  const cv::Mat p0 = randomPlane(rng, h, w, 0, 255);
  zuv::MLP solver;
  cv::Mat u;
  ASSERT_EQ(solver.solve({p0, zero, zero, zero, zero}, u), 0);
  cv::Mat p0d, ud, p0Spec, uSpec;
  p0.convertTo(p0d, CV_64F);
  u.convertTo(ud, CV_64F);
  cv::dct(p0d, p0Spec);
  cv::dct(ud, uSpec);
  const double lambda = 1e-4;
  for (int a = 0; a < h; ++a) {
    for (int b = 0; b < w; ++b) {
      // Cosines are the eigenvectors of the mirrored Laplacian, and this is the eigenvalue. It is
      // 0 for a = b = 0, which keeps the mean, but about 0.038 for a = 0, b = 1, which leaves only
      // about 0.0026 of that coefficient.
      const double eig = 4 - 2 * std::cos(CV_PI * a / h) - 2 * std::cos(CV_PI * b / w);
      EXPECT_NEAR(uSpec.at<double>(a, b), p0Spec.at<double>(a, b) * lambda / (lambda + eig), 2e-3)
          << "coefficient " << a << ", " << b;
    }
  }

  const cv::Mat flat(h, w, CV_32F, cv::Scalar(87.5));
  ASSERT_EQ(solver.solve({flat, zero, zero, zero, zero}, u), 0);
  EXPECT_LT(maxAbsDiff(u, flat), 1e-3);
}

TEST(MLP, RejectsBadPlanesAndLeavesTheOutputAlone) {
  const cv::Mat p(6, 8, CV_32F, cv::Scalar(1));
  const cv::Mat colour(6, 8, CV_32FC3, cv::Scalar::all(1));
  const cv::Mat other(6, 10, CV_32F, cv::Scalar(1));
  const cv::Mat bytes(6, 8, CV_8U, cv::Scalar(1));
  // In order: one plane too few, one too many, a three-channel plane, a different width, a byte
  // plane, and no planes at all.
  const std::vector<std::vector<cv::Mat>> cases = {
      {p, p, p, p},          {p, p, p, p, p, p},      {p, p, colour, p, p},
      {p, p, p, p, other},   {p, bytes, p, p, p},     {},
  };
  zuv::MLP solver;
  for (size_t i = 0; i < cases.size(); ++i) {
    cv::Mat out(3, 3, CV_8U, cv::Scalar(7));
    const uchar* data = out.data;
    EXPECT_EQ(solver.solve(cases[i], out), -1) << "case " << i;
    EXPECT_EQ(out.data, data);
    EXPECT_EQ(cv::countNonZero(out != 7), 0);
  }
  // The checks come before any set-up, so refused planes must not leave a denominator behind.
  EXPECT_TRUE(solver.denominator().empty());

  // An odd height is not answered with -1 like the cases above but with an OpenCV exception.
  const cv::Mat odd(7, 8, CV_32F, cv::Scalar(1));
  cv::Mat out;
  EXPECT_THROW(solver.solve({odd, odd, odd, odd, odd}, out), cv::Exception);
}

// The same entries come from the DFT of the screened stencil centred on a
// 2H x 2W grid, with the centring undone.
TEST(MLP, DenominatorMatchesTheDftOfTheCentredStencil) {
  const double lambda = 1e-4;
  for (const cv::Size size : {cv::Size(6, 4), cv::Size(8, 6), cv::Size(16, 10)}) {
    const int h = size.height, w = size.width;
    cv::Mat stencil = cv::Mat::zeros(2 * h, 2 * w, CV_64F);
    stencil.at<double>(h, w) = lambda + 4;
    stencil.at<double>(h - 1, w) = stencil.at<double>(h + 1, w) = -1;
    stencil.at<double>(h, w - 1) = stencil.at<double>(h, w + 1) = -1;
    cv::Mat spectrum;
    cv::dft(stencil, spectrum, cv::DFT_COMPLEX_OUTPUT);
    zuv::MLP solver;
    cv::Mat d;
    solver.prepareDenominator(w, h, d);
    ASSERT_EQ(d.type(), CV_32F);
    ASSERT_EQ(d.size(), size);
    for (int u = 0; u < h; ++u) {
      for (int v = 0; v < w; ++v) {
        double want = spectrum.at<cv::Vec2d>(u, v)[0];
        // Centring the stencil shifts it by half the grid in both directions, which multiplies
        // entry (u, v) by -1 to the power u + v. Undoing the sign leaves lambda at (0, 0).
        if ((u + v) % 2) want = -want;
        EXPECT_NEAR(d.at<float>(u, v), want, 1e-3 * std::fabs(want)) << size << " at " << u << ", " << v;
      }
    }
  }
}

TEST(MLP, DenominatorIsKeptPerSize) {
  zuv::MLP solver;
  // Only the size decides whether a matrix is kept. The wrong content 5 therefore survives a call
  // for width 8 and height 6, and is replaced for 16 x 10.
  cv::Mat held(6, 8, CV_32F, cv::Scalar(5));
  const uchar* data = held.data;
  solver.prepareDenominator(8, 6, held);
  EXPECT_EQ(held.data, data);
  EXPECT_EQ(cv::countNonZero(held != 5), 0);
  solver.prepareDenominator(16, 10, held);
  ASSERT_EQ(held.size(), cv::Size(16, 10));
  EXPECT_FLOAT_EQ(held.at<float>(0, 0), 1e-4f);
  EXPECT_TRUE(solver.denominator().empty());

  const cv::Mat p(6, 8, CV_32F, cv::Scalar(1));
  cv::Mat out;
  ASSERT_EQ(solver.solve({p, p, p, p, p}, out), 0);
  // This header shares the buffer and keeps it alive, so a newly allocated denominator could not
  // turn up at the same address.
  const cv::Mat first = solver.denominator();
  ASSERT_EQ(first.size(), cv::Size(8, 6));
  ASSERT_EQ(solver.solve({p, p, p, p, p}, out), 0);
  EXPECT_EQ(solver.denominator().data, first.data);
  const cv::Mat q(10, 16, CV_32F, cv::Scalar(1));
  ASSERT_EQ(solver.solve({q, q, q, q, q}, out), 0);
  EXPECT_EQ(solver.denominator().size(), cv::Size(16, 10));
  EXPECT_EQ(out.size(), cv::Size(16, 10));
}

TEST(MLP, CircShiftWrapsBothWays) {
  const cv::Mat in = (cv::Mat_<float>(2, 3) << 1, 2, 3, 4, 5, 6);
  cv::Mat out;
  // The column shift comes before the row shift, and positive values move right and down. The
  // second call moves left by one and down by one.
  zuv::MLP::circShift(in, out, 1, 0);
  EXPECT_EQ(cv::countNonZero(out != (cv::Mat_<float>(2, 3) << 3, 1, 2, 6, 4, 5)), 0);
  zuv::MLP::circShift(in, out, -1, 1);
  EXPECT_EQ(cv::countNonZero(out != (cv::Mat_<float>(2, 3) << 5, 6, 4, 2, 3, 1)), 0);
}

}  // namespace
