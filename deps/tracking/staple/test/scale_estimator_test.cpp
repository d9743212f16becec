/*
 * Checks the scale estimator's derived numbers against worked values, then its behaviour on a
 * generated disc that grows, shrinks or stays put. Each test builds its own estimator and calls
 * init before anything else; the behavioural tests then train a first model before asking for an
 * estimate. The disc frames repeat the same texture at each scale, so a change in the result comes
 * from size and resampling alone.
 */
#include "staple/scale_estimator.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// A grey 320 x 240 frame with a textured disc of radius 30 x `scale` at its centre.
cv::Mat discFrame(double scale) {
  cv::Mat texture(240, 320, CV_8UC3);
  // The fixed seed gives every call the same texture, so frames of different scales show the same
  // target.
  cv::RNG(11).fill(texture, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.5);
  cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::Mat mask = cv::Mat::zeros(240, 320, CV_8U);
  cv::circle(mask, {160, 120}, 30, cv::Scalar(255), cv::FILLED);
  texture.copyTo(frame, mask);
  cv::Mat scaled;
  // With angle 0 the matrix only scales about (160, 120), so the disc stays centred; a scale of
  // 1.1 takes its radius from 30 to 33. The grey border value matches the backdrop, so shrinking
  // leaves no edge.
  cv::warpAffine(frame, scaled, cv::getRotationMatrix2D({160, 120}, 0, scale), frame.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(128, 128, 128));
  return scaled;
}

// Both matrices must be continuous, since memcmp runs over the rows as one block. Size and type
// are compared first so that the byte count fits both.
bool bitIdentical(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

TEST(ScaleEstimator, TheHundredByFiftyBoxInAPanoramaView) {
  bva::StapleScaleEstimator estimator{bva::StapleParams()};
  const cv::Mat frame(320, 640, CV_8UC3, cv::Scalar(90, 100, 110));
  estimator.init({100, 50}, {102, 51}, {174, 124}, frame);
  // This equals sqrt(33) / 4, and one step from the middle the label is exp(-0.5 / 1.4361^2) =
  // 0.7847.
  EXPECT_NEAR(estimator.sigma(), 1.4361, 5e-5);
  EXPECT_FLOAT_EQ(estimator.label().at<float>(0, 16), 1.0f);
  EXPECT_NEAR(estimator.label().at<float>(0, 15), 0.7847, 5e-5);
  EXPECT_EQ(estimator.label().at<float>(0, 15), estimator.label().at<float>(0, 17));
  // sqrt(512 / (102 x 51)) is 16 / 51 = 0.3137, which brings 102 x 51 down to 32 x 16.
  EXPECT_NEAR(estimator.modelFactor(), 0.3137, 5e-5);
  EXPECT_EQ(estimator.sampleSize(), cv::Size(32, 16));
  // Limits are whole powers of 1.02. 5 / 124 = 0.0403 is power -162.1, rounded up to -162; 640 /
  // 100 = 320 / 50 = 6.4 is power 93.7, rounded down to 93.
  EXPECT_EQ(estimator.minScaleFactor(), float(std::pow(1.02, -162)));
  EXPECT_EQ(estimator.maxScaleFactor(), float(std::pow(1.02, 93)));
  EXPECT_NEAR(estimator.minScaleFactor(), 0.0404, 5e-5);
  EXPECT_NEAR(estimator.maxScaleFactor(), 6.307, 5e-4);
  EXPECT_FLOAT_EQ(estimator.scaleFactors().at<float>(0, 0), float(std::pow(1.02, 16)));
  EXPECT_EQ(estimator.scaleFactors().at<float>(0, 16), 1.0f);
  EXPECT_FLOAT_EQ(estimator.scaleFactors().at<float>(0, 32), float(std::pow(1.02, -16)));
  EXPECT_EQ(estimator.window().at<float>(0, 0), 0.0f);
  EXPECT_NEAR(estimator.window().at<float>(0, 32), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(estimator.window().at<float>(0, 16), 1.0f);

  const cv::Mat s = estimator.sample(frame, {320, 160});
  EXPECT_EQ(s.rows, 992);  // 4 x 8 cells x 31 channels
  EXPECT_EQ(s.cols, 33);
  EXPECT_EQ(s.type(), CV_32FC2);
}

TEST(ScaleEstimator, ASecondInitStartsFromTheLoweredModelFactor) {
  bva::StapleScaleEstimator estimator{bva::StapleParams()};
  const cv::Mat frame(320, 640, CV_8UC3);
  estimator.init({100, 50}, {102, 51}, {174, 124}, frame);
  // 51 x 26 alone would keep the factor 1; the lowered 0.3137 stays.
  estimator.init({50, 25}, {51, 26}, {90, 60}, frame);
  EXPECT_NEAR(estimator.modelFactor(), 0.3137, 5e-5);
  // 51 x 0.3137 = 16.0 and 26 x 0.3137 = 8.2, cut to 8.
  EXPECT_EQ(estimator.sampleSize(), cv::Size(16, 8));
  // A larger one lowers it further.
  estimator.init({200, 100}, {204, 102}, {300, 200}, frame);
  EXPECT_NEAR(estimator.modelFactor(), std::sqrt(512.0 / (204 * 102)), 1e-9);
  EXPECT_EQ(estimator.sampleSize(), cv::Size(32, 16));
}

TEST(ScaleEstimator, EvenCountShiftsTheWindow) {
  bva::StapleParams params;
  params.scale_count = 8;
  bva::StapleScaleEstimator estimator(params);
  estimator.init({40, 40}, {40, 40}, {80, 80}, cv::Mat(200, 200, CV_8UC3));
  // The period is 8 and the index is shifted by one, so the window reaches 1 at index 3, the same
  // index as scale factor 1, and falls to 0 at index 7.
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(estimator.window().at<float>(0, i), 0.5 * (1 - std::cos(2 * CV_PI * (i + 1) / 8)), 1e-7) << i;
  EXPECT_NEAR(estimator.window().at<float>(0, 7), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(estimator.scaleFactors().at<float>(0, 3), 1.0f);  // ceil(8 / 2) - 4 = 0
}

TEST(ScaleEstimator, FollowsAGrowingTargetAndKeepsTheModelWhenOccluded) {
  bva::StapleScaleEstimator estimator{bva::StapleParams()};
  const cv::Mat frame = discFrame(1.0);
  estimator.init({60, 60}, {60, 60}, {100, 100}, frame);
  estimator.train(frame, {160, 120}, true, false);
  // Clones are needed because a plain cv::Mat copy shares its pixels with the estimator's own
  // matrix.
  const cv::Mat numerator = estimator.numerator().clone(), denominator = estimator.denominator().clone();

  estimator.train(discFrame(1.3), {160, 120}, false, true);
  EXPECT_TRUE(bitIdentical(estimator.numerator(), numerator));
  EXPECT_TRUE(bitIdentical(estimator.denominator(), denominator));

  EXPECT_EQ(estimator.estimate(frame, {160, 120}), 1.0f);
  const float grown = estimator.estimate(discFrame(1.1), {160, 120});
  // On the 1.02 grid these bounds admit steps 3 (1.061) to 7 (1.149); step 5, 1.104, lies nearest
  // to the true 1.1.
  EXPECT_GT(grown, 1.05f);
  EXPECT_LT(grown, 1.15f);

  estimator.train(discFrame(1.1), {160, 120}, false, false);
  EXPECT_FALSE(bitIdentical(estimator.denominator(), denominator));
}

TEST(ScaleEstimator, ResultIsClampedToTheLimits) {
  bva::StapleScaleEstimator estimator{bva::StapleParams()};
  const cv::Mat frame = discFrame(1.0);
  // A background of 5 pixels makes the minimum 1.
  estimator.init({60, 60}, {60, 60}, {5, 5}, frame);
  ASSERT_EQ(estimator.minScaleFactor(), 1.0f);
  estimator.train(frame, {160, 120}, true, false);
  // The disc shrank to 0.85, but the result may not go below the minimum of 1.
  EXPECT_EQ(estimator.estimate(discFrame(0.85), {160, 120}), 1.0f);
}

TEST(ScaleEstimator, AFlatTargetStillHasTwoCellsEachWay) {
  // 166 x 5 would sample 130 x 3 pixels: no FHOG cell row.
  bva::StapleScaleEstimator estimator{bva::StapleParams()};
  const cv::Mat frame = discFrame(1.0);
  estimator.init({166, 5}, {166, 5}, {230, 70}, frame);
  // 130 pixels make 32 whole cells of 4 across, and the height of 8 makes two, hence the 32 x 2 x
  // 31 rows below.
  EXPECT_EQ(estimator.sampleSize(), cv::Size(130, 8));
  const cv::Mat s = estimator.sample(frame, {160, 120});
  EXPECT_EQ(s.rows, 32 * 2 * 31);
  estimator.train(frame, {160, 120}, true, false);
  const float scale = estimator.estimate(frame, {160, 120});
  EXPECT_TRUE(std::isfinite(scale));
}

}  // namespace
