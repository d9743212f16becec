// Graph-cut seam finding: the alpha steps and the cut of one pair.

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core/ocl.hpp>

#include "ZidaDuzuvuvaViv/ColorAdjustment/test/colour_test_util.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/SeamFinder.h"

namespace {

using colourtest::directions;

TEST(SeamFinder, NormalisationAndMaskThreshold) {
  cv::Mat a = (cv::Mat_<float>(1, 3) << 0.0f, 0.5f, 2.0f), b = (cv::Mat_<float>(1, 3) << 0.0f, 1.5f, 2.0f);
  std::vector<cv::Mat> alphas = {a, b};
  kor::SeamFinder::normalizeAlphas(alphas, 8);
  EXPECT_EQ(a.at<float>(0, 0), 0.0f);  // a zero sum stays 0
  EXPECT_FLOAT_EQ(a.at<float>(0, 1), 0.25f);
  EXPECT_FLOAT_EQ(b.at<float>(0, 1), 0.75f);
  EXPECT_FLOAT_EQ(a.at<float>(0, 2) + b.at<float>(0, 2), 1.0f);
  const cv::Mat alpha = (cv::Mat_<float>(1, 2) << 0.2f, std::nextafter(0.2f, 0.0f));
  cv::Mat mask;
  kor::SeamFinder::alphaToMask(alpha, mask, 8);
  EXPECT_EQ(mask.at<uint8_t>(0, 0), 255);  // 0.20000000298 > 0.2 in double
  EXPECT_EQ(mask.at<uint8_t>(0, 1), 0);
}

TEST(SeamFinder, RotationMapsTurnTheSeamOntoTheMiddleRow) {
  kor::SeamFinder seams;
  const int W = 200, H = 101;
  seams.setDirectionImage(directions(W, H));
  // The turned panorama's middle row shows x = 0 directions; its top row
  // +X (output column 0, the equator row 50).
  const cv::Vec2f top = seams.forwardMap().at<cv::Vec2f>(0, 37);
  EXPECT_NEAR(top[1], 50.0f, 0.6f);
  for (int j = 0; j < W; j += 13) {
    const cv::Vec2f p = seams.forwardMap().at<cv::Vec2f>(50, j);
    const float col = p[0];
    EXPECT_TRUE(std::fabs(col - 50.0f) < 0.6f || std::fabs(col - 150.0f) < 0.6f || std::fabs(p[1]) < 0.6f ||
                std::fabs(p[1] - 100.0f) < 0.6f)
        << j << ": " << p;
  }
}

TEST(SeamFinder, AlphaRampsAwayFromTheShareEdge) {
  kor::SeamFinder seams;
  const int W = 400, H = 201;
  seams.setDirectionImage(directions(W, H));
  // Lens 0's share: the top half of the turned panorama (x > 0).
  cv::Mat share = cv::Mat::zeros(H, W, CV_8U);
  share.rowRange(0, H / 2).setTo(255);
  cv::Mat alpha(H, W, CV_32F, cv::Scalar(0.0f));
  const cv::Mat bound(H, W, CV_32F, cv::Scalar(0.25f));
  const cv::Mat loose(H, W, CV_32F, cv::Scalar(1.0f));
  seams.alphaFromShare(share, alpha, loose);
  // On the equator the share ends at column 100 (x = 0): 30 pixels inside
  // is 0.3, 100 or more is 1, outside is 0.
  EXPECT_NEAR(alpha.at<float>(100, 70), 0.3f, 0.011f);
  EXPECT_NEAR(alpha.at<float>(100, 0), 1.0f, 1e-6);
  EXPECT_EQ(alpha.at<float>(100, 200), 0.0f);
  seams.alphaFromShare(share, alpha, bound);
  EXPECT_NEAR(alpha.at<float>(100, 70), 0.25f, 1e-6);  // min(0.3, bound)
}

TEST(SeamFinder, CutOfOnePair) {
  cv::ocl::setUseOpenCL(false);
  cv::Mat a(40, 60, CV_8UC3, cv::Scalar(10, 10, 10)), b(40, 60, CV_8UC3, cv::Scalar(10, 10, 10));
  // Disjoint masks stay as they are.
  cv::Mat ma = cv::Mat::zeros(40, 60, CV_8U), mb = ma.clone();
  ma.colRange(0, 30).setTo(255);
  mb.colRange(30, 60).setTo(255);
  const cv::Mat ma0 = ma.clone(), mb0 = mb.clone();
  kor::SeamFinder::findSeamPair(a, b, ma, mb);
  EXPECT_EQ(cv::norm(ma, ma0, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(mb, mb0, cv::NORM_INF), 0);
  // An overlap is split; cutting the pair the other way round changes nothing.
  ma.colRange(0, 40).setTo(255);
  mb.colRange(20, 60).setTo(255);
  b.colRange(0, 30).setTo(cv::Scalar(200, 10, 10));  // b differs from a left of column 30
  kor::SeamFinder::findSeamPair(a, b, ma, mb);
  cv::Mat both;
  cv::bitwise_and(ma, mb, both);
  EXPECT_EQ(cv::countNonZero(both), 0);
  EXPECT_EQ(cv::countNonZero(ma | mb), 40 * 60);
  const cv::Mat ma1 = ma.clone(), mb1 = mb.clone();
  kor::SeamFinder::findSeamPair(b, a, mb, ma);
  EXPECT_EQ(cv::norm(ma, ma1, cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(mb, mb1, cv::NORM_INF), 0);
}

TEST(SeamFinder, RefusesFramesItCannotCut) {
  kor::SeamFinder seams;
  EXPECT_FALSE(seams.updateAlphas({cv::Mat(10, 10, CV_8UC3)}));  // nothing set up
}

}  // namespace
