#include "staple/image_patch.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

// Every pixel distinct: value = 12 x row + column (at most 20 rows, 12 columns).
cv::Mat numberedFrame(int rows, int cols) {
  cv::Mat frame(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) frame.at<uchar>(y, x) = static_cast<uchar>(12 * y + x);
  return frame;
}

bool identical(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(ExtractPatch, WindowAtTheOriginReplicatesThreeColumnsAndRows) {
  const cv::Mat frame = numberedFrame(20, 12);
  cv::Mat patch;
  bva::extractPatch(frame, {0.0f, 0.0f}, {10, 10}, {10, 10}, patch);
  ASSERT_EQ(patch.size(), cv::Size(10, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(patch.at<uchar>(y, x), frame.at<uchar>(std::max(y - 3, 0), std::max(x - 3, 0))) << y << "," << x;
}

TEST(ExtractPatch, CentreFarOutsideKeepsOneFramePixelInside) {
  const cv::Mat frame = numberedFrame(20, 12);
  struct Case {
    cv::Point2f centre;
    cv::Point expected;  // the one frame pixel (x, y) every patch pixel repeats
  } cases[] = {{{-1000.0f, 500.0f}, {0, 19}}, {{1000.0f, -1000.0f}, {11, 0}}, {{-50.0f, -50.0f}, {0, 0}}};
  for (const Case& c : cases) {
    cv::Mat patch;
    bva::extractPatch(frame, c.centre, {6, 4}, {6, 4}, patch);
    ASSERT_EQ(patch.size(), cv::Size(6, 4));
    EXPECT_TRUE(identical(patch, cv::Mat(4, 6, CV_8UC1, cv::Scalar(frame.at<uchar>(c.expected)))))
        << c.centre;
  }
}

TEST(ExtractPatch, TinyCropIsTwoByTwo) {
  const cv::Mat frame = numberedFrame(20, 12);
  cv::Mat patch;
  // x0 = trunc(6 - 1 + 0.5) = 5: columns and rows 5 and 6.
  bva::extractPatch(frame, {5.0f, 5.0f}, {2, 2}, {1, 1}, patch);
  EXPECT_TRUE(identical(patch, frame(cv::Rect(5, 5, 2, 2))));
}

TEST(ExtractPatch, ResizesTheCropToTheOutputSize) {
  cv::Mat frame(40, 40, CV_8UC3);
  cv::randu(frame, 0, 256);
  cv::Mat patch, expected;
  bva::extractPatch(frame, {20.0f, 20.0f}, {8, 5}, {16, 10}, patch);
  // Shrinking: area interpolation of the window from column and row 13 and 16.
  cv::resize(frame(cv::Rect(13, 16, 16, 10)), expected, {8, 5}, 0, 0, cv::INTER_AREA);
  EXPECT_TRUE(identical(patch, expected));
}

TEST(ResizeWithMode, ModesChooseTheInterpolation) {
  cv::Mat src(6, 6, CV_8UC1);
  cv::randu(src, 0, 256);
  struct Case {
    std::string mode;
    cv::Size size;
    int interpolation;
  } cases[] = {{"linear", {4, 4}, cv::INTER_LINEAR},  {"antialias", {9, 9}, cv::INTER_AREA},
               {"auto", {9, 9}, cv::INTER_LINEAR},    {"auto", {4, 4}, cv::INTER_AREA},
               // Only the widths are compared: a taller target of equal width is area.
               {"auto", {6, 11}, cv::INTER_AREA}};
  for (const Case& c : cases) {
    cv::Mat dst, expected, other;
    bva::resizeWithMode(src, dst, c.size, c.mode);
    cv::resize(src, expected, c.size, 0, 0, c.interpolation);
    cv::resize(src, other, c.size, 0, 0, c.interpolation == cv::INTER_AREA ? cv::INTER_LINEAR : cv::INTER_AREA);
    ASSERT_FALSE(identical(expected, other)) << "case does not tell the modes apart";
    EXPECT_TRUE(identical(dst, expected)) << c.mode << " " << c.size;
  }
}

TEST(ResizeWithMode, UnknownModeLeavesTheDestination) {
  const cv::Mat src(6, 6, CV_8UC1, cv::Scalar(7));
  for (const std::string mode : {"Auto", "", "linear ", "area", "LINEAR"}) {
    cv::Mat dst(3, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    const uchar* data = dst.data;
    bva::resizeWithMode(src, dst, {4, 4}, mode);
    EXPECT_EQ(dst.data, data) << mode;
    EXPECT_TRUE(identical(dst, cv::Mat(3, 2, CV_8UC3, cv::Scalar(1, 2, 3)))) << mode;
  }
}

TEST(Enhancement, GreyWorldMovesEveryChannelMeanToTheCommonGrey) {
  // Channel means 50, 100 and 150: scaled by 2, 1 and 2/3.
  cv::Mat src(4, 4, CV_8UC3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      src.at<cv::Vec3b>(y, x) = (x + y) % 2 ? cv::Vec3b(40, 90, 120) : cv::Vec3b(60, 110, 180);
  cv::Mat dst;
  bva::greyWorldBalance(src, dst);
  ASSERT_EQ(dst.type(), CV_8UC3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dst.at<cv::Vec3b>(y, x), (x + y) % 2 ? cv::Vec3b(80, 90, 80) : cv::Vec3b(120, 110, 120));
}

TEST(Enhancement, GreyWorldKeepsABlackChannelBlack) {
  const cv::Mat src(3, 3, CV_8UC3, cv::Scalar(0, 30, 90));
  cv::Mat dst;
  bva::greyWorldBalance(src, dst);
  EXPECT_TRUE(identical(dst, cv::Mat(3, 3, CV_8UC3, cv::Scalar(0, 40, 40))));
}

TEST(Enhancement, EqualisingChangesOnlyTheLuma) {
  cv::Mat grey(16, 16, CV_8UC1);
  cv::randu(grey, 100, 140);
  cv::Mat dst, expected;
  bva::equalizePatch(grey, dst);
  cv::equalizeHist(grey, expected);
  EXPECT_TRUE(identical(dst, expected));

  // A low-contrast patch of one hue gains the full luma range and keeps its hue.
  cv::Mat colour(16, 16, CV_8UC3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      colour.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(60 + x), static_cast<uchar>(90 + x), 110 + x);
  bva::equalizePatch(colour, dst);
  cv::Mat ycrcb, hsvBefore, hsvAfter;
  cv::cvtColor(dst, ycrcb, cv::COLOR_BGR2YCrCb);
  double lo, hi;
  cv::extractChannel(ycrcb, grey, 0);
  cv::minMaxLoc(grey, &lo, &hi);
  EXPECT_LT(lo, 40);
  EXPECT_GT(hi, 200);
  const cv::Mat uniform(4, 4, CV_8UC3, cv::Scalar(40, 120, 200));
  bva::equalizePatch(uniform, dst);
  cv::cvtColor(uniform, hsvBefore, cv::COLOR_BGR2HSV);
  cv::cvtColor(dst, hsvAfter, cv::COLOR_BGR2HSV);
  EXPECT_NEAR(hsvAfter.at<cv::Vec3b>(0, 0)[0], hsvBefore.at<cv::Vec3b>(0, 0)[0], 1);
}

TEST(Enhancement, SharpeningIsAnUnsharpMaskOfSigmaThree) {
  cv::Mat src(30, 25, CV_8UC3);
  cv::randu(src, 0, 256);
  cv::Mat blurred, expected;
  cv::GaussianBlur(src, blurred, cv::Size(0, 0), 3, 0, cv::BORDER_REFLECT_101);
  cv::addWeighted(src, 1.5, blurred, -0.5, 0, expected);
  cv::Mat dst;
  bva::sharpenPatch(src, dst);
  EXPECT_TRUE(identical(dst, expected));
  // In place gives the same.
  cv::Mat inPlace = src.clone();
  bva::sharpenPatch(inPlace, inPlace);
  EXPECT_TRUE(identical(inPlace, expected));
}

}  // namespace
