// Disc, polar and rotation image operations, checked against OpenCV's remap
// and dilate and against closed-form positions.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/ColorAdjustment/ImageOps.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/test/colour_test_util.h"
#include "ZidaDuzuvuvaViv/geometry/GeometryUtils.h"

namespace {

TEST(ImageOps, DiscMaskKeepsPixelsWithinHalfTheWidthAndStaysInRows) {
  cv::Mat m(4, 4, CV_8U, cv::Scalar(7));
  kor::makeDiscMask(m);
  EXPECT_EQ(cv::countNonZero(m), 12);
  for (auto p : {cv::Point(0, 0), cv::Point(3, 0), cv::Point(0, 3), cv::Point(3, 3)}) EXPECT_EQ(m.at<uint8_t>(p), 0);
  EXPECT_EQ(m.at<uint8_t>(0, 1), 255);

  // Fewer rows than columns: only the image's own rows are written.
  cv::Mat big(5, 8, CV_8U, cv::Scalar(9));
  cv::Mat shortRows = big.rowRange(0, 2);
  kor::makeDiscMask(shortRows);
  EXPECT_EQ(cv::countNonZero(big.rowRange(2, 5) != 9), 0);
  EXPECT_EQ(shortRows.at<uint8_t>(1, 4), 255);  // distance hypot(2.5, 0.5) <= 4
  EXPECT_EQ(shortRows.at<uint8_t>(0, 0), 0);

  kor::makeFullMask(m);
  EXPECT_EQ(cv::countNonZero(m), 16);
}

TEST(ImageOps, MaskConversions) {
  const cv::Mat ref(2, 3, CV_8U);
  const cv::Mat mask = (cv::Mat_<uint8_t>(2, 4) << 0, 1, 255, 9, 0, 0, 3, 9);
  cv::Mat f;
  kor::maskToFloat(ref, f, mask);
  EXPECT_EQ(f.size(), ref.size());
  EXPECT_EQ(cv::countNonZero(f != (cv::Mat_<float>(2, 3) << 0, 1, 1, 0, 0, 1)), 0);

  // The threshold is compared in double: the float nearest 0.2 is above it.
  const float at = 0.2f, below = std::nextafter(0.2f, 0.0f);
  const cv::Mat alpha = (cv::Mat_<float>(1, 4) << at, below, 1.0f, -1.0f);
  const cv::Mat m = kor::alphaToMaskSerial(alpha);
  ASSERT_EQ(m.type(), CV_8U);
  EXPECT_EQ(cv::countNonZero(m != (cv::Mat_<uint8_t>(1, 4) << 255, 0, 255, 0)), 0);
}

TEST(ImageOps, PositiveRunExtent) {
  struct Case {
    std::vector<float> row;
    int x, width;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1, 0}, 1, 2},        {{1, 0, 0, 1}, 3, 2},     {{0, 0, 0, 0}, -1, 0}, {{1, 1, 1, 1}, 0, 4},
      {{2, 0, 3, 0, 1, 1}, 4, 3},  {{0, -1, 0.5f, 0}, 2, 1}, {{1, 0, 1, 0}, 0, 3},
  };
  for (const auto& c : cases) {
    cv::Mat m(3, static_cast<int>(c.row.size()), CV_32F, cv::Scalar(5));
    for (size_t j = 0; j < c.row.size(); ++j) m.at<float>(0, static_cast<int>(j)) = c.row[j];
    EXPECT_EQ(kor::positiveRunExtent(m), cv::Rect(c.x, 0, c.width, 3)) << cv::Mat(c.row).t();
  }
}

TEST(ImageOps, KeepFirstRunPerRowCarriesTheStartColumn) {
  cv::Mat m = (cv::Mat_<uint8_t>(2, 8) << 7, 7, 0, 0, 0, 255, 255, 0,  //
               0, 0, 0, 255, 255, 0, 0, 5);
  int start = 2;
  kor::keepFirstRunPerRow(m, start);
  // Row 0: columns 0-1 cleared, the run starts after column 4 and its last
  // pixel is dropped. Row 1: columns 0-3 cleared by the carried start, so
  // its run is gone; the last column is never touched.
  const cv::Mat expected = (cv::Mat_<uint8_t>(2, 8) << 0, 0, 0, 0, 0, 255, 0, 0,  //
                            0, 0, 0, 0, 0, 0, 0, 5);
  EXPECT_EQ(cv::countNonZero(m != expected), 0) << m;
  EXPECT_EQ(start, 3);
}

TEST(ImageOps, PolarAndDiscPositions) {
  cv::Mat toDisc(3, 8, CV_32FC2, cv::Scalar(-1, -1));
  kor::makePolarToDiscMap(toDisc, 9, 7);
  for (int j = 0; j < 8; ++j) {
    EXPECT_FLOAT_EQ(toDisc.at<cv::Vec2f>(0, j)[0], 4.0f);
    EXPECT_FLOAT_EQ(toDisc.at<cv::Vec2f>(0, j)[1], 3.0f);
  }
  // Column 0 points down (+y), column K/4 towards -x at the full radius 4.
  EXPECT_NEAR(toDisc.at<cv::Vec2f>(2, 0)[0], 4.0f, 1e-5);
  EXPECT_NEAR(toDisc.at<cv::Vec2f>(2, 0)[1], 7.0f, 1e-5);
  EXPECT_NEAR(toDisc.at<cv::Vec2f>(2, 2)[0], 0.0f, 1e-5);
  EXPECT_NEAR(toDisc.at<cv::Vec2f>(2, 2)[1], 3.0f, 1e-5);

  cv::Mat toPolar(5, 5, CV_32FC2, cv::Scalar(-1, -1));
  kor::makeDiscToPolarMap(toPolar, 16, 9);
  EXPECT_EQ(toPolar.at<cv::Vec2f>(4, 2), cv::Vec2f(0, 8));   // straight down, full radius
  EXPECT_EQ(toPolar.at<cv::Vec2f>(2, 0), cv::Vec2f(4, 8));   // -x: a quarter turn
  EXPECT_EQ(toPolar.at<cv::Vec2f>(2, 2), cv::Vec2f(0, 0));   // centre
  EXPECT_EQ(toPolar.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));   // outside the radius
  EXPECT_NEAR(toPolar.at<cv::Vec2f>(2, 4)[0], 12.0f, 1e-5);  // +x: three quarters

  // Two-channel polar -> disc samples the polar image at those positions: a
  // polar image holding (column, row) gives the map back where unclamped.
  cv::Mat polar(9, 16, CV_32FC2);
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 16; ++j) polar.at<cv::Vec2f>(i, j) = cv::Vec2f(j, i);
  cv::Mat disc, ref(16, 16, CV_32FC2);
  kor::polarToDiscF32x2(polar, disc);
  kor::makeDiscToPolarMap(ref, 16, 9);
  ASSERT_EQ(disc.size(), cv::Size(16, 16));
  int compared = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const cv::Vec2f r = ref.at<cv::Vec2f>(i, j);
      if (r[0] > 15.0f) continue;
      EXPECT_NEAR(disc.at<cv::Vec2f>(i, j)[0], r[0], 1e-3) << i << "," << j;
      EXPECT_NEAR(disc.at<cv::Vec2f>(i, j)[1], r[1], 1e-3) << i << "," << j;
      ++compared;
    }
  EXPECT_GT(compared, 150);
  EXPECT_EQ(disc.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
}

TEST(ImageOps, DiscPolarDiscRoundTripOfASmoothDisc) {
  const int A = 64;
  // At most about one level per pixel: the angle is clamped, not wrapped,
  // between the last polar column and the first.
  auto f = [](double u, double v) { return 128.0 + 30.0 * u + 20.0 * v + 10.0 * u * v; };
  cv::Mat disc(A, A, CV_32F);
  for (int i = 0; i < A; ++i)
    for (int j = 0; j < A; ++j)
      disc.at<float>(i, j) = static_cast<float>(f((j - (A - 1) / 2.0) / (A / 2.0), (i - (A - 1) / 2.0) / (A / 2.0)));
  const int K = static_cast<int>(std::ceil(2 * M_PI * A / 2));
  cv::Mat polar(A / 2 + 1, K, CV_32F), back;
  kor::discToPolarF32(disc, polar);
  // Row 0 is the centre in every column.
  EXPECT_NEAR(polar.at<float>(0, 0), 128.0f, 1e-3);
  EXPECT_NEAR(polar.at<float>(0, K / 3), 128.0f, 1e-3);
  kor::polarToDiscF32(polar, back);
  ASSERT_EQ(back.size(), cv::Size(K, K));
  const double c = (K - 1) / 2.0, r = K / 2.0;
  double worst = 0;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) {
      const double u = (j - c) / r, v = (i - c) / r;
      if (std::hypot(u, v) > 0.9) continue;
      worst = std::max(worst, std::abs(back.at<float>(i, j) - f(u, v)));
    }
  EXPECT_LT(worst, 1.0);
  EXPECT_EQ(back.at<float>(0, 0), 0.0f);

  // The 8-bit form takes the largest of the four pixels around each point.
  cv::Mat disc8(A, A, CV_8U, cv::Scalar(0)), polar8(8, 16, CV_8U);
  disc8.at<uint8_t>(A / 2, A / 2) = 200;  // one of the four pixels around the centre
  kor::discToPolarU8Max(disc8, polar8);
  EXPECT_EQ(cv::countNonZero(polar8.row(0) != 200), 0);
  EXPECT_EQ(cv::countNonZero(polar8.rowRange(1, 8)), 0);
}

class Rotate90 : public testing::Test {
 protected:
  static constexpr int kW = 64, kH = 33;
  void SetUp() override {
    dirs_ = colourtest::directions(kW, kH);
    float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    kor::rotateY(90.0f, R);
    map_.create(kH, kW, CV_32FC2);
    for (int i = 0; i < kH; ++i)
      for (int j = 0; j < kW; ++j) {
        const cv::Point2f p = kor::rotatedPosition(cv::Point2f(j, i), R, dirs_, kW, kH);
        map_.at<cv::Vec2f>(i, j) = cv::Vec2f(p.x, p.y);
      }
  }
  cv::Mat dirs_, map_;
};

TEST_F(Rotate90, IdentityKeepsPixelPositions) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (auto q : {cv::Point2f(5, 3), cv::Point2f(40, 16), cv::Point2f(63, 30), cv::Point2f(10.5f, 7.25f)}) {
    const cv::Point2f p = kor::rotatedPosition(q, I, dirs_, kW, kH);
    EXPECT_NEAR(p.x, q.x, 0.05) << q;
    EXPECT_NEAR(p.y, q.y, 0.05) << q;
  }
}

TEST_F(Rotate90, FloatTurnMatchesRemapAndPutsTheFirstAxisAtThePoles) {
  cv::Mat x;
  cv::extractChannel(dirs_, x, 0);
  cv::Mat img = x.clone(), ref;
  cv::remap(x, ref, map_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  kor::rotateImage90F32(img, dirs_);
  double maxDiff = 0;
  cv::minMaxLoc(cv::abs(img - ref), nullptr, &maxDiff);
  EXPECT_LT(maxDiff, 0.01);  // remap's 1/32-pixel steps on a slope of at most 0.1 per pixel
  // The turned panorama shows +x on its top row, x = 0 on the middle row
  // and -x on the bottom row.
  for (int j = 0; j < kW; j += 7) {
    EXPECT_NEAR(img.at<float>(0, j), 1.0f, 0.01) << j;
    EXPECT_NEAR(img.at<float>(kH / 2, j), 0.0f, 0.02) << j;
    EXPECT_NEAR(img.at<float>(kH - 1, j), -1.0f, 0.01) << j;
  }

  // Two channels turn like two single-channel images.
  cv::Mat y, two;
  cv::extractChannel(dirs_, y, 1);
  cv::merge(std::vector<cv::Mat>{x, y}, two);
  kor::rotateImage90F32x2(two, dirs_);
  cv::Mat yTurned = y.clone(), parts[2];
  kor::rotateImage90F32(yTurned, dirs_);
  cv::split(two, parts);
  EXPECT_EQ(cv::countNonZero(parts[0] != img), 0);
  EXPECT_EQ(cv::countNonZero(parts[1] != yTurned), 0);
}

TEST_F(Rotate90, ByteTurnTakesTheLargestNeighbour) {
  cv::Mat img(kH, kW, CV_8U);
  cv::randu(img, 0, 256);
  // Reference: the 2 x 2 maximum (dilation anchored top-left, edges
  // replicated), read at the truncated, clamped position.
  cv::Mat dil;
  cv::dilate(img, dil, cv::Mat::ones(2, 2, CV_8U), cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
  cv::Mat ref(kH, kW, CV_8U);
  for (int i = 0; i < kH; ++i)
    for (int j = 0; j < kW; ++j) {
      const cv::Vec2f p = map_.at<cv::Vec2f>(i, j);
      const int xi = std::min(static_cast<int>(std::max(p[0], 0.0f)), kW - 1);
      const int yi = std::min(static_cast<int>(std::max(p[1], 0.0f)), kH - 1);
      ref.at<uint8_t>(i, j) = dil.at<uint8_t>(yi, xi);
    }
  kor::rotateImage90U8Max(img, dirs_);
  EXPECT_EQ(cv::countNonZero(img != ref), 0);
}

}  // namespace
