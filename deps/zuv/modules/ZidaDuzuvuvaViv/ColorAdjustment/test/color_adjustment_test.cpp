// Colour adjustment between lenses: window means, the gain ramps on a
// synthetic overlap, and the set-up images.

#include <cmath>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/test/colour_test_util.h"

namespace {

TEST(ColorAdjustment, WindowMeansWrapAndThreshold) {
  // Rows are seam positions; row -1 is the last row.
  cv::Mat A(4, 2, CV_8UC3, cv::Scalar(10, 20, 30)), B(4, 2, CV_8UC3, cv::Scalar(12, 20, 30));
  A.row(3).setTo(cv::Scalar(100, 100, 100));
  B.row(3).setTo(cv::Scalar(110, 100, 100));
  cv::Mat M(4, 2, CV_8U, cv::Scalar(255));
  cv::Scalar mA, mB;
  kor::ColorAdjustment::getWindowMeans(A, B, M, mA, mB, -1, 1, 255);  // rows 3 and 0
  EXPECT_DOUBLE_EQ(mA[0], 55.0);
  EXPECT_DOUBLE_EQ(mB[0], 61.0);
  kor::ColorAdjustment::getWindowMeans(A, B, M, mA, mB, -1, 1, 5);  // row 3 differs by 10: left out
  EXPECT_DOUBLE_EQ(mA[0], 10.0);
  EXPECT_DOUBLE_EQ(mB[0], 12.0);
  M.setTo(0);
  kor::ColorAdjustment::getWindowMeans(A, B, M, mA, mB, 0, 4, 255);
  EXPECT_EQ(mA, cv::Scalar::all(0));
  const cv::Mat F(4, 2, CV_32FC3, cv::Scalar::all(1));
  kor::ColorAdjustment::getWindowMeans(F, F, M.setTo(255), mA, mB, 0, 4, 255);  // other depths: zeros
  EXPECT_EQ(mA, cv::Scalar::all(0));
}

// The pairs under the same rule as the window means, in the three image
// kinds; the means over all rows; the channel clamp.
TEST(ColorAdjustment, PairsMeansAndClampFollowTheWindowRule) {
  cv::Mat M(4, 2, CV_8U, cv::Scalar(255));
  M.at<uint8_t>(1, 1) = 0;
  // rows 0..3 differ by 2, 4, 6, 10 in their first channel
  cv::Mat A(4, 2, CV_8UC3, cv::Scalar(10, 20, 30)), B(4, 2, CV_8UC3);
  for (int r = 0; r < 4; ++r) B.row(r).setTo(cv::Scalar(10 + (r == 3 ? 10 : 2 * (r + 1)), 20, 30));
  std::vector<cv::Vec3b> a8, b8;
  kor::ColorAdjustment::collectPairs(A, B, M, a8, b8, -1, 2, 5);  // rows 3, 0, 1: row 3 over, (1, 1) masked
  ASSERT_EQ(a8.size(), 3u);
  EXPECT_EQ(b8[0], cv::Vec3b(12, 20, 30));
  EXPECT_EQ(b8[2], cv::Vec3b(14, 20, 30));
  EXPECT_EQ(a8[2], cv::Vec3b(10, 20, 30));
  kor::ColorAdjustment::collectPairs(A, B, M, a8, b8, 2, 3, 6);  // appended; a difference of 6 is not below 6
  EXPECT_EQ(a8.size(), 3u);

  cv::Mat A16(4, 2, CV_16UC1, cv::Scalar(1000)), B16(4, 2, CV_16UC1, cv::Scalar(1300));
  B16.row(2).setTo(cv::Scalar(1100));
  std::vector<uint16_t> a16, b16;
  kor::ColorAdjustment::collectPairs(A16, B16, M, a16, b16, 0, 8, 200);  // rows twice round
  EXPECT_EQ(b16, (std::vector<uint16_t>{1100, 1100, 1100, 1100}));
  EXPECT_EQ(a16, (std::vector<uint16_t>{1000, 1000, 1000, 1000}));

  cv::Mat A3(4, 2, CV_16UC3, cv::Scalar(500, 600, 700)), B3(4, 2, CV_16UC3, cv::Scalar(500, 600, 900));
  B3.row(0).setTo(cv::Scalar(500, 650, 700));
  std::vector<cv::Vec3w> a3, b3;
  kor::ColorAdjustment::collectPairs(A3, B3, M, a3, b3, 0, 4, 100);  // only row 0 (largest difference 50)
  ASSERT_EQ(b3.size(), 2u);
  EXPECT_EQ(b3[1], cv::Vec3w(500, 650, 700));

  cv::Scalar mA, mB;
  kor::ColorAdjustment::getMeans(A, B, M, mA, mB, 7);  // rows 0..2 but (1, 1)
  EXPECT_DOUBLE_EQ(mB[0], (12 + 12 + 14 + 16 + 16) / 5.0);
  EXPECT_DOUBLE_EQ(mA[1], 20.0);
  kor::ColorAdjustment::getMeans(A16, B16, M, mA, mB, 1000);  // 8-bit images only
  EXPECT_EQ(mA, cv::Scalar::all(0));

  cv::Mat F(7, 3, CV_32FC3, cv::Scalar(-2.0f, 0.5f, 9.0f));
  F.at<cv::Vec3f>(6, 2) = cv::Vec3f(1.5f, -0.25f, 3.0f);
  kor::ColorAdjustment::clampChannels(F, 0.0f, 2.0f, 3);  // bands of 3, 3 and 1 rows
  for (int r = 0; r < 6; ++r) ASSERT_EQ(F.at<cv::Vec3f>(r, 1), cv::Vec3f(0.0f, 0.5f, 2.0f)) << r;
  EXPECT_EQ(F.at<cv::Vec3f>(6, 2), cv::Vec3f(1.5f, 0.0f, 2.0f));
}

// A 360 x 181 panorama whose lens maps read a left and a right half of a
// frame; alphas as a template blend of 10 degrees would give.
class Ramps : public testing::Test {
 protected:
  void SetUp() override {
    dirs_ = colourtest::directions(kW, kH);
    left_ = cv::Mat(kH, kW, CV_32F);
    map0_ = cv::Mat(kH, kW, CV_32FC2);
    map1_ = cv::Mat(kH, kW, CV_32FC2);
    for (int i = 0; i < kH; ++i)
      for (int j = 0; j < kW; ++j) {
        const float x = dirs_.at<cv::Vec3f>(i, j)[0];
        const float deg = std::acos(x) * 180.0f / static_cast<float>(M_PI);  // from +X
        left_.at<float>(i, j) = std::min(1.0f, std::max(0.0f, 1.0f - (deg - 85.0f) / 10.0f));
        map0_.at<cv::Vec2f>(i, j) = cv::Vec2f(0.25f, 0.5f);
        map1_.at<cv::Vec2f>(i, j) = cv::Vec2f(0.75f, 0.5f);
      }
    kor::OffsetParams p;
    p.setLensCount(2);
    p.setLensCircles({50, 150}, {50, 50}, {46, 46});
    p.setImageSizes({200, 200}, {100, 100});
    adjust_.setOffsetParams(p);
    adjust_.setSphereMap(dirs_);
    adjust_.setAlphas({left_, 1.0 - left_});
    adjust_.setMaps({map0_, map1_});
  }
  cv::Vec3f gain(int lens, int row, int col) {
    cv::Mat g;
    adjust_.getResult(g);
    return g.at<cv::Vec3f>(lens * kH + row, col);
  }
  static constexpr int kW = 360, kH = 181;
  cv::Mat dirs_, left_, map0_, map1_;
  kor::ColorAdjustment adjust_;
};

TEST_F(Ramps, EqualLensesKeepGainOne) {
  EXPECT_GT(cv::countNonZero(adjust_.overlapMask()), 0);
  const cv::Mat frame(100, 200, CV_8UC3, cv::Scalar(80, 120, 160));
  adjust_.calculate({frame, frame});
  for (int col : {0, 90, 180}) {
    EXPECT_NEAR(cv::norm(gain(0, 90, col) - cv::Vec3f(1, 1, 1)), 0, 1e-5) << col;
    EXPECT_NEAR(cv::norm(gain(1, 90, col) - cv::Vec3f(1, 1, 1)), 0, 1e-5) << col;
  }
}

TEST_F(Ramps, DarkerLensIsBrightenedTowardsTheSeam) {
  cv::Mat frame(100, 200, CV_8UC3, cv::Scalar(100, 100, 100));
  frame.colRange(100, 200).setTo(cv::Scalar(80, 100, 60));  // lens 1 darker in B and R
  adjust_.calculate({frame, frame});
  // At the seam (90 degrees from +X, the equator row of the turned frame)
  // gain ~ 2 - a / avg: lens 1's B ~ 2 - 80/90, lens 0's B ~ 2 - 100/90.
  const cv::Vec3f g0 = gain(0, 90, 90), g1 = gain(1, 90, 90);
  EXPECT_NEAR(g1[0], 2.0f - 80.0f / 90.0f, 0.03f);
  EXPECT_NEAR(g0[0], 2.0f - 100.0f / 90.0f, 0.03f);
  EXPECT_NEAR(g0[1], 1.0f, 1e-4);  // G equal
  EXPECT_NEAR(g1[2], 2.0f - 60.0f / 80.0f, 0.03f);
  // Far from the seam (on each lens's axis) the gain is exactly 1.
  EXPECT_NEAR(cv::norm(gain(0, 90, 0) - cv::Vec3f(1, 1, 1)), 0, 1e-6);
  EXPECT_NEAR(cv::norm(gain(1, 90, 180) - cv::Vec3f(1, 1, 1)), 0, 1e-6);
}

TEST_F(Ramps, GainsBelowZeroAreStoredAsZero) {
  // Lens 0 much brighter: its ramp, continued into lens 1's half, reaches
  // 4 - 3 a / avg = 4 - 3 * 200 / 120 < 0 at lens 1's axis.
  cv::Mat frame(100, 200, CV_8UC3, cv::Scalar::all(200));
  frame.colRange(100, 200).setTo(cv::Scalar::all(40));
  adjust_.calculate({frame, frame});
  EXPECT_FLOAT_EQ(gain(0, 90, 180)[0], 0.0f);
  EXPECT_GT(gain(1, 90, 0)[0], 2.0f);  // the dark lens, continued into lens 0's half
}

TEST_F(Ramps, SixteenBitFramesUseTheirOwnThresholds) {
  // A difference of 3000 passes the 16-bit threshold (10000), not the 8-bit one.
  cv::Mat frame(100, 200, CV_16UC1, cv::Scalar(8000));
  frame.colRange(100, 200).setTo(cv::Scalar(5000));
  adjust_.calculate({frame, frame});
  EXPECT_NEAR(gain(1, 90, 90)[0], 2.0f - 5000.0f / 6500.0f, 0.03f);
  EXPECT_NEAR(gain(1, 90, 90)[1], 1.0f, 1e-6);  // no measurement in channel 1: gain 1
}

TEST_F(Ramps, NothingMeasuredKeepsGainOneAndOtherTypesDoNothing) {
  // A 16-bit 3-channel frame of zeros: no pixel passes, gain 1 (not 2).
  const cv::Mat frame(100, 200, CV_16UC3, cv::Scalar::all(0));
  adjust_.calculate({frame, frame});
  EXPECT_NEAR(cv::norm(gain(0, 90, 90) - cv::Vec3f(1, 1, 1)), 0, 1e-6);
  kor::ColorAdjustment idle;
  idle.setSphereMap(dirs_);
  idle.setAlphas({left_, 1.0 - left_});
  idle.setMaps({map0_, map1_});
  idle.setAdjustType(0);
  idle.calculate({cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(50)), cv::Mat(100, 200, CV_8UC3)});
  cv::Mat g;
  idle.getResult(g);
  EXPECT_EQ(cv::countNonZero(g.reshape(1)), 0);  // zeros after setAlphas
  EXPECT_TRUE(idle.radialGain().empty());
}

TEST_F(Ramps, RadialGainGrowsPastNinetyPercentOfTheCircle) {
  // Lens 0's map points at radius 0.95 of its circle: gain 1.05 on top.
  map0_.setTo(cv::Scalar((50.0f + 0.95f * 46.0f) / 200.0f, 0.5f));
  adjust_.setMaps({map0_, map1_});
  adjust_.setRadialCompensation(true);
  ASSERT_EQ(adjust_.radialGain().size(), cv::Size(kW, 2 * kH));
  EXPECT_NEAR(adjust_.radialGain().at<float>(10, 10), 1.05f, 1e-3);
  EXPECT_FLOAT_EQ(adjust_.radialGain().at<float>(kH + 10, 10), 1.0f);
}

}  // namespace

namespace {

// Tone curves of a darker lens: lens 1 reads the same ramp 30 levels lower.
// Levels as the curves came out before the pair collection was shared.
TEST_F(Ramps, ToneCurvesLiftTheDarkerLens) {
  cv::Mat frame(100, 200, CV_8UC3);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const int v = 60 + (x % 100) + y / 2;
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(x < 100 ? v : v - 30));
    }
  adjust_.setAdjustType(2);
  adjust_.calculate({frame, frame});
  std::vector<cv::Vec3b> left, right;
  adjust_.getLeftCurve(left);
  adjust_.getRightCurve(right);
  ASSERT_EQ(left.size(), 256u);
  ASSERT_EQ(right.size(), 256u);
  // the curves meet between the lenses: the brighter one lowered, the darker one lifted
  struct Level {
    int in, left, right;
  };
  for (const Level& l : {Level{50, 44, 56}, Level{100, 88, 113}, Level{200, 186, 213}}) {
    EXPECT_EQ(left[l.in], cv::Vec3b::all(uchar(l.left))) << l.in;
    EXPECT_EQ(right[l.in], cv::Vec3b::all(uchar(l.right))) << l.in;
  }
}

}  // namespace
