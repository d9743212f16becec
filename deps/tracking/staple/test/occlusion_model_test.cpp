#include "staple/occlusion_model.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// 60 x 60 (normalised equal to frame pixels): a 20 x 20 target at the centre
// in `target` on a striped green and blue background.
cv::Mat scene(cv::Scalar target) {
  cv::Mat patch(60, 60, CV_8UC3);
  for (int y = 0; y < 60; ++y)
    patch.row(y).setTo(y % 6 < 3 ? cv::Scalar(40, 160, 40) : cv::Scalar(170, 60, 30));
  patch(cv::Rect(20, 20, 20, 20)).setTo(target);
  return patch;
}

const cv::Scalar kRed(30, 40, 200), kYellow(20, 200, 220);

bva::StapleOcclusionModel resetModel(const bva::StapleParams& params = bva::StapleParams()) {
  bva::StapleOcclusionModel model(params);
  model.setAreas({20, 20}, {60, 60}, {16, 16}, {60, 60});
  EXPECT_FALSE(model.check(scene(kRed), {20, 20}, true));
  return model;
}

bool bitIdentical(const cv::Mat& a, const cv::Mat& b) {
  return a.total() == b.total() && std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

TEST(OcclusionModel, ColourCodes) {
  struct Case {
    cv::Vec3b hsv;
    int code;
  } cases[] = {{{100, 10, 200}, 3},   // grey: hue bin 0 whatever the hue
               {{100, 200, 50}, 157}, {{172, 255, 255}, 255}, {{173, 255, 255}, 15},
               {{0, 38, 39}, 1},      {{8, 39, 102}, 4 + 1}, {{9, 103, 193}, 16 + 8 + 3}};
  for (const Case& c : cases) {
    const cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(c.hsv[0], c.hsv[1], c.hsv[2]));
    const cv::Mat codes = bva::StapleOcclusionModel::quantize(hsv);
    EXPECT_EQ(int(codes.at<uchar>(0, 0)), c.code) << cv::Mat(c.hsv).t();
  }
}

TEST(OcclusionModel, TheLastCodeHasItsOwnBin) {
  bva::StapleOcclusionModel model{bva::StapleParams()};
  model.setAreas({20, 20}, {60, 60}, {16, 16}, {60, 60});
  model.updateHistograms(cv::Mat(60, 60, CV_8U, cv::Scalar(255)), true);
  ASSERT_EQ(model.backgroundHistogram().total(), 256u);
  EXPECT_FLOAT_EQ(model.backgroundHistogram().at<float>(255), 1.0f);
  EXPECT_FLOAT_EQ(model.foregroundHistogram().at<float>(255), 1.0f);
}

TEST(OcclusionModel, CoveringTheTargetRaisesTheScore) {
  bva::StapleOcclusionModel model = resetModel();
  EXPECT_FALSE(model.check(scene(kRed), {20, 20}, false));
  EXPECT_EQ(model.lastScore(), model.referenceScore());  // a rise of 0 right after the reset
  EXPECT_TRUE(model.check(scene(kYellow), {20, 20}, false));
  EXPECT_GT(model.lastScore() - model.referenceScore(), 1.0f);
  EXPECT_FALSE(model.check(scene(kRed), {20, 20}, false));
}

TEST(OcclusionModel, ARiseOfExactlyTheThresholdIsNotOcclusion) {
  bva::StapleParams params;
  params.occlusion_threshold = 100.0f;
  bva::StapleOcclusionModel probe = resetModel(params);
  probe.check(scene(kYellow), {20, 20}, false);
  const float rise = probe.lastScore() - probe.referenceScore();
  ASSERT_GT(rise, 0.0f);

  params.occlusion_threshold = rise;
  bva::StapleOcclusionModel exact = resetModel(params);
  EXPECT_FALSE(exact.check(scene(kYellow), {20, 20}, false));
  params.occlusion_threshold = std::nextafter(rise, 0.0f);
  bva::StapleOcclusionModel below = resetModel(params);
  EXPECT_TRUE(below.check(scene(kYellow), {20, 20}, false));
}

TEST(OcclusionModel, ASizeChangeOfMoreThanTwoPixelsAdapts) {
  for (const int change : {2, 3}) {
    bva::StapleOcclusionModel model = resetModel();
    model.setAreas({20 + change, 20}, {60, 60}, {16, 16}, {60, 60});
    model.check(scene(kRed), {20, 20}, false);
    EXPECT_EQ(model.adapting(), change > 2) << change;
  }
  // A rise above half the threshold stops adapting, size change or not.
  bva::StapleOcclusionModel model = resetModel();
  model.setAreas({25, 20}, {60, 60}, {16, 16}, {60, 60});
  model.check(scene(kYellow), {20, 20}, false);
  EXPECT_FALSE(model.adapting());
}

TEST(OcclusionModel, BackgroundFollowsEveryFrameForegroundOnlyWhileAdapting) {
  bva::StapleOcclusionModel model = resetModel();
  const cv::Mat fg = model.foregroundHistogram().clone();
  const cv::Mat bg = model.backgroundHistogram().clone();
  cv::Mat other = scene(kRed);
  other(cv::Rect(0, 0, 60, 12)).setTo(cv::Scalar(200, 200, 200));
  model.check(other, {20, 20}, false);
  EXPECT_TRUE(bitIdentical(model.foregroundHistogram(), fg));
  EXPECT_FALSE(bitIdentical(model.backgroundHistogram(), bg));
  model.check(scene(kYellow), {20, 20}, false);
  EXPECT_TRUE(bitIdentical(model.foregroundHistogram(), fg));

  // After a check that set the adapt flag, the next one blends at 0.2.
  bva::StapleOcclusionModel adapting = resetModel();
  adapting.setAreas({24, 20}, {60, 60}, {16, 16}, {60, 60});
  adapting.check(scene(kRed), {20, 20}, false);
  ASSERT_TRUE(adapting.adapting());
  const cv::Mat before = adapting.foregroundHistogram().clone();
  adapting.check(scene(kYellow), {20, 20}, false);
  const cv::Mat after = adapting.foregroundHistogram();
  double top;
  cv::Point at;
  cv::minMaxLoc(before, nullptr, &top, nullptr, &at);
  EXPECT_NEAR(after.at<float>(at), 0.8 * top, 1e-6);
}

}  // namespace
