// The steps of the region circle search, on small synthetic images.

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinderImpl.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

using kor::CircleFinderImpl;
using kor::CircleResult;

// Grey frame with a disc whose brightness falls towards its rim, the way a
// fisheye picture darkens at its border; black outside. Pixel (x, y) is the
// point (x, y). Results are within about one working pixel: the search works
// on a downscaled copy and maps its pixels back without a half-pixel shift.
cv::Mat discFrame(cv::Size size, cv::Point2d center, double radius) {
  cv::Mat frame(size, CV_8U);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const double d = std::hypot(x - center.x, y - center.y);
      frame.at<uint8_t>(y, x) = d >= radius ? 0 : cv::saturate_cast<uint8_t>(40 + 215 * std::sqrt(1 - d / radius));
    }
  }
  return frame;
}

std::vector<cv::Point2f> circlePoints(cv::Point2f center, float radius, int count) {
  std::vector<cv::Point2f> points;
  for (int k = 0; k < count; ++k) {
    const double a = 2 * CV_PI * k / count;
    points.emplace_back(static_cast<float>(center.x + radius * std::cos(a)),
                        static_cast<float>(center.y + radius * std::sin(a)));
  }
  return points;
}

TEST(CircleSearch, BestValueVotesForTheMostFrequentValue) {
  struct Case {
    std::vector<float> history;
    float best;
  };
  const Case cases[] = {
      {{812, 812, 812, 0, 0}, 812},  // the run before the zeros
      {{5, 4, 3}, 4},                // no repeat: the middle of the sorted history
      {{5, 0, 0}, 0},                // one success among three: the middle is 0
      {{7, 7, 9, 9}, 9},             // equal runs: the larger value comes first
      {{3, 9, 3, 1, 3}, 3},
      {{6, 6, 2, 2, 2}, 2},          // a longer run later wins
      {{}, 0},
      {{417.5f}, 417.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CircleFinderImpl::findBestValue(c.history), c.best) << ::testing::PrintToString(c.history);
  }
}

TEST(CircleSearch, InitBandsOnATwoToOneFrame) {
  // Every row of the table shares the base 480 on a 1920 x 960 frame.
  struct Case {
    int type;
    double lo, hi;
  };
  const Case cases[] = {{11, 0.96, 1.06}, {3, 0.85, 1.05}, {13, 0.9, 1.02}, {2, 0.95, 1.05},
                        {23, 0.85, 1.05}, {32, 0.9, 1.02}, {13 + 3 * 256, 0.9, 1.02}};
  CircleFinderImpl impl;
  for (const Case& c : cases) {
    impl.init(1920, 960, c.type, 3);
    EXPECT_EQ(impl.minRadius(), static_cast<float>(c.lo * 480.0f)) << c.type;
    EXPECT_EQ(impl.maxRadius(), static_cast<float>(c.hi * 480.0f)) << c.type;
  }
  impl.init(1000, 960, 11, 3);  // height-based row
  EXPECT_EQ(impl.minRadius(), static_cast<float>(0.96 * 480.0f));
  impl.init(1000, 960, 3, 3);  // width-based row
  EXPECT_EQ(impl.minRadius(), static_cast<float>(0.85 * 250.0f));
}

TEST(CircleSearch, ContrastStretch) {
  cv::Mat image = (cv::Mat_<uint8_t>(1, 5) << 20, 70, 110, 120, 21);
  CircleFinderImpl::stretchContrast(image);
  EXPECT_EQ(image.at<uint8_t>(0), 0);
  EXPECT_EQ(image.at<uint8_t>(1), 150);
  EXPECT_EQ(image.at<uint8_t>(2), 255);  // 270 saturates
  EXPECT_EQ(image.at<uint8_t>(3), 255);
  EXPECT_EQ(image.at<uint8_t>(4), 3);
  cv::Mat flat(2, 2, CV_8U, cv::Scalar(9));
  CircleFinderImpl::stretchContrast(flat);
  EXPECT_EQ(cv::countNonZero(flat), 0);
}

TEST(CircleSearch, CircleThroughThreePoints) {
  float cx = -1, cy = -1, r = -1;
  ASSERT_TRUE(CircleFinderImpl::circleThrough({0, 0}, {2, 0}, {0, 2}, cx, cy, r));
  EXPECT_FLOAT_EQ(cx, 1);
  EXPECT_FLOAT_EQ(cy, 1);
  EXPECT_FLOAT_EQ(r, std::sqrt(2.0f));
  EXPECT_FALSE(CircleFinderImpl::circleThrough({0, 0}, {1, 1}, {3, 3}, cx, cy, r));
  EXPECT_FALSE(CircleFinderImpl::circleThrough({5, 1}, {5, 7}, {5, 2}, cx, cy, r));
}

TEST(CircleSearch, CentreWindowIsStrict) {
  CircleFinderImpl impl;
  impl.setRandomSeed(3);
  // 300 x 300 image: the window is |dx| < 50 around (150, 150).
  for (int off : {49, 50}) {
    float cx, cy, r;
    impl.findCenter(circlePoints({150.0f + off, 150.0f}, 60, 400), 300, 300, 50, 70, cx, cy, r);
    if (off < 50) {
      EXPECT_EQ(r, 60);
      EXPECT_EQ(cx, 150 + off);
      EXPECT_EQ(cy, 150);
    } else {
      EXPECT_EQ(r, 0) << "a centre 300 div 6 off is outside the window";
    }
  }
}

TEST(CircleSearch, AcceptanceNeedsInliersAboveTheRadiusFactor) {
  // Every point lies on the circle of radius 200, so every triple finds it.
  struct Case {
    bool strict;
    int points;
    float radius;
  };
  const Case cases[] = {{true, 240, 0}, {true, 241, 200}, {false, 100, 0}, {false, 101, 200}};
  for (const Case& c : cases) {
    CircleFinderImpl impl;
    impl.setRandomSeed(11);
    impl.setStrictCircle(c.strict);
    float cx, cy, r;
    impl.findCenter(circlePoints({300, 300}, 200, c.points), 600, 600, 150, 250, cx, cy, r);
    EXPECT_EQ(r, c.radius) << c.strict << " " << c.points;
  }
  // Outside the radius band nothing is a candidate.
  CircleFinderImpl impl;
  float cx, cy, r;
  impl.findCenter(circlePoints({300, 300}, 200, 400), 600, 600, 201, 250, cx, cy, r);
  EXPECT_EQ(r, 0);
}

TEST(CircleSearch, RefinementReachesTheSubpixelCircle) {
  const auto points = circlePoints({100.37f, 99.81f}, 80.6f, 500);
  float cx = 100, cy = 100, r = 81;
  CircleFinderImpl::refineCircle(points, cx, cy, r);
  EXPECT_NEAR(cx, 100.37f, 1e-3);
  EXPECT_NEAR(cy, 99.81f, 1e-3);
  EXPECT_NEAR(r, 80.6f, 1e-3);
}

TEST(CircleSearch, FindsALargeRegionsCircle) {
  // 2880 x 2880: a 400 x 400 working image, the default ring 184 ... 261
  // working pixels (1325 ... 1879 frame pixels) from the centre.
  const cv::Point2d center(1447.3, 1434.6);
  const double radius = 1380.4;
  const cv::Mat frame = discFrame({2880, 2880}, center, radius);
  CircleFinderImpl impl;
  impl.setRandomSeed(1);
  impl.setRadiusRange(1300, 1450);
  impl.addRoi(0, 0, 1, 1);
  CircleResult result;
  impl.find(frame, result, 0);
  // One working pixel is 7.2 frame pixels.
  EXPECT_NEAR(result.x, center.x, 4.0);
  EXPECT_NEAR(result.y, center.y, 4.0);
  EXPECT_NEAR(result.radius, radius, 4.0);
}

TEST(CircleSearch, SecondRegionReportsFramePixels) {
  // Right half of a 2:1 frame: x includes the width of the left half.
  const cv::Point2d center(1440.8, 478.2);
  const cv::Mat frame = discFrame({1920, 960}, center, 455.0);
  CircleFinderImpl impl;
  impl.setRandomSeed(2);
  impl.init(1920, 960, 2, 3);
  impl.setRadiusRange(440, 470);
  impl.addRoi(0, 0, 0.5f, 1);
  impl.addRoi(0.5f, 0, 0.5f, 1);
  CircleResult left, right;
  impl.find(frame, left, 0);
  impl.find(frame, right, 1);
  EXPECT_EQ(left.radius, 0);
  EXPECT_EQ(left.x, 0);
  EXPECT_NEAR(right.x, center.x, 1.5);
  EXPECT_NEAR(right.y, center.y, 1.5);
  EXPECT_NEAR(right.radius, 455.0, 1.5);
}

TEST(CircleSearch, TinyAndOutsideRegionsFindNothing) {
  CircleFinderImpl impl;
  impl.setRandomSeed(4);
  impl.setRadiusRange(5, 40);
  // 1000 x 40: scaled by 0.4 to 400 x 16, too small for the edge tests.
  impl.addRoi(0, 0, 1, 1);
  // Reaches past the right border: the search fails and reports nothing.
  impl.addRoi(0.8f, 0, 0.5f, 1);
  const cv::Mat frame = discFrame({1000, 40}, {500, 20}, 19);
  for (int region = 0; region < 2; ++region) {
    CircleResult result;
    impl.find(frame, result, region);
    EXPECT_EQ(result.radius, 0) << region;
  }
  CircleResult tiny;
  impl.find(frame, tiny, 0);
  EXPECT_EQ(tiny.x, 0);  // the region's top-left corner
  EXPECT_EQ(tiny.y, 0);
}

TEST(CircleSearch, ModeOneFindsACircleOnTheTopEdge) {
  // Circles centred on the top edge: only their lower arcs are in the frame.
  cv::Mat frame = cv::Mat::zeros(960, 1920, CV_8U);
  const double radius = 900;
  for (const cv::Point2d center : {cv::Point2d(480.4, 0), cv::Point2d(1439.6, 0)}) {
    cv::Mat disc = discFrame({1920, 960}, center, radius);
    cv::max(frame, disc, frame);
  }
  CircleFinderImpl impl;
  impl.setRandomSeed(5);
  impl.setMode(1);
  impl.setStrictCircle(false);
  impl.setRadiusRange(850, 950);
  impl.addRoi(0, 0, 0.5f, 1);
  impl.addRoi(0.5f, 0, 0.5f, 1);
  CircleResult left, right;
  impl.find(frame, left, 0);
  impl.find(frame, right, 1);
  // Without the padding's shift y would be 960 too large. One working pixel
  // is 4.8 frame pixels here.
  EXPECT_NEAR(left.y, 0, 6.0);
  EXPECT_NEAR(right.y, 0, 6.0);
  EXPECT_NEAR(left.x, 480.4, 6.0);
  EXPECT_NEAR(right.x, 1439.6, 6.0);
  EXPECT_NEAR(left.radius, radius, 6.0);
}

}  // namespace
