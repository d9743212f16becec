/*
 * Checks the solver that evens out colours between an upper and a lower image which share a few
 * middle rows. The tests climb from the row layout and variable numbering through the weight codes
 * and the percentile helper to whole runs. In a whole run init() fixes the geometry first, run()
 * then fills the outputs, and weights() and solution() are read after it. Expected values are
 * worked by hand, taken from a single-threaded run, or computed by a separate sparse direct solve.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include <Eigen/SparseCholesky>
#include <opencv2/imgproc.hpp>

#include "fusion/MGP.h"
#include "fusion/private/band_math.h"
#include "ZidaDuzuvuvaViv/common/RunThreads.h"
#include "generator/scene.h"

namespace {

// A 2:1 scene widened by a tenth of its width on each side by wrap-around.
cv::Mat extendedScene(int height, uint64_t seed) {
  const cv::Mat scene = korv::MakeScene(2 * height, height, seed);
  cv::Mat out;
  cv::copyMakeBorder(scene, out, 0, 0, height / 5, height / 5, cv::BORDER_WRAP);
  return out;
}

cv::Mat withOffset(const cv::Mat& image, cv::Scalar offset) {
  cv::Mat out;
  cv::add(image, offset, out, cv::noArray(), CV_8UC3);
  return out;
}

// --- geometry -------------------------------------------------------------

TEST(MGPLayout, BandAndCoverageRows) {
  struct Case {
    int w, h;
    float angle;
    int y0, rows, upperLast, lowerFirst;
  };
  // The band lies around h / 2 with the same half height on both sides: for 1920 rows a half of 38
  // gives 960 - 38 = 922 and 76 rows. The upper image ends on the last band row, 922 + 76 - 1 =
  // 997, but the lower image starts one row before the band, at 921.
  const Case cases[] = {
      {4608, 1920, 6.f, 922, 76, 997, 921},
      {72, 30, 1.f, 13, 4, 16, 12},   // half raised to 2
      {288, 120, 6.f, 58, 4, 61, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    const zuv::MGPLayout lay = zuv::MGP::layout(c.w, c.h, c.angle);
    EXPECT_EQ(lay.band, cv::Rect(0, c.y0, c.w, c.rows));
    EXPECT_EQ(lay.upperLastRow, c.upperLast);
    EXPECT_EQ(lay.lowerFirstRow, c.lowerFirst);
  }
  // Upper rows 0 .. 997 are 998 rows and lower rows 921 .. 1919 are 999, which makes 1997 rows of
  // variables.
  EXPECT_EQ(zuv::MGP::layout(4608, 1920, 6.f).varNum, int64_t(4608) * 1997);
}

TEST(MGP, InitNumbersVariablesAndRebuildsOnlyOnNewGeometry) {
  zuv::MGP mgp;
  mgp.init(72, 30, 2, 6.f, 4);
  EXPECT_TRUE(mgp.changed());
  // The 30 image rows, plus the 4 band rows and the one row above them, which both images cover
  // and which therefore count twice.
  ASSERT_EQ(mgp.varNum(), 72 * (30 + 4 + 1));
  ASSERT_EQ(mgp.coverage().size(), 2u);
  EXPECT_EQ(cv::countNonZero(mgp.coverage()[0]), 72 * 17);
  EXPECT_EQ(cv::countNonZero(mgp.coverage()[1].rowRange(0, 12)), 0);
  // Raster order, the upper image first where both cover a pixel.
  EXPECT_EQ(mgp.variable(0, 0, 0), 0);
  EXPECT_EQ(mgp.variable(0, 0, 1), -1);
  // Rows 0 .. 11 belong to the upper image alone, one variable per pixel, so row 12 starts at 864.
  // From there to row 16 each pixel has two variables, and a step of one column advances the
  // number by 2.
  EXPECT_EQ(mgp.variable(12, 0, 0), 72 * 12);
  EXPECT_EQ(mgp.variable(12, 0, 1), 72 * 12 + 1);
  EXPECT_EQ(mgp.variable(12, 1, 0), 72 * 12 + 2);
  EXPECT_EQ(mgp.variable(29, 71, 1), mgp.varNum() - 1);
  EXPECT_EQ(mgp.variable(29, 71, 0), -1);

  const cv::Mat* coverage = &mgp.coverage()[0];
  // The buffer address tells a kept mask from a rebuilt one: a new thread count alone must leave
  // it in place.
  const uchar* data = coverage->data;
  mgp.init(72, 30, 2, 6.f, 1);
  EXPECT_FALSE(mgp.changed());
  EXPECT_EQ(mgp.threadNum(), 1);
  EXPECT_EQ(mgp.coverage()[0].data, data);
  // The image size is the same, but a new angle is new geometry too. Here the half height is 3, so
  // the band grows from 4 to 6 rows.
  mgp.init(72, 30, 2, 30.f, 1);
  EXPECT_TRUE(mgp.changed());
  EXPECT_EQ(mgp.bands()[0].height, 6);
}

// --- weights --------------------------------------------------------------

struct WeightsFixture : testing::Test {
  // 64 x 16 images, band rows 4 .. 11, statistics over columns 16 .. 47.
  const cv::Rect band{0, 4, 64, 8};
  cv::Mat texture() const {
    cv::Mat t;
    cv::resize(korv::MakeScene(32, 16, 9), t, cv::Size(64, 16), 0, 0, cv::INTER_LINEAR);
    t.convertTo(t, CV_8UC3, 0.6, 50);  // 50 .. 203: room for +-20 without clipping
    return t;
  }
  // None of the weights expected in these tests is 77, so a pixel that still holds it was not
  // written.
  cv::Mat weights() const { return cv::Mat(16, 64, CV_8U, cv::Scalar(77)); }
  // The outer range reaches 80 further than the learned one on both sides, so -10 .. 10 comes with
  // -90 .. 90. It decides which pixels are dropped with weight 0.
  static void expectRanges(const zuv::BandRanges& r, int lo, int hi) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r.lo[c], lo) << "channel " << c;
      EXPECT_EQ(r.hi[c], hi) << "channel " << c;
      EXPECT_EQ(r.outerLo[c], lo - 80) << "channel " << c;
      EXPECT_EQ(r.outerHi[c], hi + 80) << "channel " << c;
    }
  }
};

TEST_F(WeightsFixture, IdenticalImagesAreConsistentEverywhereInTheBand) {
  const cv::Mat img = texture();
  cv::Mat w = weights();
  expectRanges(zuv::MGP::computeWeights(img, img, band, w, 16, 4), -10, 10);
  EXPECT_EQ(cv::countNonZero(w(band) != 1), 0);
  EXPECT_EQ(cv::countNonZero(w.rowRange(0, 4) != 77), 0);
  EXPECT_EQ(cv::countNonZero(w.rowRange(12, 16) != 77), 0);
}

// The two signs do not mirror each other: +20 gives 0 .. 30, while -20 gives -30 .. -10. An
// unchanged pixel is therefore inside the first range but 10 outside the second.
TEST_F(WeightsFixture, ConstantDifferencesSetTheLearnedRange) {
  const cv::Mat s = texture();
  {
    cv::Mat f = withOffset(s, cv::Scalar::all(20));
    // A weight is the distance of the worst channel from the learned range, here 35 - 30 = 5, and
    // 1 for a pixel inside it. One odd pixel must not move the range itself.
    f.at<cv::Vec3b>(6, 30)[1] += 15;  // difference 35 in one channel
    // Column 2 is outside the columns used for the statistics, yet it must still receive a weight.
    f.at<cv::Vec3b>(7, 2)[0] -= 20;   // agreeing channel in the wrap margin
    cv::Mat w = weights();
    expectRanges(zuv::MGP::computeWeights(f, s, band, w, 16, 4), 0, 30);
    EXPECT_EQ(w.at<uchar>(5, 20), 1);
    EXPECT_EQ(w.at<uchar>(6, 30), 5);
    EXPECT_EQ(w.at<uchar>(7, 2), 1);  // difference 0 lies in 0 .. 30
  }
  {
    cv::Mat f = withOffset(s, cv::Scalar::all(-20));
    f.at<cv::Vec3b>(8, 40) = s.at<cv::Vec3b>(8, 40);  // no difference at all
    cv::Mat w = weights();
    expectRanges(zuv::MGP::computeWeights(f, s, band, w, 16, 4), -30, -10);
    EXPECT_EQ(w.at<uchar>(9, 20), 1);
    EXPECT_EQ(w.at<uchar>(8, 40), 10);
  }
}

TEST_F(WeightsFixture, OneChannelOutsideTheOuterRangeDropsThePixel) {
  cv::Mat s = texture();
  cv::Mat f = s.clone();
  // With the range at -10 .. 10 the outer limit is 90 and still belongs to the accepted side. A
  // difference of 191 - 100 = 91 gives 0, while 190 - 100 = 90 gives 90 - 10 = 80.
  s.at<cv::Vec3b>(5, 10) = s.at<cv::Vec3b>(6, 50) = cv::Vec3b(120, 120, 100);
  f.at<cv::Vec3b>(5, 10) = cv::Vec3b(120, 120, 191);
  f.at<cv::Vec3b>(6, 50) = cv::Vec3b(120, 120, 190);
  cv::Mat w = weights();
  zuv::MGP::computeWeights(f, s, band, w, 16, 4);
  EXPECT_EQ(w.at<uchar>(5, 10), 0);
  EXPECT_EQ(w.at<uchar>(6, 50), 80);
  EXPECT_EQ(w.at<uchar>(5, 11), 1);
}

TEST_F(WeightsFixture, NoMarkedPixelKeepsTheRangeAroundZero) {
  // A black second image correlates with nothing.
  const cv::Mat s = cv::Mat::zeros(16, 64, CV_8UC3);
  // All three channels differ by 50, and the weight is 50 - 10 = 40, so the channels are not
  // summed. The pixel with 95 passes the outer limit of 90 and drops to 0, and the one with at
  // most 8 lies inside the range.
  cv::Mat f(16, 64, CV_8UC3, cv::Scalar::all(50));
  f.at<cv::Vec3b>(5, 5) = cv::Vec3b(95, 50, 50);
  f.at<cv::Vec3b>(6, 6) = cv::Vec3b(5, 8, 0);
  cv::Mat w = weights();
  expectRanges(zuv::MGP::computeWeights(f, s, band, w, 16, 4), -10, 10);
  EXPECT_EQ(w.at<uchar>(4, 0), 40);
  EXPECT_EQ(w.at<uchar>(5, 5), 0);
  EXPECT_EQ(w.at<uchar>(6, 6), 1);
}

TEST(MGPPercentiles, TenthFromEachEnd) {
  int lo = -1, hi = -1;
  // A tenth of the total of 100 is 10. Summing from the left gives 5, then 15, so bin 1 is the
  // first to reach it; from the right it is bin 3 in the same way. With a total of 0 the call
  // returns false and leaves lo as it was.
  const float bins[] = {5, 10, 70, 10, 5};
  ASSERT_TRUE(zuv::detail::tenthPercentileBins(bins, 5, 100, lo, hi));
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  const float empty[] = {0, 0, 0};
  lo = hi = -1;
  EXPECT_FALSE(zuv::detail::tenthPercentileBins(empty, 3, 0, lo, hi));
  EXPECT_EQ(lo, -1);
}

// --- harmonisation --------------------------------------------------------

double meanBandDifference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& band) {
  cv::Mat diff;
  cv::absdiff(a(band), b(band), diff);
  const cv::Scalar m = cv::mean(diff);
  return (m[0] + m[1] + m[2]) / 3;
}

TEST(MGP, RemovesAPerChannelColourOffsetAcrossTheBand) {
  const cv::Mat upper = extendedScene(120, 2);
  const cv::Mat lower = withOffset(upper, cv::Scalar(12, -8, 5));
  ASSERT_EQ(upper.size(), cv::Size(288, 120));
  zuv::MGP mgp;
  cv::Mat refWeights;
  std::vector<cv::Mat> ref;
  // The single-threaded pass has to come first, because it fills the reference that the other
  // thread counts must match exactly. Its weights are cloned since the same solver runs again.
  for (int threads = 1; threads <= 4; ++threads) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    mgp.init(288, 120, 2, 6.f, threads);
    std::vector<cv::Mat> outputs;
    ASSERT_EQ(mgp.run({upper, lower}, outputs), 0);
    ASSERT_EQ(outputs.size(), 2u);
    const cv::Rect band = mgp.bands()[0];
    if (threads == 1) {
      // The offsets 12, -8 and 5 average 25 / 3 = 8.33 in magnitude, so the limit of 8 leaves
      // little room for pixels clipped at 0 or 255.
      ASSERT_GT(meanBandDifference(upper, lower, band), 8);
      EXPECT_LT(meanBandDifference(outputs[0], outputs[1], band), 2);
      EXPECT_GT(cv::countNonZero(mgp.weights()(band) == 1), band.area() / 2);
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        // The solution holds three channel offsets side by side for each variable, and each
        // channel is shifted to a mean of zero.
        for (int v = 0; v < mgp.varNum(); ++v) sum += mgp.solution()[3 * v + c];
        EXPECT_NEAR(sum / mgp.varNum(), 0, 1e-3) << "channel " << c;
      }
      refWeights = mgp.weights().clone();
      ref = {outputs[0].clone(), outputs[1].clone()};
    } else {
      EXPECT_EQ(cv::countNonZero(mgp.weights() != refWeights), 0);
      for (int i = 0; i < 2; ++i) EXPECT_EQ(cv::norm(outputs[i], ref[i], cv::NORM_INF), 0) << "output " << i;
    }
  }
}

// The conjugate-gradient offsets against a direct solve of normal
// equations assembled here from the rows themselves.
TEST(MGP, OffsetsAgreeWithADirectSolveOfTheNormalEquations) {
  const cv::Mat upper = extendedScene(30, 6);
  const cv::Mat lower = withOffset(upper, cv::Scalar(12, -8, 5));
  zuv::MGP mgp;
  mgp.init(72, 30, 2, 6.f, 4);
  std::vector<cv::Mat> outputs;
  ASSERT_EQ(mgp.run({upper, lower}, outputs), 0);

  const int v = mgp.varNum(), w = 72, h = 30;
  std::vector<Eigen::Triplet<double>> rows;
  std::vector<std::array<double, 3>> rhs;
  // The next row index is the number of right sides stored so far, so the matrix entries must be
  // added before rhs grows. A negative b makes a row with a single unknown.
  auto addRow = [&](int a, double ca, int b, double cb, std::array<double, 3> r) {
    const int row = static_cast<int>(rhs.size());
    rows.emplace_back(row, a, ca);
    if (b >= 0) rows.emplace_back(row, b, cb);
    rhs.push_back(r);
  };
  const double lambda = mgp.lambda();
  for (int i = 0; i < 2; ++i) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int p = mgp.variable(y, x, i);
        if (p < 0) continue;
        // Only the neighbour below and the one to the right are taken, so each pair gives one row.
        // The loop also asks for row h and column w, which count as uncovered, and so there is no
        // link across the left and right edges.
        for (const auto& [qy, qx] : {std::pair{y + 1, x}, std::pair{y, x + 1}}) {
          const int q = mgp.variable(qy, qx, i);
          if (q >= 0) addRow(p, lambda, q, -lambda, {0, 0, 0});
        }
      }
    }
  }
  const cv::Rect band = mgp.bands()[0];
  for (int y = band.y; y < band.y + band.height; ++y) {
    for (int x = 0; x < w; ++x) {
      const int code = mgp.weights().at<uchar>(y, x);
      if (code == 0) continue;
      // Code 1 gives a factor of 1, and code 5 gives 4 * 0.05 + 1 = 1.2.
      const double m = (code - 1) * 0.05 + 1;
      const zuv::detail::YCbCr f = zuv::detail::toYCbCr(upper.at<cv::Vec3b>(y, x));
      const zuv::detail::YCbCr s = zuv::detail::toYCbCr(lower.at<cv::Vec3b>(y, x));
      // With m = 1 the row asks that the upper offset minus the lower one equals s - f, which
      // makes both corrected colours equal. The factor scales the unknowns only, not the right
      // side.
      addRow(mgp.variable(y, x, 0), m, mgp.variable(y, x, 1), -m,
             {double(s.y) - f.y, double(s.cb) - f.cb, double(s.cr) - f.cr});
    }
  }
  for (int x = 0; x < w; ++x) {
    // All other rows hold differences, so adding one constant to every variable would not change
    // them. Tying the top row of the upper image and the bottom row of the lower one to zero makes
    // the normal matrix invertible.
    addRow(mgp.variable(0, x, 0), 1, -1, 0, {0, 0, 0});
    addRow(mgp.variable(h - 1, x, 1), 1, -1, 0, {0, 0, 0});
  }
  Eigen::SparseMatrix<double> a(static_cast<int>(rhs.size()), v);
  a.setFromTriplets(rows.begin(), rows.end());
  const Eigen::SparseMatrix<double> normal = a.transpose() * a;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(normal);
  ASSERT_EQ(ldlt.info(), Eigen::Success);
  // The solver stops at a relative residual of 1e-4: single offsets may be
  // a few tenths off, the average stays well below that.
  for (int c = 0; c < 3; ++c) {
    Eigen::VectorXd b(rhs.size());
    for (size_t r = 0; r < rhs.size(); ++r) b[r] = rhs[r][c];
    Eigen::VectorXd x = ldlt.solve(a.transpose() * b);
    // The solver's offsets have zero mean, so the direct solution must be shifted the same way
    // before the two are compared.
    x.array() -= x.mean();
    Eigen::VectorXd got(v);
    for (int i = 0; i < v; ++i) got[i] = mgp.solution()[3 * i + c];
    // Guards against a comparison of two solutions that are both close to zero.
    ASSERT_GT(x.cwiseAbs().maxCoeff(), 2) << "channel " << c;
    EXPECT_LT((x - got).cwiseAbs().mean(), 0.2) << "channel " << c;
    EXPECT_LT((x - got).cwiseAbs().maxCoeff(), 1.0) << "channel " << c;
  }
}

TEST(MGP, WithoutConsistentPixelsTheOutputsAreTheInputs) {
  cv::RNG rng(4);
  const cv::Mat upper = cv::Mat::zeros(30, 72, CV_8UC3);
  cv::Mat lower(30, 72, CV_8UC3);
  // Values from 100 up against black differ by at least 100, beyond the outer limit of 90 around
  // the unlearned range. Every pixel gets weight 0, nothing asks for an offset, and both images
  // come back unchanged.
  rng.fill(lower, cv::RNG::UNIFORM, 100, 256);
  zuv::MGP mgp;
  mgp.init(72, 30, 2, 6.f, 4);
  std::vector<cv::Mat> outputs;
  ASSERT_EQ(mgp.run({upper, lower}, outputs), 0);
  EXPECT_EQ(cv::countNonZero(mgp.weights()), 0);
  EXPECT_EQ(cv::norm(outputs[0].rowRange(0, 17), upper.rowRange(0, 17), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(outputs[1].rowRange(12, 30), lower.rowRange(12, 30), cv::NORM_INF), 0);
}

TEST(MGP, OutputsKeepOrReplaceTheirPixelsOutsideTheCoverage) {
  const cv::Mat image = extendedScene(30, 8);
  struct Case {
    cv::Mat given;
    int outside;  // expected value outside the coverage
  };
  // Only a given output that already has the right size and type is written in place and keeps its
  // 7 outside the coverage. The other two are replaced by zeroed images.
  const Case cases[] = {
      {cv::Mat(30, 72, CV_8UC3, cv::Scalar::all(7)), 7},
      {cv::Mat(20, 72, CV_8UC3, cv::Scalar::all(7)), 0},
      {cv::Mat(30, 72, CV_8UC1, cv::Scalar(7)), 0},  // too few bytes per pixel
  };
  zuv::MGP mgp;
  mgp.init(72, 30, 2, 6.f, 4);
  for (const Case& c : cases) {
    std::vector<cv::Mat> outputs{c.given.clone(), c.given.clone()};
    ASSERT_EQ(mgp.run({image, image}, outputs), 0);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(outputs[i].type(), CV_8UC3);
      ASSERT_EQ(outputs[i].size(), cv::Size(72, 30));
    }
    EXPECT_EQ(cv::norm(outputs[0].rowRange(17, 30), cv::Mat(13, 72, CV_8UC3, cv::Scalar::all(c.outside)),
                       cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(outputs[1].rowRange(0, 12), cv::Mat(12, 72, CV_8UC3, cv::Scalar::all(c.outside)),
                       cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(outputs[0].rowRange(0, 17), image.rowRange(0, 17), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(outputs[1].rowRange(12, 30), image.rowRange(12, 30), cv::NORM_INF), 0);
  }
}

TEST(MGP, RunRefusesInputsThatDoNotMatchTheGeometry) {
  const cv::Mat image = extendedScene(30, 8);
  // A refused run must leave the caller's vector alone, so this odd 2 x 2 image has to survive all
  // four calls.
  std::vector<cv::Mat> outputs{cv::Mat(2, 2, CV_8U, cv::Scalar(3))};
  zuv::MGP mgp;
  EXPECT_EQ(mgp.run({image, image}, outputs), -1);  // before init
  mgp.init(72, 30, 2, 6.f, 4);
  cv::Mat small;
  cv::resize(image, small, cv::Size(70, 30));
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(mgp.run({image}, outputs), -1);
  EXPECT_EQ(mgp.run({image, small}, outputs), -1);
  EXPECT_EQ(mgp.run({grey, image}, outputs), -1);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].size(), cv::Size(2, 2));
}

TEST(MGPThreads, AThrowingWorkerIsJoinedAndItsErrorRethrown) {
  std::atomic<int> finished{0};
  EXPECT_THROW(zuv::detail::runThreads(4,
                                       [&](int k) {
                                         if (k == 1) throw std::runtime_error("worker failed");
                                         ++finished;
                                       }),
               std::runtime_error);
  // The count is read right after the throw, and 3 shows that the other workers had finished
  // before the error reached the caller.
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace
