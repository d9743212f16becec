/*
 * Checks the arctangent step table on its own, then the tone process built for single 8-bit BGR
 * frames. The process works on a grey image 480 pixels wide, combines three weighted versions of
 * it and applies one gain per pixel at full size. The tests examine the output together with the
 * working grey and the weights that the last call leaves in the object. One generated frame is
 * shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "HDR/mbb_hdr/HdrToneProcess.h"
#include "HDR/mbb_hdr/hdr_tone.h"
#include "generator/raw_shot.h"

namespace {

// The generator's HDR scene developed two stops under (its shadows are deep).
const cv::Mat& SceneFrame() {
  // Built on first use and shared by reference, so a test that modifies the frame has to clone it.
  static const cv::Mat frame = [] {
    korv::RawShotOptions options;
    options.rig = false;
    options.height = 540;
    options.ev = -2;
    return korv::MakeRawShot(options).developed;
  }();
  return frame;
}

TEST(HdrToneTable, ArctangentStepsAndLimits) {
  std::array<int, 256> t{};
  // The gain is (255 - 127.5) / 127.5 + 10 = 11. The step limit rules up to 4 * 44 = 176; at 45
  // the curve 255 * 2 / pi * atan(11 * 45 / 255) = 177.8 is lower than 180 and truncates to 177.
  zuv::atanStepTable(11.0f, 4.0f, t);  // the gain of a grey with mean 127.5
  for (int i = 0; i <= 44; ++i) ASSERT_EQ(t[i], 4 * i) << i;
  EXPECT_EQ(t[45], 177);
  EXPECT_EQ(t[255], 240);

  const float black = (255.0f - 0.0f) / 0.0f + 10.0f;  // mean 0: infinite gain
  zuv::atanStepTable(black, 4.0f, t);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(t[i], 4 * i) << i;
  for (int i = 64; i < 256; ++i) ASSERT_EQ(t[i], 255) << i;
  // Each entry adds 2.5 to the truncated previous one and truncates again, giving 0, 2, 4, 6
  // rather than 0, 2, 5, 7.
  zuv::atanStepTable(std::numeric_limits<float>::infinity(), 2.5f, t);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(t[i], 2 * i) << i;
}

TEST(HdrToneProcess, WorkingSizes) {
  struct Case {
    cv::Size frame, working;
  };
  // Smaller frames are enlarged too: 240 x 180 becomes 480 x 360.
  for (const Case& c : {Case{{1920, 1080}, {480, 270}}, Case{{3840, 2160}, {480, 270}}, Case{{240, 180}, {480, 360}}}) {
    cv::Mat frame(c.frame, CV_8UC3);
    cv::randu(frame, 0, 256);
    zuv::HdrToneProcess tone;
    cv::Mat out;
    tone.process(frame, out);
    EXPECT_EQ(tone.workingGrey().size(), c.working) << c.frame;
    EXPECT_EQ(out.size(), c.frame);
    EXPECT_EQ(out.type(), CV_8UC3);
  }
}

TEST(HdrToneProcess, GeneratedFrameKeepsChannelRatiosAndLiftsShadows) {
  const cv::Mat& in = SceneFrame();
  zuv::HdrToneProcess tone;
  cv::Mat out;
  tone.process(in, out);
  ASSERT_EQ(out.size(), in.size());

  // out_c = trunc(gain * in_c) with one gain a pixel: the channels keep their ratios.
  int checked = 0, bad = 0;
  for (int y = 0; y < in.rows; ++y) {
    for (int x = 0; x < in.cols; ++x) {
      const cv::Vec3b a = in.at<cv::Vec3b>(y, x), b = out.at<cv::Vec3b>(y, x);
      const int m = a[0] >= a[1] && a[0] >= a[2] ? 0 : (a[1] >= a[2] ? 1 : 2);
      // Below 8, truncation makes the gain estimate too coarse, and at 255 the channel may have
      // been clipped.
      if (a[m] < 8 || b[m] >= 255) continue;
      ++checked;
      const double gain = double(b[m]) / a[m];
      for (int c = 0; c < 3; ++c) {
        // Truncating the largest channel misjudges the gain by less than 1 / a[m], which costs
        // channel c up to a[c] / a[m]; its own truncation adds up to 1.
        const double slack = 1.0 + double(a[c]) / a[m];
        if (std::abs(b[c] - gain * a[c]) > slack) ++bad;
      }
    }
  }
  // Guards against passing because nearly all pixels were skipped.
  EXPECT_GT(checked, in.total() / 2);
  EXPECT_EQ(bad, 0);

  // The fused luminance brightens the shadows of the under-exposed frame.
  cv::Mat gin, gout;
  cv::cvtColor(in, gin, cv::COLOR_BGR2GRAY);
  cv::cvtColor(out, gout, cv::COLOR_BGR2GRAY);
  const cv::Mat dark = gin < 40;
  ASSERT_GT(cv::countNonZero(dark), 1000);
  EXPECT_GT(cv::mean(gout, dark)[0], cv::mean(gin, dark)[0] + 10);
  // The three weights of every working pixel sum to one.
  const cv::Mat sum = tone.weight(0) + tone.weight(1) + tone.weight(2);
  double lo, hi;
  cv::minMaxLoc(sum, &lo, &hi);
  EXPECT_NEAR(lo, 1.0, 1e-5);
  EXPECT_NEAR(hi, 1.0, 1e-5);
}

TEST(HdrToneProcess, BlackStaysBlackAndZeroChannelsStayZero) {
  zuv::HdrToneProcess tone;
  cv::Mat out;
  tone.process(cv::Mat(270, 480, CV_8UC3, cv::Scalar::all(0)), out);
  EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);

  cv::Mat frame = SceneFrame().clone();
  std::vector<cv::Mat> ch;
  cv::split(frame, ch);
  ch[1].setTo(0);  // no green anywhere
  cv::merge(ch, frame);
  tone.process(frame, out);
  cv::split(out, ch);
  EXPECT_EQ(cv::countNonZero(ch[1]), 0);
  // Red must survive, or an entirely black output would pass.
  EXPECT_GT(cv::countNonZero(ch[2]), 0);
}

TEST(HdrToneProcess, RefusedInputPrintsAndLeavesOutputUntouched) {
  const cv::Mat inputs[] = {cv::Mat(), cv::Mat(64, 64, CV_8UC1, cv::Scalar(9)), cv::Mat(64, 64, CV_16UC3, cv::Scalar::all(9))};
  for (const cv::Mat& input : inputs) {
    zuv::HdrToneProcess tone;
    cv::Mat out;
    testing::internal::CaptureStdout();
    tone.process(input, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error input,image must be 3 channel and 8 bit image!\n");
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
