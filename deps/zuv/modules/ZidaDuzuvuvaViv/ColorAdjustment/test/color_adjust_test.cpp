// Per-lens weights, radial gains and the equatorial band.

#include <cmath>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/ColorAdjustment/test/colour_test_util.h"
#include "ZidaDuzuvuvaViv/ColorAdjustment/ColorAdjust.h"

namespace {

using colourtest::directions;

std::string offsetOfType(int type) {
  kor::OffsetParams p;
  p.setLensCount(2);
  p.setVersion(3);
  p.setLensTypes({type, type});
  p.setImageSizes({400, 400}, {200, 200});
  p.setLensCircles({100, 300}, {100, 100}, {92, 92});
  p.setRotations({0, 180}, {0, 0}, {0, 0});
  std::string s;
  p.toString(s);
  return s;
}

TEST(ColorAdjust, WeightsAndRadialGainsOnTheAxes) {
  kor::ColorAdjust adjust;
  adjust.setOffset(offsetOfType(27));
  EXPECT_EQ(adjust.lensType(), 27);
  const cv::Mat dirs = directions(360, 181);  // 1 degree per column, row 90 the equator
  adjust.setImage(dirs);
  cv::Mat map(181, 360, CV_32FC2, cv::Scalar(0.25f, 0.5f));
  adjust.setMaps({map, map});
  adjust.setMaps({map, map});  // appends: four maps, the band reads the first two
  EXPECT_EQ(adjust.mapImages().size(), 4u);
  adjust.calculate();
  struct Case {
    int degreesFromPlusX;
    float angle, weight0, weight1, gain0, gain1;
  };
  // A = 2 at +X, 1 where x = 0, 0 at -X; weights 0 within 45 degrees of the
  // axis, 1 from 81 degrees; radial gain 1 up to 72 degrees, 1.08 at 90,
  // 3.88 opposite.
  for (const Case& c : {Case{0, 2.0f, 0.0f, 1.0f, 1.0f, 3.88f}, Case{40, 1.5556f, 0.0f, 1.0f, 1.0f, 2.1418f},
                        Case{90, 1.0f, 1.0f, 1.0f, 1.08f, 1.08f}, Case{135, 0.5f, 1.0f, 0.0f, 1.98f, 1.0f},
                        Case{180, 0.0f, 1.0f, 0.0f, 3.88f, 1.0f}}) {
    const int col = c.degreesFromPlusX;
    EXPECT_NEAR(adjust.angleImage().at<float>(90, col), c.angle, 1e-3) << col;
    EXPECT_NEAR(adjust.weightImages()[0].at<cv::Vec3f>(90, col)[1], c.weight0, 1e-3) << col;
    EXPECT_NEAR(adjust.weightImages()[1].at<cv::Vec3f>(90, col)[2], c.weight1, 1e-3) << col;
    EXPECT_NEAR(adjust.radialGainImages()[0].at<cv::Vec3f>(90, col)[0], c.gain0, 2e-3) << col;
    EXPECT_NEAR(adjust.radialGainImages()[1].at<cv::Vec3f>(90, col)[0], c.gain1, 2e-3) << col;
  }
  // 81 degrees off -X (A = 0.9) gives lens 1 the full weight.
  EXPECT_NEAR(adjust.weightImages()[1].at<cv::Vec3f>(90, 180 - 81)[0], 1.0f, 1e-3);
  const cv::Mat result = adjust.getResult();
  EXPECT_EQ(result.size(), cv::Size(360, 362));
  EXPECT_EQ(result.type(), CV_32FC3);
  // Band: W / 36 rows, every entry from the (constant) map.
  ASSERT_EQ(adjust.bandMaps().size(), 2u);
  EXPECT_EQ(adjust.bandMaps()[0].size(), cv::Size(360, 10));
  EXPECT_NEAR(cv::norm(adjust.bandMaps()[1].at<cv::Vec2f>(3, 200) - cv::Vec2f(0.25f, 0.5f)), 0, 1e-6);
}

TEST(ColorAdjust, NarrowPanoramasAndOtherLensTypes) {
  kor::ColorAdjust adjust;
  adjust.setOffset(offsetOfType(13));
  adjust.setImage(directions(30, 15));
  adjust.setMaps({cv::Mat(15, 30, CV_32FC2, cv::Scalar::all(0.5)), cv::Mat(15, 30, CV_32FC2, cv::Scalar::all(0.5))});
  adjust.calculate();
  EXPECT_TRUE(adjust.bandMaps()[0].empty());  // 30 / 36 rows
  EXPECT_TRUE(adjust.radialGainImages().empty());
  EXPECT_TRUE(adjust.getResult().empty());
}

TEST(ColorAdjust, GainEstimateAndGainImages) {
  kor::ColorAdjust adjust;
  adjust.setOffset(offsetOfType(27));
  adjust.setImage(directions(360, 181));
  // Lens 0 reads the left half of a frame, lens 1 the right half.
  adjust.setMaps({cv::Mat(181, 360, CV_32FC2, cv::Scalar(0.25f, 0.5f)),
                  cv::Mat(181, 360, CV_32FC2, cv::Scalar(0.75f, 0.5f))});
  adjust.calculate();
  cv::Mat frame(100, 200, CV_8UC3, cv::Scalar(100, 0, 50));
  frame.colRange(100, 200).setTo(cv::Scalar(150, 0, 100));
  adjust.estimateGains(frame);
  EXPECT_NEAR(adjust.lensGains()[0][0], 1.5f, 1e-4);
  EXPECT_FLOAT_EQ(adjust.lensGains()[0][1], 1.0f);  // no signal: gain 1, not a division by 0
  EXPECT_NEAR(adjust.lensGains()[0][2], 2.0f, 1e-4);
  EXPECT_EQ(adjust.lensGains()[1], cv::Vec3f(1, 1, 1));
  std::vector<cv::Mat> gains;
  adjust.getGainImages(gains);
  ASSERT_EQ(gains.size(), 2u);
  // 1 + w (g - 1): no correction on lens 0's axis, the full gain at 90 degrees.
  EXPECT_NEAR(gains[0].at<cv::Vec3f>(90, 0)[0], 1.0f, 1e-5);
  EXPECT_NEAR(gains[0].at<cv::Vec3f>(90, 90)[0], 1.5f, 1e-4);
  EXPECT_NEAR(gains[0].at<cv::Vec3f>(90, 90)[2], 2.0f, 1e-4);
  cv::Mat stacked;
  adjust.getGainImage(stacked);
  EXPECT_EQ(stacked.rows, 362);
}

}  // namespace
