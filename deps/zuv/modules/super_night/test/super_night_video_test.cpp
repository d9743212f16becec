// Night-mode video: the stream's frame counts, the facade's refusals, the
// gain of a flat frame and the brightness law (synthetic frames only: the
// program also runs under ThreadSanitizer).

#include "super_night/superNightVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "super_night/private/superNightVideoCpu.h"

namespace {

// The outcome of one `run` call: its status code and the number of frames it handed back.
struct Call {
  int status;
  int frames;
};
// EXPECT_EQ on two vectors of Call compares them element by element with this operator; the
// printer below makes a mismatch readable.
bool operator==(const Call& a, const Call& b) { return a.status == b.status && a.frames == b.frames; }
std::ostream& operator<<(std::ostream& o, const Call& c) { return o << "{" << c.status << ", " << c.frames << "}"; }

// A background of (level, level + 10, level + 20) in B, G, R, crossed by a line every 12 rows from
// row 6, so rows 6, 18, 30 and 42 at height 48. The line's Scalar gives blue alone, which leaves
// green and red at 0: level 20 draws (50, 0, 0) on (20, 30, 40).
cv::Mat Textured(cv::Size size, int level) {
  cv::Mat bgr(size, CV_8UC3, cv::Scalar(level, level + 10, level + 20));
  for (int r = 6; r < size.height; r += 12) cv::line(bgr, {0, r}, {size.width - 1, r}, cv::Scalar(level + 30));
  return bgr;
}

// Every input frame must come back exactly once: ten frames return as 4 + 1 + 1 + 1 + 3. Status
// -20 goes with calls that give nothing yet, -21 with calls after the last frame is out.
TEST(SuperNightVideo, StreamCountsAndFlush) {
  struct Case {
    const char* name;
    int format;
    int frames;
    std::vector<Call> want;  // n frames, then empty frames
  };
  const Case cases[] = {
      {"10 frames", zuv::kPixelBGR24, 10,
       {{-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {0, 4}, {0, 1}, {0, 1}, {0, 1}, {0, 3},
        {-21, 0}}},
      {"10 frames of I420", zuv::kPixelYUV420, 10,
       {{-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {0, 4}, {0, 1}, {0, 1}, {0, 1}, {0, 3},
        {-21, 0}}},
      // Shorter than the denoiser's window: the empty frames still drain it.
      {"3 frames", zuv::kPixelBGRA32, 3, {{-20, 0}, {-20, 0}, {-20, 0}, {-20, 0}, {0, 3}, {-21, 0}, {-21, 0}}},
  };
  const cv::Size size(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuv::superNightVideo night;
    ASSERT_EQ(night.open(zuv::kComputeCpu).code, 0);
    ASSERT_EQ(night.setPixelFormat(c.format).code, 0);
    ASSERT_EQ(night.setNoiseLevel(3.f).code, 0);
    std::vector<Call> calls;
    std::vector<cv::Mat> out;
    // The expected list sets the number of calls. Once `i` reaches `c.frames` the Mat stays empty,
    // which drains the stream: 13 entries for 10 frames make three empty calls.
    for (size_t i = 0; i < c.want.size(); ++i) {
      cv::Mat frame;
      if (int(i) < c.frames) {
        const cv::Mat bgr = Textured(size, 20 + 3 * int(i));
        if (c.format == zuv::kPixelYUV420) cv::cvtColor(bgr, frame, cv::COLOR_BGR2YUV_I420);
        if (c.format == zuv::kPixelBGRA32) cv::cvtColor(bgr, frame, cv::COLOR_BGR2BGRA);
        if (c.format == zuv::kPixelBGR24) frame = bgr;
      }
      const zuv::Status s = night.run(frame, out);
      // `out` is reused between calls, so {-21, 0} right after {0, 3} also requires `run` to clear
      // it.
      calls.push_back({s.code, int(out.size())});
      for (const cv::Mat& f : out) {
        // I420 is one channel with the chroma stored under the luma, so 48 rows become 48 * 3 / 2
        // = 72.
        const cv::Size want = c.format == zuv::kPixelYUV420 ? cv::Size(64, 72) : size;
        const int type = c.format == zuv::kPixelBGRA32 ? CV_8UC4 : c.format == zuv::kPixelBGR24 ? CV_8UC3 : CV_8UC1;
        EXPECT_EQ(f.size(), want);
        EXPECT_EQ(f.type(), type);
      }
    }
    EXPECT_EQ(calls, c.want);
  }
}

TEST(SuperNightVideo, FacadeRefusals) {
  // Without OpenCL (switched off before the first probe loads it), auto is simd.
  setenv("ZUV_OPENCL_RUNTIME", "disabled", 1);
  zuv::superNightVideo none;
  std::vector<cv::Mat> out;
  cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(50));
  // Before a successful `open`, the setters and `run` must all answer kUninited.
  EXPECT_EQ(none.setPixelFormat(zuv::kPixelBGR24).code, zuv::kUninited);
  EXPECT_EQ(none.setNoiseLevel(2.f).code, zuv::kUninited);
  const zuv::Status notOpen = none.run(frame, out);
  EXPECT_EQ(notOpen.code, zuv::kUninited);
  EXPECT_EQ(notOpen.message, "not open");
  EXPECT_EQ(none.open(zuv::kComputeCuda).code, zuv::kUnsupport);
  EXPECT_EQ(none.open(zuv::kComputeOpencl).code, zuv::kUnsupport);

  zuv::superNightVideo night;
  // The backend chosen for auto is checked through the line `open` prints, so the capture has to
  // start before that call.
  testing::internal::CaptureStdout();
  ASSERT_EQ(night.open(zuv::kComputeAuto).code, 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("superNightVideo compute type:simd"), std::string::npos);
  const zuv::Status rgb = night.setPixelFormat(zuv::kPixelRGB24);
  EXPECT_EQ(rgb.code, zuv::kInvalidParam);
  EXPECT_EQ(rgb.message, "unsupport pixel format");
  cv::Mat empty;
  EXPECT_EQ(night.run(empty, out).code, zuv::kEof) << "an empty first frame";
  // The empty call must neither end the stream nor fix a size: the next real frame is buffered
  // like a first one.
  EXPECT_EQ(night.run(frame, out).code, zuv::kEagain) << "still uninitialised after it";

  zuv::superNightVideoCpu cpu(false);
  // Zero and negative levels are replaced by 0.0001, while a positive level such as 4 is kept.
  for (float level : {0.f, -2.f}) {
    cpu.setNoiseLevel(level);
    EXPECT_FLOAT_EQ(cpu.noiseLevel, 0.0001f) << level;
  }
  cpu.setNoiseLevel(4.f);
  EXPECT_FLOAT_EQ(cpu.noiseLevel, 4.f);
}

TEST(SuperNightVideo, LaterFramesTakeTheFirstSize) {
  zuv::superNightVideo night;
  ASSERT_EQ(night.open(zuv::kComputeCpu).code, 0);
  std::vector<cv::Mat> out, all;
  // Even calls pass 64x48 and odd ones 128x96; frame 0 sets the size that all ten outputs must
  // have.
  for (int i = 0; i < 10; ++i) {
    cv::Mat frame = Textured(i % 2 ? cv::Size(128, 96) : cv::Size(64, 48), 40);
    night.run(frame, out);
    all.insert(all.end(), out.begin(), out.end());
  }
  cv::Mat empty;
  while (night.run(empty, out).code == 0) all.insert(all.end(), out.begin(), out.end());
  // Calls that give nothing must leave `out` empty, or the appends above would count frames twice.
  ASSERT_EQ(all.size(), 10u);
  for (const cv::Mat& f : all) EXPECT_EQ(f.size(), cv::Size(64, 48));
}

TEST(SuperNightVideo, FlatGreyFrameDarkensToTheFusedLevel) {
  // Fused grey of a flat 128 frame: weights of 128, 165 and 64 at centre 80
  // blend to ~100; gain (0.8 * 100 + 51) / (0.8 * 128 + 51) ~ 0.854.
  zuv::superNightVideoCpu cpu(false);
  ASSERT_EQ(cpu.init(320, 180).code, 0);
  const cv::Mat flat(180, 320, CV_8UC3, cv::Scalar::all(128));
  cv::Mat gain;
  cpu.estimateGainMap(flat, gain);
  ASSERT_EQ(gain.size(), flat.size());
  EXPECT_NEAR(cv::mean(gain)[0], 0.854, 0.002);

  zuv::superNightVideo night;
  ASSERT_EQ(night.open(zuv::kComputeCpu).code, 0);
  std::vector<cv::Mat> out, all;
  for (int i = 0; i < 8; ++i) {
    // Copying a cv::Mat shares its pixels, so the clone gives each call a buffer of its own.
    cv::Mat frame = flat.clone();
    night.run(frame, out);
    all.insert(all.end(), out.begin(), out.end());
  }
  cv::Mat empty;
  while (night.run(empty, out).code == 0) all.insert(all.end(), out.begin(), out.end());
  ASSERT_EQ(all.size(), 8u);
  for (const cv::Mat& f : all) {
    double lo, hi;
    // minMaxLoc with no mask or positions still wants one channel; reshape(1) lays B, G and R side
    // by side so the bounds cover all three. The expected value is 128 * 0.854 - 0.146 * 63.75,
    // about 100.
    cv::minMaxLoc(f.reshape(1), &lo, &hi);
    EXPECT_GE(lo, 99.0);
    EXPECT_LE(hi, 101.0);
  }
}

TEST(SuperNightVideo, BrightnessLawIsTheAffineGain) {
  cv::Mat frame(37, 53, CV_8UC3), gain(37, 53, CV_32F);
  cv::randu(frame, 0, 256);
  cv::randu(gain, 0.3, 3.0);
  // Pins one pixel to a gain of exactly 1, where the law reduces to v, for the last check of this
  // test.
  gain.at<float>(0, 0) = 1.f;
  zuv::superNightVideoCpu cpu(false);
  cpu.init(53, 37);
  cv::Mat adjusted = frame.clone();
  cpu.brightnessAdjustment(adjusted, gain);
  // K is 63.75, and the law equals (v + K) * g - K. Both clamps matter: v = 200 at g = 2 gives
  // 463.75, stored as 255, and v = 10 at g = 0.5 gives -26.875, stored as 0.
  const double K = 0.2 * 255.0 / 0.8;
  // Counting gives one failure for the whole image instead of up to 37 * 53 * 3 = 5883.
  int mismatches = 0;
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      const double g = gain.at<float>(y, x);
      for (int c = 0; c < 3; ++c) {
        const double v = frame.at<cv::Vec3b>(y, x)[c];
        const int want = std::clamp(int(std::lround(v * g + (g - 1.0) * K)), 0, 255);
        mismatches += adjusted.at<cv::Vec3b>(y, x)[c] != want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(adjusted.at<cv::Vec3b>(0, 0), frame.at<cv::Vec3b>(0, 0)) << "gain 1 leaves a pixel alone";
}

TEST(SuperNightVideo, ChromaSmoothingKeepsFlatColoursAndLuma) {
  zuv::superNightVideoCpu cpu(false);
  cpu.init(96, 64);
  // This colour has U well below 128 and V well above it, so exchanged planes would shift it far
  // beyond the tolerance of 3, which leaves room for 8-bit conversion rounding.
  cv::Mat frame(64, 96, CV_8UC3, cv::Scalar(30, 120, 200));
  const cv::Mat flat = frame.clone();
  cpu.smoothChroma(frame);
  EXPECT_LE(cv::norm(frame, flat, cv::NORM_INF), 3.0) << "U and V go back to their own planes";

  cv::Mat noisy(64, 96, CV_8UC3);
  cv::randu(noisy, 60, 200);
  cv::Mat smoothed = noisy.clone();
  cpu.smoothChroma(smoothed);
  cv::Mat before, after;
  cv::cvtColor(noisy, before, cv::COLOR_BGR2YUV_I420);
  cv::cvtColor(smoothed, after, cv::COLOR_BGR2YUV_I420);
  // For 96x64 the I420 Mat has 96 rows: 0 to 63 are luma, and 64 to 95 hold U then V, 16 rows
  // each.
  const cv::Mat chromaBefore = before.rowRange(64, 96), chromaAfter = after.rowRange(64, 96);
  cv::Scalar meanB, devB, meanA, devA;
  cv::meanStdDev(chromaBefore, meanB, devB);
  cv::meanStdDev(chromaAfter, meanA, devA);
  EXPECT_LT(devA[0], 0.5 * devB[0]) << "the colour planes are smoothed";
  EXPECT_LE(cv::norm(before.rowRange(0, 64), after.rowRange(0, 64), cv::NORM_INF), 12.0) << "luma mostly kept";
}

}  // namespace
