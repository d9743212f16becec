/*
 * Drives the single-image HDR effect through its public wrapper and, for the curve and weight
 * checks, through the CPU class directly. Wrapper objects mostly come from a helper that opens and
 * configures them, because one that is not open answers -11. The first frame accepted after an
 * open fixes both the frame size and the media type, so the pixel-format comparisons take a new
 * object for each run, and the status test reopens one to show the reset. A generated scene, built
 * once, feeds the large-frame checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "HDR/hdr_single_image/private/singleImageHdrCpu.h"
#include "HDR/hdr_single_image/singleImageHdr.h"
#include "generator/raw_shot.h"

namespace {

// The generator's HDR scene (3840 x 1920) developed two stops under.
const cv::Mat& SceneFrame() {
  // The lambda runs once, on the first call. Later calls share the same pixels, so a test that
  // wrote into them would change the input of the others.
  static const cv::Mat frame = [] {
    korv::RawShotOptions options;
    options.rig = false;
    options.height = 1920;
    options.ev = -2;
    return korv::MakeRawShot(options).developed;
  }();
  return frame;
}

// The object must be open before it is configured, since a closed one ignores the two setters and
// refuses the pixel format. EXPECT is used because a failing ASSERT returns without a value, which
// does not compile in a function that returns a pointer.
std::shared_ptr<zuv::singleImageHdr> OpenCpu(int format = zuv::kPixelBGR24) {
  auto hdr = std::make_shared<zuv::singleImageHdr>();
  EXPECT_EQ(hdr->open(zuv::kComputeCpu).code, 0);
  hdr->setStrength(0.3f);
  hdr->setEffectLevel(zuv::kHdrNormal);
  EXPECT_EQ(hdr->setPixelFormat(format).code, 0);
  return hdr;
}

TEST(SingleImageHdr, WorkingSizes) {
  // In these cases the long side becomes 480 and the short side keeps the ratio: 1080 * 480 / 1920
  // = 270.
  EXPECT_EQ(zuv::singleImageHdrWorkingSize(3840, 1920), cv::Size(480, 240));
  EXPECT_EQ(zuv::singleImageHdrWorkingSize(1920, 3840), cv::Size(240, 480));
  EXPECT_EQ(zuv::singleImageHdrWorkingSize(1920, 1080), cv::Size(480, 270));
  EXPECT_EQ(zuv::singleImageHdrWorkingSize(1000, 333), cv::Size(480, 160));  // 159.8 -> 160

  // A YUV420 matrix of 2880 rows holds a 3840 x 1920 frame.
  auto hdr = OpenCpu(zuv::kPixelYUV420);
  cv::Mat yuv, out;
  cv::cvtColor(SceneFrame(), yuv, cv::COLOR_BGR2YUV_I420);
  // I420 puts half as many rows of chroma below the luma: 1920 + 960 = 2880.
  ASSERT_EQ(yuv.size(), cv::Size(3840, 2880));
  ASSERT_EQ(hdr->hdrVideoFrame(yuv, out).code, 0);
  EXPECT_EQ(out.size(), cv::Size(3840, 2880));
}

TEST(SingleImageHdr, StatusTable) {
  cv::Mat frame(64, 96, CV_8UC3, cv::Scalar(40, 80, 120)), out;
  {
    zuv::singleImageHdr closed;
    closed.setStrength(0.9f);  // ignored, no answer
    closed.setEffectLevel(1);
    const zuv::Status s = closed.hdrVideoFrame(frame, out);
    EXPECT_EQ(s.code, -11);
    EXPECT_EQ(s.message, "not open");
    EXPECT_EQ(closed.hdrImage(frame, out).code, -11);
    EXPECT_EQ(closed.setPixelFormat(zuv::kPixelBGR24).code, -11);
    EXPECT_EQ(closed.open(zuv::kComputeSimd).code, -3);
    EXPECT_EQ(closed.open(zuv::kComputeCuda).code, -3);
    EXPECT_EQ(closed.hdrVideoFrame(frame, out).code, -11);  // a refused open leaves it closed
  }
  auto hdr = OpenCpu();
  const zuv::Status rgb = hdr->setPixelFormat(zuv::kPixelRGB24);
  EXPECT_EQ(rgb.code, -10);
  EXPECT_EQ(rgb.message, "unsupport pixel format");
  EXPECT_EQ(hdr->hdrVideoFrame(cv::Mat(), out).code, -21);  // empty first frame: stays unsized
  ASSERT_EQ(hdr->hdrVideoFrame(frame, out).code, 0);
  EXPECT_EQ(hdr->hdrVideoFrame(cv::Mat(), out).code, -21);

  // The deep copy matters: plain assignment would share the buffer of out, and the check below
  // would compare that buffer with itself.
  cv::Mat kept = out.clone();
  const zuv::Status image = hdr->hdrImage(frame, out);
  EXPECT_EQ(image.code, -10);
  EXPECT_EQ(image.message, "image media type change");
  EXPECT_EQ(cv::norm(out, kept, cv::NORM_INF), 0);

  // Another frame size than the first: refused, dst untouched.
  cv::Mat other(128, 96, CV_8UC3, cv::Scalar::all(50));
  const zuv::Status size = hdr->hdrVideoFrame(other, out);
  EXPECT_EQ(size.code, -10);
  EXPECT_EQ(size.message, "size change");
  EXPECT_EQ(out.size(), frame.size());

  // A second open resets the sizing and the media type.
  ASSERT_EQ(hdr->open(zuv::kComputeCpu).code, 0);
  EXPECT_EQ(hdr->hdrImage(other, out).code, 0);
  EXPECT_EQ(out.size(), other.size());
  const zuv::Status video = hdr->hdrVideoFrame(other, out);
  EXPECT_EQ(video.code, -10);
  EXPECT_EQ(video.message, "video media type change");

  // A frame that does not fit the pixel format: OpenCV's exception as -4.
  auto yuv = OpenCpu(zuv::kPixelYUV420);
  cv::Mat wrong(64, 96, CV_8UC3, cv::Scalar::all(9)), untouched;
  const zuv::Status e = yuv->hdrVideoFrame(wrong, untouched);
  EXPECT_EQ(e.code, -4);
  EXPECT_FALSE(e.message.empty());
  EXPECT_TRUE(untouched.empty());
}

TEST(SingleImageHdr, CurvesOfBlackAndGreyFrames) {
  for (int level : {zuv::kHdrNormal, zuv::kHdrSoft}) {
    zuv::singleImageHdrCpu cpu;
    cpu.setEffectLevel(level);
    ASSERT_EQ(cpu.init(320, 160).code, 0);
    cv::Mat out;
    ASSERT_EQ(cpu.hdrVideoFrame(cv::Mat(160, 320, CV_8UC3, cv::Scalar::all(0)), out).code, 0);
    const auto& t = cpu.curveTable();
    const int step = level == zuv::kHdrSoft ? 2 : 4;
    // With step 4 the ramp is checked up to i = 63, which gives 252; 64 * 4 = 256 no longer fits a
    // byte, so the rest must be 255. With step 2 it is checked up to i = 127, which gives 254.
    for (int i = 0; i * step < 255 && i < 256; ++i) ASSERT_EQ(t[i], i * step) << i;
    if (level == zuv::kHdrNormal)
      for (int i = 64; i < 256; ++i) ASSERT_EQ(t[i], 255) << i;
    EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);  // nothing to lift in black
  }
  // Flat mid-grey: the fused range is floored, the result is finite and flat.
  zuv::singleImageHdrCpu cpu;
  ASSERT_EQ(cpu.init(320, 160).code, 0);
  cv::Mat out;
  ASSERT_EQ(cpu.hdrVideoFrame(cv::Mat(160, 320, CV_8UC3, cv::Scalar::all(128)), out).code, 0);
  // checkRange fails on NaN and infinity, which a flat frame would produce if its zero range were
  // used as a divisor.
  EXPECT_TRUE(cv::checkRange(cpu.fused()));
  double lo, hi;
  // Viewed as one channel, equal extremes prove that the pixels are the same and also that the
  // three channels agree.
  cv::minMaxLoc(out.reshape(1), &lo, &hi);
  EXPECT_EQ(lo, hi);
  const cv::Mat sum = cpu.weight(0) + cpu.weight(1) + cpu.weight(2);
  cv::minMaxLoc(sum, &lo, &hi);
  EXPECT_NEAR(lo, 1.0, 1e-5);
  EXPECT_NEAR(hi, 1.0, 1e-5);
}

TEST(SingleImageHdr, GeneratedFrameInEveryPixelFormat) {
  const cv::Mat& bgr = SceneFrame();
  cv::Mat out;
  ASSERT_EQ(OpenCpu()->hdrVideoFrame(bgr, out).code, 0);
  ASSERT_EQ(out.size(), bgr.size());
  ASSERT_EQ(out.type(), CV_8UC3);

  // BGRA gives the BGR picture exactly, alpha opaque.
  cv::Mat bgra, outBgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  ASSERT_EQ(OpenCpu(zuv::kPixelBGRA32)->hdrVideoFrame(bgra, outBgra).code, 0);
  ASSERT_EQ(outBgra.type(), CV_8UC4);
  cv::Mat channels[4];
  cv::split(outBgra, channels);
  EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0);
  cv::Mat back;
  cv::cvtColor(outBgra, back, cv::COLOR_BGRA2BGR);
  EXPECT_EQ(cv::norm(back, out, cv::NORM_INF), 0);

  // YUV420: the luma of the BGR24 result of the same (decoded) picture,
  // within 2 levels on 99 % of the pixels.
  cv::Mat yuv, outYuv, decoded, outDecoded, expectYuv;
  cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
  ASSERT_EQ(OpenCpu(zuv::kPixelYUV420)->hdrVideoFrame(yuv, outYuv).code, 0);
  ASSERT_EQ(outYuv.size(), yuv.size());
  cv::cvtColor(yuv, decoded, cv::COLOR_YUV2BGR_I420);
  ASSERT_EQ(OpenCpu()->hdrVideoFrame(decoded, outDecoded).code, 0);
  cv::cvtColor(outDecoded, expectYuv, cv::COLOR_BGR2YUV_I420);
  cv::Mat diff;
  // The first bgr.rows rows of an I420 matrix are the luma plane, so chroma stays out of the
  // comparison.
  cv::absdiff(outYuv.rowRange(0, bgr.rows), expectYuv.rowRange(0, bgr.rows), diff);
  EXPECT_GE(cv::countNonZero(diff <= 2), 0.99 * bgr.total());

  // One gain a pixel for its three channels.
  int checked = 0, bad = 0;
  for (int y = 0; y < bgr.rows; y += 3) {
    for (int x = 0; x < bgr.cols; x += 3) {
      const cv::Vec3b a = bgr.at<cv::Vec3b>(y, x), b = out.at<cv::Vec3b>(y, x);
      // Picks the largest channel, the lower index on a tie, because rounding to whole levels
      // disturbs its ratio least.
      const int m = a[0] >= a[1] && a[0] >= a[2] ? 0 : (a[1] >= a[2] ? 1 : 2);
      // Small values make the ratio too coarse, and a result of 255 may be clipped, which hides
      // the real gain.
      if (a[m] < 8 || b[m] >= 255) continue;
      ++checked;
      // For a = (100, 50, 20) and b[0] = 150 the gain is 1.5, so 50 should become 75. The
      // tolerance is one level for b[c] plus one level of b[m] scaled to this channel: 1 + 50 /
      // 100 = 1.5.
      const double gain = double(b[m]) / a[m];
      for (int c = 0; c < 3; ++c)
        if (std::abs(b[c] - gain * a[c]) > 1.0 + double(a[c]) / a[m]) ++bad;
    }
  }
  // The loops visit 1280 * 640 = 819200 pixels and 368640 must qualify, so the check for bad
  // pixels cannot pass merely because nearly everything was skipped.
  EXPECT_GT(checked, bgr.total() / 20);
  EXPECT_EQ(bad, 0);

  // The darkest tenth of the lit pixels rises (black stays black: an eighth
  // of this scene is 0); the brightest pixels barely move.
  cv::Mat gin, gout;
  cv::cvtColor(bgr, gin, cv::COLOR_BGR2GRAY);
  cv::cvtColor(out, gout, cv::COLOR_BGR2GRAY);
  int histogram[256] = {};
  for (auto it = gin.begin<uint8_t>(); it != gin.end<uint8_t>(); ++it) ++histogram[*it];
  const size_t lit = gin.total() - histogram[0];
  int cut = 1;
  // Stops at the level that brings the count to a tenth. With 1000 lit pixels and 60, 30 and 50 of
  // them at levels 1, 2 and 3, cut ends at 3 and the mask holds 140.
  for (size_t n = 0; cut < 255 && n + histogram[cut] < lit / 10; ++cut) n += histogram[cut];
  const cv::Mat darkest = (gin > 0) & (gin <= cut);
  EXPECT_GT(cv::mean(gout, darkest)[0], cv::mean(gin, darkest)[0] * 1.5);
  const cv::Mat top = gin >= 250;
  // The mean over an empty mask is 0, which would meet the limit below without testing anything.
  ASSERT_GT(cv::countNonZero(top), 1000);
  cv::Mat change;
  cv::absdiff(gin, gout, change);
  EXPECT_LT(cv::mean(change, top)[0], 10.0);
}

}  // namespace
