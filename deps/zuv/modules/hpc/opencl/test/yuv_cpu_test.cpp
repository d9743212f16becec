/*
 * Tests version parsing with a table of texts, and the CPU conversions with hand-picked samples
 * and against cv::cvtColor. The cvtColor tests encode a random image, compare the planes with
 * OpenCV's result, then decode those same planes both ways. They allow a difference of one step
 * per sample, since the two implementations may round differently, while the hand-picked samples
 * must match exactly. OpenCV's layouts differ from those of the twins, so much of the code repacks
 * planes or picks out matching samples.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "hpc/opencl/oclUtils.h"
#include "hpc/opencl/yuvConvertCpu.h"
#include "yuv_test_frame.h"

// Checks that need no OpenCL device: version text parsing and the CPU twin
// of the colour conversion against OpenCV's own conversions.

namespace zuv {
namespace {

using test::Frame;
using test::RandomBgr;

// The number has to follow "OpenCL " directly, with matching case, and needs both a major and a
// minor part. Text after it is ignored, so a "2.1.0" later in the string does not turn 1.2 into a
// newer version.
TEST(OclUtils, ParsesTheVersionNumberInsteadOfSearchingText) {
  struct Case {
    const char* text;
    bool parsed;
    int major;
    int minor;
  } cases[] = {
      {"OpenCL 1.2 NVIDIA 2.1.0", true, 1, 2},  // "2." only in the vendor part
      {"OpenCL 2.0 AMD-APP (3240.7)", true, 2, 0},
      {"OpenCL 3.0 PoCL 3.1+debian", true, 3, 0},
      {"OpenCL 2.1 ", true, 2, 1},
      {"OpenCL 12.34", true, 12, 34},
      {"OpenCL C 1.2", false, 0, 0},
      {"opencl 2.0", false, 0, 0},
      {"OpenCL 2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    int major = -1, minor = -1;
    EXPECT_EQ(parseOpenclVersion(c.text, &major, &minor), c.parsed) << c.text;
    // The outputs are checked only after a successful parse; for refused text the test demands
    // nothing of them.
    if (c.parsed) {
      EXPECT_EQ(major, c.major) << c.text;
      EXPECT_EQ(minor, c.minor) << c.text;
    }
  }
}

// Neutral chroma leaves only luma at work, so the three channels must be equal. Limited luma maps
// 16 to 0 and 235 to 255; 0 is treated like 16, and 255 would give about 278 and is cut to 255.
TEST(YuvConvert, DecodingClampsLimitedLumaAndSaturates) {
  struct Case {
    int y, u, v;
    int expected;  // every channel
  } limited[] = {{0, 128, 128, 0}, {16, 128, 128, 0}, {235, 128, 128, 255}, {255, 128, 128, 255}};
  for (const Case& c : limited) {
    std::vector<uint8_t> y(4, uint8_t(c.y)), u(1, uint8_t(c.u)), v(1, uint8_t(c.v));
    const int32_t lines[3] = {2, 1, 1};
    cv::Mat bgr;
    ASSERT_EQ(cpuYUV420PToBGR(y.data(), u.data(), v.data(), bgr, 2, lines, 2), kYuvOk);
    EXPECT_EQ(cv::norm(bgr, cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(c.expected)), cv::NORM_INF), 0) << c.y;
  }
  // Count first, then value: four luma samples of 1023 and one UV pair of 512. The line size of 4
  // passed below is in bytes, two samples of two bytes.
  std::vector<uint16_t> y(4, 1023), uv(2, 512);
  cv::Mat bgr;
  ASSERT_EQ(cpuYUVJ420sp2BGR10(y.data(), uv.data(), bgr, 2, 4, 2), kYuvOk);
  EXPECT_EQ(cv::norm(bgr, cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(1023)), cv::NORM_INF), 0);
  // Out-of-range 10-bit input never decodes above 1023.
  std::fill(uv.begin(), uv.end(), 1023);
  // With both chroma samples at 1023, blue would reach about 1023 + 1.772 * 511 = 1928, so the
  // result depends on the cut at 1023 and not on the 16-bit limit.
  ASSERT_EQ(cpuYUVJ420sp2BGR10(y.data(), uv.data(), bgr, 2, 4, 2), kYuvOk);
  double maxValue = 0;
  // Viewing the three channels as one makes the maximum cover each sample of the image.
  cv::minMaxLoc(bgr.reshape(1), nullptr, &maxValue);
  EXPECT_EQ(maxValue, 1023);
}

// Limited range against OpenCV's own BT.601 conversions (even sizes).
TEST(YuvConvert, LimitedRangeMatchesCvtColor) {
  // OpenCV's 4:2:0 conversions accept only even sizes.
  const int width = 40, height = 26;
  const cv::Mat bgr = RandomBgr(width, height, CV_8U);
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const uint8_t* ref = i420.data;
  const int32_t lines[3] = {width, width / 2, width / 2};
  std::vector<uint8_t> y(width * height), u(width * height / 4), v(width * height / 4), uv(width * height / 2);
  ASSERT_EQ(cpuBGRToYUV420P(bgr, y.data(), u.data(), v.data(), width, lines, height), 0);
  // Writes y a second time, so the luma compared below is that of the NV12 encoder.
  ASSERT_EQ(cpuBGR2YUV420sp(bgr, y.data(), uv.data(), width, width, height), 0);
  int worst = 0;
  for (int i = 0; i < width * height; ++i) worst = std::max(worst, std::abs(y[i] - ref[i]));
  for (int i = 0; i < width * height / 4; ++i) {
    // OpenCV stores the planes back to back: 1040 bytes of Y, then U from 1040 and V from 1040 * 5
    // / 4 = 1300, 260 bytes each.
    worst = std::max(worst, std::abs(u[i] - ref[width * height + i]));
    worst = std::max(worst, std::abs(v[i] - ref[width * height * 5 / 4 + i]));
    // Compares the NV12 pairs with the planar chroma. The two differences are added, so at most
    // one of them may be off by one.
    worst = std::max(worst, std::abs(uv[2 * i] - u[i]) + std::abs(uv[2 * i + 1] - v[i]));
  }
  EXPECT_LE(worst, 1);

  // Decoding: the same planes through cvtColor.
  std::vector<uint8_t> packed(y);
  // cvtColor wants a single image of height * 3 / 2 rows, here 39, so the planes are joined
  // without gaps.
  packed.insert(packed.end(), u.begin(), u.end());
  packed.insert(packed.end(), v.begin(), v.end());
  cv::Mat refBgr, ours;
  cv::cvtColor(cv::Mat(height * 3 / 2, width, CV_8UC1, packed.data()), refBgr, cv::COLOR_YUV2BGR_I420);
  ASSERT_EQ(cpuYUV420PToBGR(y.data(), u.data(), v.data(), ours, width, lines, height), 0);
  EXPECT_LE(cv::norm(ours, refBgr, cv::NORM_INF), 1);
  std::vector<uint8_t> nv12(y);
  nv12.insert(nv12.end(), uv.begin(), uv.end());
  cv::cvtColor(cv::Mat(height * 3 / 2, width, CV_8UC1, nv12.data()), refBgr, cv::COLOR_YUV2BGR_NV12);
  ASSERT_EQ(cpuYUV420sp2BGR(y.data(), uv.data(), ours, width, width, height), 0);
  EXPECT_LE(cv::norm(ours, refBgr, cv::NORM_INF), 1);
}

// Full range against OpenCV's YCrCb (JPEG) conversion, odd size.
TEST(YuvConvert, FullRangeMatchesCvtColorYCrCb) {
  const int width = 33, height = 17;
  const cv::Mat bgr = RandomBgr(width, height, CV_8U);
  cv::Mat ycrcb;
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  // Padding of 3 gives rows of 36 bytes for Y and 20 for U and V, so the twin has to follow the
  // line sizes and not the width.
  Frame frame(false, width, height, 1, 3);
  ASSERT_EQ(cpuBGRToYUVJ420P(bgr, frame.data(0), frame.data(1), frame.data(2), width, frame.lines, height), 0);
  int worst = 0;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const cv::Vec3b ref = ycrcb.at<cv::Vec3b>(r, c);
      worst = std::max(worst, std::abs(frame.At8(0, r, c) - ref[0]));
      // Only pixels with even row and column supply chroma. At 33x17 these are 17 by 9 positions,
      // exactly the samples of a chroma plane, so the last odd row and column are covered.
      if ((r | c) & 1) continue;
      worst = std::max(worst, std::abs(frame.At8(2, r / 2, c / 2) - ref[1]));  // Cr = V
      worst = std::max(worst, std::abs(frame.At8(1, r / 2, c / 2) - ref[2]));  // Cb = U
    }
  }
  EXPECT_LE(worst, 1);

  // Decoding: each pixel with its block's chroma through YCrCb2BGR.
  cv::Mat upsampled(height, width, CV_8UC3);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // OpenCV's channel order is Y, Cr, Cb, so V goes before U. Pixel (5, 7) takes its chroma
      // from (2, 3).
      upsampled.at<cv::Vec3b>(r, c) = cv::Vec3b(uint8_t(frame.At8(0, r, c)), uint8_t(frame.At8(2, r / 2, c / 2)),
                                                uint8_t(frame.At8(1, r / 2, c / 2)));
    }
  }
  cv::Mat refBgr, ours;
  cv::cvtColor(upsampled, refBgr, cv::COLOR_YCrCb2BGR);
  ASSERT_EQ(cpuYUVJ420PToBGR(frame.data(0), frame.data(1), frame.data(2), ours, width, frame.lines, height), 0);
  EXPECT_LE(cv::norm(ours, refBgr, cv::NORM_INF), 1);
}

}  // namespace
}  // namespace zuv
