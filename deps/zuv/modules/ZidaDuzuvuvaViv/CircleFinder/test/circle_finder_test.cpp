// The detector front: queues, workers, the vote and the accepted inputs.

#include "ZidaDuzuvuvaViv/CircleFinder/CircleFinder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// BGR frame with two lens discs (colour falls towards the rim) on black.
cv::Mat twoLensFrame() {
  cv::Mat frame = cv::Mat::zeros(480, 960, CV_8UC3);
  // Both centres lie off the middles of their halves, (240, 240) and (720, 240), by more than the
  // 1 pixel tolerance on at least one axis, so a finder that merely echoed a region's centre would
  // fail.
  const cv::Point2d centers[2] = {{241.3, 238.6}, {719.2, 241.7}};
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const cv::Point2d c = centers[x < 480 ? 0 : 1];
      // The distance is taken from the pixel's centre and divided by the radius 226, so d is 0 in
      // the middle and 1 on the rim.
      const double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) / 226.0;
      if (d < 1) {
        // At the rim v reaches 0 and the colour is still (30, 60, 20), about grey 45, which leaves
        // a step against the black. Inside, brightness rises towards the centre, the direction the
        // edge filter keeps.
        const double v = std::sqrt(1 - d);
        frame.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uint8_t>(30 + 200 * v),
                                              cv::saturate_cast<uint8_t>(60 + 150 * v),
                                              cv::saturate_cast<uint8_t>(20 + 230 * v));
      }
    }
  }
  return frame;
}

struct Circles {
  std::vector<float> x, y, r;
};

void setUp(kor::CircleFinder& finder) {
  // The fixed seed makes the random point search repeatable, which the exact comparisons between
  // separate finders need.
  finder.setRandomSeed(9);
  finder.init(960, 480, 2, 3);  // band 228 ... 252
  // Must follow init, which sets its own band: the true radius 226 lies below 228 and would be
  // rejected.
  finder.setRadiusRange(215, 240);
  finder.addRoi(0, 0, 0.5f, 1);
  finder.addRoi(0.5f, 0, 0.5f, 1);
}

Circles result(kor::CircleFinder& finder) {
  Circles c;
  // The return value is 0 even when no circle was found; failure shows only as a radius of 0.
  EXPECT_EQ(finder.getResult(c.x, c.y, c.r), 0);
  return c;
}

TEST(CircleFinder, FindsBothLensesAndForgetsThemAfterTheResult) {
  kor::CircleFinder finder;
  setUp(finder);
  finder.find(twoLensFrame());
  const Circles first = result(finder);
  ASSERT_EQ(first.r.size(), 2u);
  EXPECT_NEAR(first.x[0], 241.3, 1.0);
  EXPECT_NEAR(first.y[0], 238.6, 1.0);
  EXPECT_NEAR(first.x[1], 719.2, 1.0);
  EXPECT_NEAR(first.y[1], 241.7, 1.0);
  EXPECT_NEAR(first.r[0], 226.0, 1.0);
  EXPECT_NEAR(first.r[1], 226.0, 1.0);
  // No new frame is queued, so the histories are empty and vote 0, while the two regions still
  // yield one entry each.
  const Circles second = result(finder);
  EXPECT_EQ(second.x, (std::vector<float>{0, 0}));
  EXPECT_EQ(second.y, (std::vector<float>{0, 0}));
  EXPECT_EQ(second.r, (std::vector<float>{0, 0}));
}

TEST(CircleFinder, EveryBufferFormatGivesTheGreyResult) {
  const cv::Mat bgr = twoLensFrame();
  Circles reference;
  {
    kor::CircleFinder finder;
    setUp(finder);
    finder.find(bgr);
    reference = result(finder);
  }
  // If detection failed everywhere, all formats would agree on zeros and the comparisons below
  // would prove nothing.
  ASSERT_GT(reference.r[0], 0);
  cv::Mat grey, rgb, rgba, bgra;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  const std::pair<int, const cv::Mat*> buffers[] = {{1, &grey}, {2, &rgb}, {3, &bgr}, {4, &rgba}, {5, &bgra}};
  for (const auto& [format, image] : buffers) {
    kor::CircleFinder finder;
    setUp(finder);
    // No row stride is passed, so the rows must follow each other without gaps, as they do in
    // these freshly converted images.
    finder.find(image->data, image->cols, image->rows, format);
    const Circles c = result(finder);
    EXPECT_EQ(c.x, reference.x) << format;
    EXPECT_EQ(c.y, reference.y) << format;
    EXPECT_EQ(c.r, reference.r) << format;
  }
  // A 4-channel Mat is BGRA.
  kor::CircleFinder finder;
  setUp(finder);
  finder.find(bgra);
  EXPECT_EQ(result(finder).r, reference.r);
}

TEST(CircleFinder, UnsupportedInputsAreIgnored) {
  kor::CircleFinder finder;
  setUp(finder);
  const cv::Mat bgr = twoLensFrame();
  cv::Mat two(bgr.size(), CV_8UC2, cv::Scalar(200, 200));
  finder.find(two);
  finder.find(bgr.data, bgr.cols, bgr.rows, 6);
  finder.find(bgr.data, bgr.cols, bgr.rows, 0);
  finder.find(nullptr, bgr.cols, bgr.rows, 3);
  const Circles c = result(finder);
  EXPECT_EQ(c.r, (std::vector<float>{0, 0}));
  EXPECT_EQ(c.x, (std::vector<float>{0, 0}));
}

TEST(CircleFinder, ResultWithoutRegionsIsEmptyAfterHalfASecond) {
  kor::CircleFinder finder;
  // The vectors start filled, so finding them empty shows that getResult clears old contents.
  Circles c{{1}, {2}, {3}};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(finder.getResult(c.x, c.y, c.r), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(c.x.empty());
  EXPECT_TRUE(c.y.empty());
  EXPECT_TRUE(c.r.empty());
}

TEST(CircleFinder, UnreadablePathIsAnErrorLineAndLeavesNoResult) {
  kor::CircleFinder finder;
  setUp(finder);
  ::testing::internal::CaptureStderr();
  finder.addImagePath("/nonexistent/frame.png");
  // Stderr stays captured until the result is in, because the path is only queued and a worker may
  // read it later.
  const Circles c = result(finder);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("read /nonexistent/frame.png error"), std::string::npos) << err;
  EXPECT_EQ(c.r, (std::vector<float>{0, 0}));
}

TEST(CircleFinder, VotesOverSeveralFrames) {
  kor::CircleFinder finder;
  setUp(finder);
  const cv::Mat frame = twoLensFrame();
  const cv::Mat black = cv::Mat::zeros(frame.size(), frame.type());
  // Two identical frames give the same circle twice, which outvotes the
  // failed searches of the black frames.
  finder.find(frame);
  finder.find(black);
  finder.find(frame);
  finder.find(black);
  finder.find(black);
  // Each region's history holds one radius twice and 0 three times. The middle value would be 0,
  // so only the vote for repeated non-zero values gives 226.
  const Circles c = result(finder);
  EXPECT_NEAR(c.r[0], 226.0, 1.0);
  EXPECT_NEAR(c.r[1], 226.0, 1.0);
}

}  // namespace
