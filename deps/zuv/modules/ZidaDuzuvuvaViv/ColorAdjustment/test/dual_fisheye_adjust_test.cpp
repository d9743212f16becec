// Whole-frame brightness and white-balance adjustment of side-by-side
// dual-fisheye frames rendered by the generator; strips are read back with
// cv::remap through the adjustment's own strip maps.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjustment.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"

namespace {

constexpr int kHeight = 480, kWidth = 2 * kHeight;

cv::Mat renderFrame(const korv::LensRig& rig) {
  return korv::FisheyeRenderer(rig).Render(korv::MakeScene(1024, 512, 5), cv::Matx33d::eye());
}

cv::Mat labRoundTrip(const cv::Mat& bgr) {
  cv::Mat lab, back;
  cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
  cv::cvtColor(lab, back, cv::COLOR_Lab2BGR);
  return back;
}

// Largest channel difference per pixel.
cv::Mat absDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  return d.reshape(1, static_cast<int>(d.total())).clone();
}

// True when every value of `changed` differs from `original` by at most the
// Lab round trip's own difference plus one.
bool withinRoundTrip(const cv::Mat& changed, const cv::Mat& original) {
  cv::Mat limit = absDiff(labRoundTrip(original), original) + 1;
  return cv::countNonZero(absDiff(changed, original) > limit) == 0;
}

// Strip k read from the image with cv::remap (maps hold normalised points).
cv::Mat readStrip(const cv::Mat& image, const cv::Mat& stripMap) {
  cv::Mat pixels = stripMap.mul(cv::Scalar(kWidth, kHeight)), out;
  cv::remap(image, out, pixels, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

// Scales the Lab lightness of columns [from, to) by `l` and then blue by `b`.
void darken(cv::Mat& frame, int from, int to, double l, double b) {
  cv::Mat part = frame.colRange(from, to), lab;
  cv::cvtColor(part, lab, cv::COLOR_BGR2Lab);
  std::vector<cv::Mat> ch;
  cv::split(lab, ch);
  ch[0].convertTo(ch[0], -1, l);
  cv::merge(ch, lab);
  cv::cvtColor(lab, part, cv::COLOR_Lab2BGR);
  std::vector<cv::Mat> bgr;
  cv::split(part, bgr);
  bgr[0].convertTo(bgr[0], -1, b);
  cv::merge(bgr, part);
}

std::string captureAdjust(kor::ColorAdjustment& a, cv::Mat& image) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  a.adjust(image);
  const std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

class DualFisheye : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    rig_ = korv::MakeRig(kHeight, 13, 3, 3);
    frame_ = renderFrame(rig_);
  }
  void SetUp() override {
    adjust_.setOffsetAndSize(rig_.OffsetText(), kWidth, kHeight);
    ASSERT_EQ(adjust_.stripMaps().size(), 2u);
  }
  static korv::LensRig rig_;
  static cv::Mat frame_;
  kor::ColorAdjustment adjust_;
};
korv::LensRig DualFisheye::rig_;
cv::Mat DualFisheye::frame_;

TEST_F(DualFisheye, DarkerHalfIsRaisedAndLensOneTakesLensZerosBalance) {
  struct Case {
    int darkFrom, darkTo;
    double l, b;
  };
  for (const Case& c : {Case{kWidth / 2, kWidth, 0.8, 0.9}, Case{0, kWidth / 2, 0.8, 1.0}}) {
    SCOPED_TRACE(c.darkFrom);
    cv::Mat frame = frame_.clone();
    darken(frame, c.darkFrom, c.darkTo, c.l, c.b);
    const cv::Mat before = frame.clone();
    std::vector<cv::Mat> s = {readStrip(frame, adjust_.stripMaps()[0]), readStrip(frame, adjust_.stripMaps()[1])};
    cv::Mat l0, l1;
    cv::cvtColor(s[0], l0, cv::COLOR_BGR2Lab);
    cv::cvtColor(s[1], l1, cv::COLOR_BGR2Lab);
    ASSERT_GT(std::abs(cv::mean(l0)[0] - cv::mean(l1)[0]), 15.0);  // a real step to remove

    adjust_.adjust(frame);
    s = {readStrip(frame, adjust_.stripMaps()[0]), readStrip(frame, adjust_.stripMaps()[1])};
    cv::cvtColor(s[0], l0, cv::COLOR_BGR2Lab);
    cv::cvtColor(s[1], l1, cv::COLOR_BGR2Lab);
    EXPECT_NEAR(cv::mean(l0)[0], cv::mean(l1)[0], 2.0);
    const cv::Scalar m0 = cv::mean(s[0]), m1 = cv::mean(s[1]);
    EXPECT_NEAR((m1[0] / m1[1]) / (m0[0] / m0[1]), 1.0, 0.02);
    EXPECT_NEAR((m1[2] / m1[1]) / (m0[2] / m0[1]), 1.0, 0.02);
    if (c.darkFrom > 0) {
      // Lens 0 is the brighter half: only the Lab round trip touches it.
      EXPECT_TRUE(withinRoundTrip(frame.colRange(0, kWidth / 2), before.colRange(0, kWidth / 2)));
    }
  }
}

TEST_F(DualFisheye, UnchangedFrameOnlyTakesTheLabRoundTrip) {
  cv::Mat frame = frame_.clone();
  adjust_.adjust(frame);
  EXPECT_TRUE(withinRoundTrip(frame, frame_));
}

TEST_F(DualFisheye, TimingLineOnEveryCall) {
  cv::Mat frame = frame_.clone();
  for (int k = 0; k < 2; ++k) EXPECT_NE(captureAdjust(adjust_, frame).find("adjustment time:"), std::string::npos);
}

TEST_F(DualFisheye, OtherSizesAndTypesAreRefused) {
  for (cv::Mat bad : {cv::Mat(kHeight, kWidth - 2, CV_8UC3, cv::Scalar(90, 100, 110)),
                      cv::Mat(kHeight, kWidth, CV_8UC1, cv::Scalar(100)),
                      cv::Mat(kHeight, kWidth, CV_8UC4, cv::Scalar(100, 100, 100, 100))}) {
    const cv::Mat copy = bad.clone();
    EXPECT_NE(captureAdjust(adjust_, bad).find("image unchanged"), std::string::npos);
    EXPECT_EQ(cv::norm(bad, copy, cv::NORM_INF), 0.0);
  }
  kor::ColorAdjustment fresh;
  cv::Mat frame = frame_.clone();
  EXPECT_NE(captureAdjust(fresh, frame).find("before setOffsetAndSize"), std::string::npos);
  EXPECT_EQ(cv::norm(frame, frame_, cv::NORM_INF), 0.0);
}

TEST_F(DualFisheye, DarkStripSkipsTheBrightnessAndBalanceSteps) {
  // Lens 1 black under its strip: its strip mean is 0, so no ratio exists.
  cv::Mat frame = frame_.clone();
  const cv::Mat& m = adjust_.stripMaps()[1];
  for (int i = 0; i < m.rows; ++i)
    for (int j = 0; j < m.cols; ++j) {
      const cv::Vec2f p = m.at<cv::Vec2f>(i, j);
      cv::circle(frame, cv::Point(cvRound(p[0] * kWidth), cvRound(p[1] * kHeight)), 2, cv::Scalar::all(0), -1);
    }
  const cv::Mat before = frame.clone();
  adjust_.adjust(frame);
  EXPECT_TRUE(withinRoundTrip(frame, before));

  cv::Mat black(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
  adjust_.adjust(black);
  EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
}

TEST_F(DualFisheye, BothStripsShowTheSameSeamPoints) {
  cv::Mat a(900, 30, CV_32FC2), b(900, 30, CV_32FC2);
  adjust_.buildSeamStrip(a, 0, 6);
  adjust_.buildSeamStrip(b, 1, 6);
  for (int i = 0; i < a.rows; i += 7)
    for (int j = 0; j < a.cols; ++j) {
      const cv::Vec2f p = a.at<cv::Vec2f>(i, j), q = b.at<cv::Vec2f>(i, j);
      const float dx = std::abs(p[0] - q[0]);
      EXPECT_LT(std::min(dx, 1023.0f - dx), 1e-2) << i << "," << j;
      EXPECT_NEAR(p[1], q[1], 1e-2) << i << "," << j;
    }
  // Row 0 of the centre line: latitude -150 on the seam circle x = 0, i.e.
  // the direction (0, 0.5, -0.866): longitude 3 pi / 2, 150 degrees off +Z.
  const cv::Vec2f top = 0.5f * (a.at<cv::Vec2f>(0, 14) + a.at<cv::Vec2f>(0, 15));
  EXPECT_NEAR(top[0], 0.75f * 1023, 0.05);
  EXPECT_NEAR(top[1], 150.0f / 180.0f * 511, 0.05);
}

TEST(DualFisheyeSetup, VersionFiveMirrorsLensZerosMap) {
  kor::ColorAdjustment v3, v5;
  v3.setOffsetAndSize(korv::MakeRig(kHeight, 13, 3, 0).OffsetText(), kWidth, kHeight);
  v5.setOffsetAndSize(korv::MakeRig(kHeight, 13, 5, 0).OffsetText(), kWidth, kHeight);
  ASSERT_EQ(v5.panoLensMaps().size(), 2u);
  std::vector<cv::Mat> a, b;
  cv::split(v3.panoLensMaps()[0], a);
  cv::split(v5.panoLensMaps()[0], b);
  EXPECT_LT(cv::norm(b[0], 0.5 - a[0], cv::NORM_INF), 1e-6);
  EXPECT_EQ(cv::norm(b[1], a[1], cv::NORM_INF), 0.0);
  // Pixels the lens does not see were (0, 0) and become (0.5, 0).
  const cv::Mat unseen = (a[0] == 0) & (a[1] == 0);
  ASSERT_GT(cv::countNonZero(unseen), 0);
  EXPECT_EQ(cv::countNonZero((b[0] != 0.5f) & unseen), 0);
  EXPECT_EQ(cv::norm(v3.panoLensMaps()[1], v5.panoLensMaps()[1], cv::NORM_INF), 0.0);
}

TEST(DualFisheyeSetup, VignettingOnlyForLensTypes15And23) {
  const cv::Mat grey(kHeight, kWidth, CV_8UC3, cv::Scalar::all(120));
  const korv::LensRig rig15 = korv::MakeRig(kHeight, 15, 3, 0);
  kor::ColorAdjustment a15, a13;
  a15.setOffsetAndSize(rig15.OffsetText(), kWidth, kHeight);
  a13.setOffsetAndSize(korv::MakeRig(kHeight, 13, 3, 0).OffsetText(), kWidth, kHeight);
  // Gain 1 inside 0.7 of the radius, 2^0.3 at the rim (row 19: 221 px up).
  const cv::Mat& g = a15.vignetteGain();
  const int cx = static_cast<int>(rig15.lenses[0].cx), cy = static_cast<int>(rig15.lenses[0].cy);
  EXPECT_EQ(g.at<float>(cy, cx), 1.0f);
  EXPECT_NEAR(g.at<float>(cy - 221, cx), std::pow(2.0, 0.3), 2e-3);
  EXPECT_EQ(cv::norm(a13.vignetteGain(), g, cv::NORM_INF), 0.0);  // built for every type

  cv::Mat out15 = grey.clone(), out13 = grey.clone();
  a15.adjust(out15);
  a13.adjust(out13);
  EXPECT_TRUE(withinRoundTrip(out13, grey));
  EXPECT_TRUE(withinRoundTrip(out15(cv::Rect(cx - 50, cy - 50, 100, 100)), grey(cv::Rect(cx - 50, cy - 50, 100, 100))));
  EXPECT_GT(out15.at<cv::Vec3b>(cy - 218, cx)[1], out13.at<cv::Vec3b>(cy - 218, cx)[1] + 15);
}

TEST(DualFisheyeRoutines, SolveGainsMatchesTheClosedForm) {
  const cv::Mat a(20, 30, CV_8U, cv::Scalar(100)), b(20, 30, CV_8U, cv::Scalar(50));
  const cv::Mat gains = kor::ColorAdjustment::solveGains(a, b);
  ASSERT_EQ(gains.size(), cv::Size(1, 2));
  // Per pixel: [[2b + 2a m1^2, -2a m1 m2], [-2a m1 m2, 2b + 2a m2^2]] g = [2b, 2b].
  const double al = 0.01, be = 100, m1 = 100, m2 = 50;
  const double A = 2 * be + 2 * al * m1 * m1, D = 2 * be + 2 * al * m2 * m2, C = 2 * al * m1 * m2;
  const double det = A * D - C * C;
  EXPECT_NEAR(gains.at<double>(0), 2 * be * (D + C) / det, 1e-12);
  EXPECT_NEAR(gains.at<double>(1), 2 * be * (A + C) / det, 1e-12);
  EXPECT_LT(gains.at<double>(0), gains.at<double>(1));  // the brighter image is lowered
}

TEST(DualFisheyeRoutines, StripMeansCountOnlyCloseRowsAndZeroWithoutAny) {
  cv::Mat A(2, 1, CV_8UC3, cv::Scalar(10, 20, 30)), B(2, 1, CV_8UC3, cv::Scalar(12, 20, 30));
  B.at<cv::Vec3b>(1) = cv::Vec3b(90, 20, 30);
  cv::Scalar mA, mB;
  kor::ColorAdjustment::getStripMeans(A, B, mA, mB, 30);
  EXPECT_EQ(mA, cv::Scalar(10, 20, 30, 0));
  EXPECT_EQ(mB, cv::Scalar(12, 20, 30, 0));
  kor::ColorAdjustment::getStripMeans(A, B, mA, mB, 2);  // difference 2 is not below 2
  EXPECT_EQ(mA, cv::Scalar::all(0));
  EXPECT_EQ(mB, cv::Scalar::all(0));
}

TEST(DualFisheyeRoutines, DirectionMapPoles) {
  kor::ColorAdjustment a;  // 1024 x 512 panorama
  cv::Mat d;
  a.buildDirectionMap(d, 4);
  ASSERT_EQ(d.size(), cv::Size(1024, 512));
  EXPECT_NEAR(cv::norm(d.at<cv::Vec3f>(0, 100) - cv::Vec3f(0, 0, 1)), 0, 1e-6);
  EXPECT_NEAR(cv::norm(d.at<cv::Vec3f>(511, 100) - cv::Vec3f(0, 0, -1)), 0, 1e-6);
  // Columns span 2 pi over width - 1: the last column is the first.
  EXPECT_NEAR(cv::norm(d.at<cv::Vec3f>(200, 0) - d.at<cv::Vec3f>(200, 1023)), 0, 1e-5);
}

}  // namespace

namespace {

TEST(DualFisheyeRoutines, RadialRampRisesFromSevenTenthsToTheRimGain) {
  kor::ColorAdjustment a;  // lens centres (240, 240) and (720, 240), radius 220.8
  a.setOffsetAndSize(korv::MakeRig(kHeight, 13, 3, 0).OffsetText(), kWidth, kHeight);
  cv::Mat lens0(kHeight, kHeight, CV_8U, cv::Scalar(100)), lens1 = lens0.clone();
  a.compensateRadialRamp(lens0, lens1, 1.3f, 1.6f);
  EXPECT_EQ(lens0.at<uint8_t>(240, 240), 100);
  EXPECT_EQ(lens0.at<uint8_t>(240, 240 + 150), 100);  // q = 0.68
  // 220 px up: q = 0.9964, gain 1 + (rim - 1) (q - 0.7) / 0.3.
  EXPECT_EQ(lens0.at<uint8_t>(20, 240), 130);
  EXPECT_EQ(lens1.at<uint8_t>(20, 240), 159);  // lens 1 columns count from the frame's middle
}

}  // namespace
