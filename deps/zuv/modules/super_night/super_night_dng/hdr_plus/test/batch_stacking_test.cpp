// Whole raw bursts merged at once: which frame is the reference, the
// weights by scaled difference, where the flow is computed, and the
// photograph of zuv::HDR_Plus::Run from the generator's raw frames.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/raw_shot.h"
#include "super_night/super_night_dng/hdr_plus/hdr_plus.h"
#include "super_night/super_night_dng/hdr_plus/stacking.h"

namespace {

cv::Mat Flat(uint16_t value, cv::Size size = {64, 48}) { return cv::Mat(size, CV_16UC1, cv::Scalar(value)); }

cv::Mat Merge(const std::vector<cv::Mat>& frames) {
  zuv::Stacking stacking;
  stacking.whiteLevel = 4095;
  cv::Mat out;
  stacking.Stack(frames, out);
  return out;
}

TEST(BatchStacking, TheMiddleFrameIsTheReference) {
  // Frames far from the reference get weight 0: the merge is the reference.
  struct Case {
    std::vector<uint16_t> levels;
    uint16_t expected;
  };
  const Case cases[] = {
      {{3000, 1000, 3000}, 1000},      // three: frame 1
      {{3000, 1000}, 1000},            // two: frame 1, frame 0 merged into it
      {{3000, 3000, 1000, 3000}, 1000} // four: frame 2
  };
  for (const Case& c : cases) {
    std::vector<cv::Mat> frames;
    for (uint16_t v : c.levels) frames.push_back(Flat(v));
    const cv::Mat out = Merge(frames);
    ASSERT_EQ(out.type(), CV_16UC1);
    EXPECT_EQ(cv::countNonZero(out != c.expected), 0) << c.levels.size() << " frames";
  }
}

TEST(BatchStacking, CloseFramesGiveTheirRoundedMean) {
  // Differences of a few levels keep the full weight in every block.
  const cv::Mat out = Merge({Flat(1000), Flat(1010), Flat(1031)});
  EXPECT_EQ(cv::countNonZero(out != 1014), 0) << "(1000 + 1010 + 1031) / 3 = 1013.67";
  const cv::Mat same = Merge({Flat(777), Flat(777), Flat(777), Flat(777), Flat(777)});
  EXPECT_EQ(cv::countNonZero(same != 777), 0);
}

TEST(BatchStacking, WeightByScaledDifference) {
  zuv::Stacking stacking;
  stacking.BuildWeightTable(stacking.weightTable);
  struct Case {
    int difference;
    float weight;
  };
  for (const Case& c : {Case{0, 1.f}, Case{99, 1.f}, Case{100, 1.f}, Case{200, 0.5f}, Case{250, 0.25f},
                        Case{299, 0.005f}, Case{300, 0.f}, Case{65535, 0.f}})
    EXPECT_NEAR(stacking.weightTable[c.difference], c.weight, 1e-6f) << c.difference;
}

TEST(BatchStacking, WideFramesTakeTheFlowAtAThousandColumns) {
  EXPECT_EQ(zuv::Stacking::FlowSize({2500, 64}), cv::Size(2500, 64));
  EXPECT_EQ(zuv::Stacking::FlowSize({2501, 64}), cv::Size(1000, 25));
  // Either way the map samples the frame where the picture moved to.
  for (int cols : {2500, 2501}) {
    cv::Mat a(64, cols, CV_8UC1), b;
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < cols; ++c)
        a.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(128 + 60 * std::sin(c * 0.05) * std::cos(r * 0.2));
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 5, 0, 1, 0);
    cv::warpAffine(a, b, shift, a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);  // b(x + 5) = a(x)
    zuv::Stacking stacking;
    cv::Mat map;
    stacking.ComputeFlow(a, b, map);
    ASSERT_EQ(map.size(), a.size());
    ASSERT_EQ(map.type(), CV_32FC2);
    const cv::Rect inner(200, 16, cols - 400, 32);
    std::vector<cv::Mat> xy;
    cv::split(map(inner), xy);
    cv::Mat column(inner.size(), CV_32F);
    for (int c = 0; c < inner.width; ++c) column.col(c).setTo(float(inner.x + c));
    EXPECT_NEAR(cv::mean(xy[0] - column)[0], 5.0, 1.0) << cols << " columns";
  }
}

zuv::DngParams ParamsOf(const korv::RawShot& shot) {
  zuv::DngParams p;
  p.rawType = shot.raw_type;
  p.blackLevel = float(shot.black);
  p.whiteLevel = float(shot.white);
  for (int c = 0; c < 3; ++c) p.wbGains[c] = float(shot.camera_model_matrix.neutral[c]);
  for (int i = 0; i < 9; ++i) p.colorMatrix[i] = float(shot.camera_model_matrix.color_matrix1.val[i]);
  return p;
}

std::vector<cv::Mat> RawBurst(int count, zuv::DngParams& params) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    korv::RawShotOptions o;
    o.rig = false;
    o.height = 128;
    o.ev = -1;
    o.noise_sigma = 10;
    o.noise_seed = 20 + i;
    o.shift_x = 0.3 * i;
    const korv::RawShot s = korv::MakeRawShot(o);
    params = ParamsOf(s);
    frames.push_back(s.mosaic.clone());
  }
  return frames;
}

TEST(BatchStacking, RunMakesAPhotograph) {
  zuv::HDR_Plus merger;
  std::vector<cv::Mat> frames = RawBurst(3, merger.params);
  cv::Mat photo;
  merger.Run(frames, photo);
  ASSERT_EQ(photo.type(), CV_8UC3);
  ASSERT_EQ(photo.size(), cv::Size(256, 128));
  cv::Scalar mean, dev;
  cv::meanStdDev(photo, mean, dev);
  EXPECT_GT(dev[1], 20.0) << "a picture, not a flat field";
  EXPECT_GT(mean[1], 30.0);
  EXPECT_LT(mean[1], 225.0);
  EXPECT_EQ(merger.stage.type(), CV_16UC1) << "the CFA merge is kept";

  // The raw road: balance undone, levels of the DNG.
  std::vector<cv::Mat> again = RawBurst(3, merger.params);
  cv::Mat raw;
  merger.StackImages(again, raw, true);
  ASSERT_EQ(raw.type(), CV_16UC1);
  double lo = 0, hi = 0;
  cv::minMaxLoc(raw, &lo, &hi);
  EXPECT_GE(lo, merger.params.blackLevel);
  EXPECT_LE(hi, merger.params.whiteLevel);
}

TEST(BatchStacking, EmptyBurstsAndUnsetParametersLeaveTheOutput) {
  zuv::HDR_Plus merger;
  std::vector<cv::Mat> frames;
  cv::Mat out(2, 2, CV_16UC1, cv::Scalar(9));
  testing::internal::CaptureStdout();
  merger.params.whiteLevel = 4095;
  merger.StackImages(frames, out, false);
  merger.params.whiteLevel = 0;
  frames.push_back(Flat(100));
  merger.StackImages(frames, out, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "input image list is empty\ninput dng params is error\n");
  EXPECT_EQ(out.size(), cv::Size(2, 2));
  EXPECT_EQ(out.at<uint16_t>(1, 1), 9);
}

TEST(BatchStacking, SamplesAtTheWhiteLevelStayInsideTheTables) {
  // Balanced data reaches the white level: the tone and noise tables are
  // indexed at their size, and take their last entry.
  const cv::Mat out = Merge({Flat(4095), Flat(4095), Flat(4095)});
  EXPECT_EQ(cv::countNonZero(out != 4095), 0);
}

}  // namespace

namespace {

TEST(BatchStackingExtras, GreyPlanePerSampleMergeAndColourFrames) {
  // The green plane by layout; an unknown layout only prints.
  // Plane 0 half 100, half 300; plane 1 flat.
  std::vector<cv::Mat> planes = {Flat(100, {10, 10}), Flat(2000, {10, 10}), Flat(2000, {10, 10}),
                                 Flat(300, {10, 10})};
  planes[0].rowRange(5, 10).setTo(300);
  zuv::Stacking stacking;
  stacking.whiteLevel = 4095;
  for (int pattern : {0, 1, 2, 3}) {
    stacking.cfaPattern = pattern;
    cv::Mat grey;
    stacking.toGrayImage(planes, grey);
    ASSERT_EQ(grey.size(), cv::Size(10, 10));
    const bool plane0 = pattern == 0 || pattern == 3;
    // The plane's mean goes to 128: plane 0's darker half lies under it.
    EXPECT_NEAR(grey.at<uint8_t>(0, 0), plane0 ? 64 : 128, 1) << "layout " << pattern;
  }
  stacking.cfaPattern = 7;
  cv::Mat untouched(1, 1, CV_8UC1, cv::Scalar(5));
  testing::internal::CaptureStdout();
  stacking.toGrayImage(planes, untouched);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "toGrayImage, invalid cfa_pattern_\n");
  EXPECT_EQ(untouched.at<uint8_t>(0, 0), 5);

  // Per sample: close samples averaged, a far one ignored.
  stacking.BuildWeightTable(stacking.weightTable);
  cv::Mat reference = Flat(1000, {4, 2});
  reference.at<uint16_t>(0, 0) = 1000;
  cv::Mat frame = Flat(1050, {4, 2});
  frame.at<uint16_t>(1, 3) = 3000;
  cv::Mat weights(reference.size(), CV_32F, cv::Scalar(1.f)), accumulator;
  reference.convertTo(accumulator, CV_32F);
  stacking.AccumulateFull(reference, frame, weights, accumulator);
  cv::Mat out;
  stacking.NormalizeFull(accumulator, weights, out);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 1025);
  EXPECT_EQ(out.at<uint16_t>(1, 3), 1000);

  // Colour frames: the middle one is the reference; close frames averaged.
  const cv::Mat a(32, 48, CV_8UC3, cv::Scalar(100, 100, 100)), b(32, 48, CV_8UC3, cv::Scalar(110, 104, 100)),
      far(32, 48, CV_8UC3, cv::Scalar(250, 250, 250));
  cv::Mat merged;
  stacking.StackBgr({far, a, far}, merged);
  EXPECT_EQ(merged.at<cv::Vec3b>(16, 24), cv::Vec3b(100, 100, 100));
  stacking.StackBgr({a, b}, merged);  // reference b, difference 10 at mid-grey: full weight
  EXPECT_EQ(merged.at<cv::Vec3b>(16, 24), cv::Vec3b(105, 102, 100));
  const uint8_t p[3] = {10, 200, 30}, q[3] = {15, 180, 31};
  EXPECT_EQ(zuv::StackingOnline::PixelDifference8(p, q), 20);

  cv::Mat unit;
  zuv::NormalizeToUnitRange(cv::Mat(1, 3, CV_16UC1, cv::Scalar(150)), 100.f, 200.f, unit);
  ASSERT_EQ(unit.type(), CV_32FC1);
  EXPECT_FLOAT_EQ(unit.at<float>(0, 2), 0.5f);
}

}  // namespace
