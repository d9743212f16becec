#include "staple/colour_model.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

const cv::Vec3b kRed(0, 0, 255), kBlue(255, 0, 0), kGreen(0, 255, 0);

// A 40 x 40 patch (areas in frame pixels equal to the normalised ones): a
// red 20 x 20 target in the middle on a blue background.
cv::Mat targetPatch(cv::Vec3b target, cv::Vec3b background) {
  cv::Mat patch(40, 40, CV_8UC3, cv::Scalar(background[0], background[1], background[2]));
  patch(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(target[0], target[1], target[2]));
  return patch;
}

bva::StapleColourModel trainedModel() {
  bva::StapleColourModel model{bva::StapleParams()};
  model.setAreas({20, 20}, {40, 40}, {16, 16}, {40, 40});
  model.train(targetPatch(kRed, kBlue), true, false);
  return model;
}

float bin(const cv::Mat& histogram, const cv::Vec3b& colour) {
  return histogram.ptr<float>()[bva::colourBinIndex(colour, 32)];
}

bool bitIdentical(const cv::Mat& a, const cv::Mat& b) {
  return a.total() == b.total() && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

TEST(ColourModel, BinIndex) {
  EXPECT_EQ(bva::colourBinIndex({255, 0, 17}, 32), 31746);
  EXPECT_EQ(bva::colourBinIndex({7, 8, 255}, 32), 32 + 31);
  EXPECT_EQ(bva::colourBinIndex({255, 255, 255}, 16), 4095);
}

TEST(ColourModel, HistogramsHoldFractionsOfTheirRegions) {
  const bva::StapleColourModel model = trainedModel();
  ASSERT_EQ(model.backgroundHistogram().dims, 3);
  EXPECT_FLOAT_EQ(bin(model.backgroundHistogram(), kBlue), 1.0f);
  EXPECT_EQ(bin(model.backgroundHistogram(), kRed), 0.0f);
  EXPECT_FLOAT_EQ(bin(model.foregroundHistogram(), kRed), 1.0f);
  EXPECT_EQ(cv::sum(model.foregroundHistogram())[0], 1.0);
}

TEST(ColourModel, LikelihoodOfEachColour) {
  const bva::StapleColourModel model = trainedModel();
  cv::Mat probe(1, 3, CV_8UC3);
  probe.at<cv::Vec3b>(0, 0) = kRed;
  probe.at<cv::Vec3b>(0, 1) = kBlue;
  probe.at<cv::Vec3b>(0, 2) = kGreen;  // in neither region
  const cv::Mat map = model.likelihoodMap(probe);
  ASSERT_EQ(map.type(), CV_32F);
  EXPECT_EQ(map.at<float>(0, 0), 1.0f);
  EXPECT_EQ(map.at<float>(0, 1), 0.0f);
  EXPECT_EQ(map.at<float>(0, 2), 0.0f);
}

TEST(ColourModel, TargetAsLargeAsItsBackgroundKeepsAOnePixelRing) {
  bva::StapleColourModel model{bva::StapleParams()};
  model.setAreas({40, 40}, {40, 40}, {40, 40}, {40, 40});
  cv::Mat patch(40, 40, CV_8UC3, cv::Scalar(255, 0, 0));
  patch(cv::Rect(1, 1, 38, 38)).setTo(cv::Scalar(0, 0, 255));
  model.train(patch, true, false);
  EXPECT_FLOAT_EQ(bin(model.backgroundHistogram(), kBlue), 1.0f);  // the ring only
  EXPECT_FLOAT_EQ(bin(model.foregroundHistogram(), kRed), 1.0f);   // inside the ring
}

TEST(ColourModel, TrainingBlendsAtTheRateUnlessOccluded) {
  bva::StapleColourModel model = trainedModel();
  const cv::Mat bg = model.backgroundHistogram().clone(), fg = model.foregroundHistogram().clone();
  model.train(targetPatch(kGreen, kGreen), false, true);
  EXPECT_TRUE(bitIdentical(model.backgroundHistogram(), bg));
  EXPECT_TRUE(bitIdentical(model.foregroundHistogram(), fg));

  model.train(targetPatch(kGreen, kGreen), false, false);
  EXPECT_FLOAT_EQ(bin(model.foregroundHistogram(), kRed), 0.96f);
  EXPECT_FLOAT_EQ(bin(model.foregroundHistogram(), kGreen), 0.04f);
  EXPECT_FLOAT_EQ(bin(model.backgroundHistogram(), kBlue), 0.96f);
}

TEST(ColourModel, WindowMeansFromTheIntegralImage) {
  cv::Mat map(5, 5, CV_32F);
  for (int i = 0; i < 25; ++i) map.at<float>(i / 5, i % 5) = float(i);
  const cv::Mat out = bva::centreLikelihood(map, {3, 3});
  ASSERT_EQ(out.size(), cv::Size(3, 3));
  ASSERT_EQ(out.type(), CV_32F);
  EXPECT_FLOAT_EQ(out.at<float>(1, 1), 12.0f);  // the central 3 x 3 block
  EXPECT_FLOAT_EQ(out.at<float>(0, 0), 6.0f);
  EXPECT_FLOAT_EQ(out.at<float>(2, 1), 17.0f);
  EXPECT_TRUE(bva::centreLikelihood(map, {6, 3}).empty());
}

TEST(ColourModel, ResponseIsTheSearchSquare) {
  const bva::StapleColourModel model = trainedModel();
  const cv::Mat response = model.response(targetPatch(kRed, kBlue), {20, 20});
  ASSERT_EQ(response.size(), cv::Size(21, 21));
  cv::Point at;
  double best;
  cv::minMaxLoc(response, nullptr, &best, nullptr, &at);
  EXPECT_FLOAT_EQ(float(best), 1.0f);
  EXPECT_EQ(at, cv::Point(10, 10));  // the window on the target
  EXPECT_FLOAT_EQ(response.at<float>(0, 0), 0.25f);
}

TEST(ColourModel, UntrainedModelGivesZeros) {
  bva::StapleColourModel model{bva::StapleParams()};
  EXPECT_EQ(cv::countNonZero(model.likelihoodMap(targetPatch(kRed, kBlue))), 0);
}

}  // namespace
