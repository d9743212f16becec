// The photometric refinement's pieces and its loop.

#include "ZidaDuzuvuvaViv/Stitcher/DirectStitcher.h"

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Two 480 x 480 lenses of type 13, circles of radius 232 at the centre.
kor::OffsetParams twoLenses(const std::vector<float>& rx, const std::vector<float>& ry, const std::vector<float>& rz) {
  kor::OffsetParams offset;
  offset.setLensCount(2);
  offset.setVersion(3);
  offset.setLensTypes({13, 13});
  offset.setImageSizes({480, 480}, {480, 480});
  offset.setLensCircles({240, 240}, {240, 240}, {232, 232});
  offset.setRotations(rx, ry, rz);
  return offset;
}

TEST(DirectStitcher, ResidualUsesTheMiddleHalf) {
  cv::Mat a(4, 10, CV_32F), b(4, 10, CV_32F, cv::Scalar(1));
  for (int k = 0; k < 40; ++k) a.at<float>(k / 10, k % 10) = static_cast<float>(k);
  const cv::Mat r = kor::DirectStitcher::computeResidual(a, b);
  ASSERT_EQ(r.rows, 40);
  for (int k = 0; k < 40; ++k) {
    const float want = k >= 10 && k < 29 ? k - 1.0f : 1e6f;
    EXPECT_EQ(r.at<float>(k), want) << k;
  }
}

TEST(DirectStitcher, RobustWeights) {
  // Mean |r| over entries up to 255: (30 + 60 + 3 * 200) / (5 + 1) = 115, so
  // t = min(57.5, 30) = 30.
  cv::Mat r = (cv::Mat_<float>(7, 1) << 30, 301, 60, -200, 200, 200, 1e6);
  EXPECT_FLOAT_EQ(kor::DirectStitcher::meanAbsResidual(r), 115.0f);
  cv::Mat J(7, 9, CV_32F, cv::Scalar(2));
  kor::DirectStitcher::weightRows(r, J);
  const float weights[7] = {1, 0, 0.5f, 0.15f, 0.15f, 0.15f, 0};
  const float before[7] = {30, 301, 60, -200, 200, 200, 1e6};
  for (int k = 0; k < 7; ++k) {
    EXPECT_FLOAT_EQ(r.at<float>(k), before[k] * weights[k]) << k;
    EXPECT_FLOAT_EQ(J.at<float>(k, 4), 2 * weights[k]) << k;
  }
  // A small mean keeps t below 30.
  cv::Mat small = (cv::Mat_<float>(3, 1) << 4, -4, 8);
  cv::Mat Js(3, 9, CV_32F, cv::Scalar(1));
  kor::DirectStitcher::weightRows(small, Js);  // mean 16 / 4 = 4, t = 2
  EXPECT_FLOAT_EQ(small.at<float>(2), 2.0f);
}

TEST(DirectStitcher, IdenticalBandsStopAtOnce) {
  // Lens 1 turned by 180 degrees about Z samples the same image exactly
  // where lens 0 does (lens 0's bands carry that half turn).
  kor::OffsetParams offset = twoLenses({0, 0}, {0, 0}, {0, 180});
  // Blocks of four levels: every level of the image also occurs in the
  // bands, so histogram matching leaves the image as it is.
  cv::Mat blocks(60, 60, CV_8U), grey;
  cv::randu(blocks, 0, 4);
  blocks = blocks * 50 + 50;
  cv::resize(blocks, grey, cv::Size(480, 480), 0, 0, cv::INTER_NEAREST);
  kor::DirectStitcher stitcher;
  stitcher.setOffset(offset);
  stitcher.setImages({grey.clone(), grey.clone()});
  stitcher.run();
  EXPECT_EQ(stitcher.evaluations(), 1);
  std::string a, b;
  kor::OffsetParams result = stitcher.getOffset();
  result.toString(a);
  offset.toString(b);
  EXPECT_EQ(a, b);
}

TEST(DirectStitcher, LookupTableAndHistogramMatching) {
  int table[256];
  for (int k = 0; k < 256; ++k) table[k] = 255 - k;
  cv::Mat image = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(0, 10, 255), cv::Vec3b(1, 2, 3));
  kor::applyLookupTable(image, table);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 245, 0));
  EXPECT_EQ(image.at<cv::Vec3b>(0, 1), cv::Vec3b(254, 253, 252));

  // The brighter lens is mapped onto the darker one.
  kor::OffsetParams offset = twoLenses({0, 180}, {0, 0}, {0, 0});
  kor::DirectStitcher stitcher;
  stitcher.setOffset(offset);
  cv::Mat dark(480, 480, CV_8U, cv::Scalar(60)), bright(480, 480, CV_8U, cv::Scalar(150));
  stitcher.matchHistograms(bright, dark);
  EXPECT_EQ(cv::mean(bright)[0], 60);
  EXPECT_EQ(cv::mean(dark)[0], 60);
}

TEST(DirectStitcher, EqualBrightnessRemapsImageOne) {
  // Identical images seen alike by both lenses: equal brightness sums, so
  // image 1 is mapped onto image 0's histogram (levels missing from the
  // bands move), and image 0 stays.
  kor::OffsetParams offset = twoLenses({0, 0}, {0, 0}, {0, 180});
  cv::Mat image(480, 480, CV_8U);
  cv::randu(image, 0, 256);
  cv::Mat image0 = image.clone(), image1 = image.clone();
  kor::DirectStitcher stitcher;
  stitcher.setOffset(offset);
  stitcher.matchHistograms(image0, image1);
  EXPECT_EQ(cv::norm(image0, image, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(image1, image, cv::NORM_INF), 0);
}

}  // namespace
