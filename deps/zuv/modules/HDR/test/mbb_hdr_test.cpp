#include "HDR/mbb_hdr/mbb_hdr.h"

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

namespace {

float weightOf(cv::Vec3b pixel, float centre) {
  const cv::Mat image(1, 1, CV_8UC3, cv::Scalar(pixel[0], pixel[1], pixel[2]));
  cv::Mat weights;
  zuv::exposureWeightMap(image, weights, centre);
  return weights.at<float>(0, 0);
}

TEST(ExposureWeights, SaturationPlusWellExposedness) {
  struct Case {
    cv::Vec3b pixel;
    float want;
  };
  const Case cases[] = {
      {{127, 127, 127}, 254.99f}, {{0, 0, 0}, 11.20f}, {{255, 255, 255}, 11.20f}, {{255, 0, 0}, 255.f + 180.2f}};
  for (const Case& c : cases) EXPECT_NEAR(weightOf(c.pixel, 127.5f), c.want, 0.05f) << cv::Mat(c.pixel).t();
}

TEST(ExposureWeights, FourBytePixelsWeighLikeThree) {
  // An odd pixel count: the four thread ranges are uneven.
  cv::Mat bgr(7, 13, CV_8UC3);
  cv::randu(bgr, 0, 256);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 17; });
  cv::Mat three, four(2, 2, CV_8U);  // a stale output of another type is replaced
  zuv::exposureWeightMap(bgr, three, 80.f);
  zuv::exposureWeightMapBgra(bgra, four, 80.f);
  ASSERT_EQ(four.type(), CV_32F);
  ASSERT_EQ(four.size(), bgr.size());
  EXPECT_EQ(cv::norm(three, four, cv::NORM_INF), 0.0);
}

TEST(TailBounds, SamplesFromEitherEnd) {
  // 249 x 399: step 1, a grid of 250 x 400 = 100000 samples.
  struct Case {
    const char* name;
    int below;         // samples -below .. -1 in the first row
    int above;         // samples 256 .. 255 + above in the last row
    bool low50;
    float low, high;
  };
  const Case cases[] = {
      {"inside 0..255", 0, 0, false, 0.f, 255.f},
      {"one sample below 0 lies short of index 100", 1, 0, false, 0.f, 255.f},
      {"sample 100 from the dark end", 200, 0, false, -100.f, 255.f},
      // (150 - 1) - 100000 * 0.001f is just below 49 in single precision.
      {"sample 48 of the bright list", 0, 150, false, 0.f, 304.f},
      {"below 50 counts as dark for the low-50 form", 0, 0, true, 0.f, 255.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat image(249, 399, CV_32F, cv::Scalar(128));
    for (int i = 0; i < c.below; ++i) image.at<float>(0, i) = float(-c.below + i);
    for (int i = 0; i < c.above; ++i) image.at<float>(248, i) = 256.f + i;
    float low = -1, high = -1;
    if (c.low50) {
      zuv::tailBoundsLow50(image, 0.001f, 0.001f, low, high);
    } else {
      zuv::tailBounds(image, 0.001f, 0.001f, low, high);
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
  // 101 values of 0..100 below 50 in a grey image: index 100 is the 101st dark sample.
  cv::Mat dim(249, 399, CV_32F, cv::Scalar(20));
  float low = -1, high = -1;
  zuv::tailBoundsLow50(dim, 0.001f, 0.001f, low, high);
  EXPECT_EQ(low, 20.f);
  EXPECT_EQ(high, 255.f);
  // A wide image is sampled every cols / 400 pixels: 1600 columns -> step 4.
  cv::Mat wide(100, 1600, CV_32F, cv::Scalar(100));
  wide.at<float>(0, 1) = 400.f;  // off the grid
  zuv::tailBounds(wide, 0.f, 0.f, low, high);
  EXPECT_EQ(high, 255.f);
  wide.at<float>(0, 4) = 400.f;  // on it
  zuv::tailBounds(wide, 0.f, 0.f, low, high);
  EXPECT_EQ(high, 400.f);
}

TEST(KneeStretch, MapsTheTailsOntoTheFullRange) {
  cv::Mat values = (cv::Mat_<float>(1, 7) << 10, 37, 64, 100, 192, 246, 300);
  zuv::kneeStretch(values, 64, 192, 10, 300);
  const std::vector<float> want = {0, 32, 64, 100, 192, 223.5f, 255};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(values.at<float>(i), want[i], 1e-4) << i;
  cv::Mat identity = (cv::Mat_<float>(1, 4) << 0, 30, 200, 255);
  const cv::Mat before = identity.clone();
  zuv::kneeStretch(identity, 64, 192, 0, 255);
  EXPECT_LE(cv::norm(identity, before, cv::NORM_INF), 1e-4);
}

TEST(SelfGuidedFilter, MatchesOpenCvsGuidedFilter) {
  cv::Mat image(90, 160, CV_8U);
  cv::randu(image, 0, 256);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
  cv::rectangle(image, cv::Rect(40, 20, 50, 40), cv::Scalar(230), cv::FILLED);  // an edge to keep
  cv::Mat want;
  cv::ximgproc::guidedFilter(image, image, want, 5, 0.0002 * 255 * 255, -1);
  cv::Mat got = image.clone();
  zuv::selfGuidedFilter(got, 5, 0.0002);
  ASSERT_EQ(got.type(), CV_8U);
  const cv::Rect interior(6, 6, image.cols - 12, image.rows - 12);
  EXPECT_LE(cv::norm(got(interior), want(interior), cv::NORM_INF), 1.0);
  EXPECT_GT(cv::norm(got, image, cv::NORM_INF), 0.0);

  cv::Mat flat(30, 40, CV_8U, cv::Scalar(77));
  zuv::selfGuidedFilter(flat, 11, 0.0002);
  EXPECT_EQ(cv::countNonZero(flat != 77), 0);
}

}  // namespace
