// The other layouts: gains with a logo, side-by-side VR180, top/bottom
// stereo and cube faces.

#include <cmath>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBGR/TemplateBlenderBGR.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderGpu/GpuTemplateBlenders.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderNV12/TemplateBlenderNV12.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderYUV420P/TemplateBlenderYUV420P.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BilinearSampler.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/blender_test_util.h"

namespace {

using namespace blendtest::common;

// Modes 7 and 9 get a rig whose lenses both look at -X.
template <class B>
std::unique_ptr<B> made(int code, int mode = 0, int w = kW, int h = kPH) {
  auto b = std::make_unique<B>();
  b->setBlenderType(code);
  b->setOutputSize(w, h);
  b->setOutputMode(mode);
  const bool vr = mode == 7 || mode == 9;
  EXPECT_TRUE(b->init(blendtest::twoLensOffset(kH, 2, 3, vr ? 0.0f : 180.0f, 0.0f, vr ? 180.0f : 0.0f)));
  return b;
}

// Lens 0's half of the frame holds `a`, lens 1's half `b`.
cv::Mat twoTone(int type, int a, int b) {
  cv::Mat m(kH, 2 * kH, type, cv::Scalar::all(a));
  m.colRange(kH, 2 * kH).setTo(cv::Scalar::all(b));
  return m;
}

TEST(LogoBlend, GainsAndLogo) {
  auto b = made<kor::TemplateBlenderBGR>(0);
  const cv::Mat frame = twoTone(CV_8UC3, 101, 101);
  const std::vector<cv::Mat> lenses = {frame, frame};
  // Unit gains, no logo: the plain blend but for the rounding (ties to even).
  const cv::Mat unit(2 * kPH, kW, CV_32FC3, cv::Scalar::all(1.0f));
  cv::Mat plain(kPH, kW, CV_8UC3), gained = plain.clone();
  ASSERT_EQ(b->alphaBlend(lenses, plain, 8), 0);
  ASSERT_EQ(b->alphaBlendLogo(lenses, gained, unit, cv::Mat(), cv::Mat(), 8), 0);
  EXPECT_EQ(plain.at<cv::Vec3b>(90, 0), cv::Vec3b(101, 101, 101));
  EXPECT_EQ(gained.at<cv::Vec3b>(90, 0), cv::Vec3b(102, 102, 102));
  // Gains per channel.
  const cv::Mat gains(2 * kPH, kW, CV_32FC3, cv::Scalar(0.5f, 1.0f, 2.0f));
  ASSERT_EQ(b->alphaBlendLogo(lenses, gained, gains, cv::Mat(), cv::Mat(), 8), 0);
  EXPECT_EQ(gained.at<cv::Vec3b>(90, 0), cv::Vec3b(51, 102, 202));  // 51.0, 101.5, 202.5 -> ties to even
  // An opaque logo of height ratio 0.25 (360 x 45) replaces the blend from
  // template row 0.75 H down.
  const cv::Mat logo(45, 360, CV_8UC3, cv::Scalar(10, 20, 30)), opaque(45, 360, CV_8UC1, cv::Scalar(255));
  ASSERT_EQ(b->alphaBlendLogo(lenses, gained, unit, logo, opaque, 8), 0);
  EXPECT_EQ(gained.at<cv::Vec3b>(130, 40), cv::Vec3b(102, 102, 102));  // above 0.75 H = 135
  EXPECT_EQ(gained.at<cv::Vec3b>(140, 40), cv::Vec3b(10, 20, 30));
  EXPECT_EQ(gained.at<cv::Vec3b>(180, 200), cv::Vec3b(10, 20, 30));
  // A 16-bit output blends without the logo.
  auto raw = made<kor::TemplateBlenderRaw>(13);
  const cv::Mat frame16(kH, 2 * kH, CV_16UC3, cv::Scalar::all(1000));
  cv::Mat out16(kPH, kW, CV_16UC3);
  ASSERT_EQ(raw->alphaBlendLogo({frame16, frame16}, out16, unit, logo, opaque, 8), 0);
  EXPECT_EQ(out16.at<kor::PixU16x3>(140, 40)[0], 1000);
  // No gain image: refused, untouched.
  cv::Mat untouched(kPH, kW, CV_8UC3, cv::Scalar::all(7));
  CaptureStderr();
  EXPECT_EQ(b->alphaBlendLogo(lenses, untouched, cv::Mat(), cv::Mat(), cv::Mat(), 8), -1);
  GetCapturedStderr();
  EXPECT_EQ(cv::countNonZero(untouched.reshape(1) != 7), 0);
}

TEST(LogoBlend, LensTypeTwentySevenUsesTheRadialGains) {
  kor::TemplateBlenderBGR b;
  b.setBlenderType(0);
  b.setOutputSize(kW, kPH);
  ASSERT_TRUE(b.init(blendtest::twoLensOffset(kH, 27)));
  cv::Mat gains;
  b.getColorAdjustImage(gains);
  ASSERT_EQ(gains.size(), cv::Size(kW, 2 * kPH));
  const cv::Mat frame(kH, 2 * kH, CV_8UC3, cv::Scalar::all(100));
  cv::Mat out(kPH, kW, CV_8UC3, cv::Scalar::all(7));
  ASSERT_EQ(b.blendImage(frame, out), 0);
  EXPECT_EQ(out.at<cv::Vec3b>(90, 0)[0], 100);   // on the axis: gain 1
  EXPECT_EQ(out.at<cv::Vec3b>(90, 90)[0], 108);  // at the seam: gain 1.08 for both lenses
}

TEST(VR180, HalvesMaskAndFill) {
  // Output 101 x 50: halves of 50 columns, the last column never written.
  for (int mode : {7, 9}) {
    auto b = made<kor::TemplateBlenderNV12>(4, mode);
    const cv::Mat y = twoTone(CV_8UC1, 60, 200);
    cv::Mat out(50, 101, CV_8UC1, cv::Scalar(7));
    ASSERT_EQ(b->blendImage(y, out), 0) << mode;
    const int left = mode == 7 ? 60 : 200, right = mode == 7 ? 200 : 60;
    EXPECT_EQ(out.at<uint8_t>(25, 25), left) << mode;    // middle of each half: mask 1
    EXPECT_EQ(out.at<uint8_t>(25, 75), right) << mode;
    EXPECT_EQ(out.at<uint8_t>(25, 0), 0) << mode;        // 90 degrees off: mask 0, fill 0
    EXPECT_EQ(out.at<uint8_t>(25, 100), 7) << mode;      // odd width: last column kept
    // Chroma: mask 0 gives 128.
    const cv::Mat uv(kH / 2, kH, CV_8UC2, cv::Scalar(90, 90));
    cv::Mat outUV(25, 50, CV_8UC2, cv::Scalar(7, 7));
    std::vector<cv::Mat> in = {y, uv}, outs = {out, outUV};
    ASSERT_EQ(b->blendImage(in, outs), 0);
    EXPECT_EQ(outUV.at<cv::Vec2b>(12, 0), cv::Vec2b(128, 128));
    EXPECT_EQ(outUV.at<cv::Vec2b>(12, 12), cv::Vec2b(90, 90));
  }
  // 16-bit: no mask and no fill, the lens pixel rounded (a truncated sample
  // of 1001.99 or 1002 both store 1002).
  auto raw = made<kor::TemplateBlenderRaw>(13, 7);
  const cv::Mat y16 = twoTone(CV_16UC1, 1002, 3000);
  cv::Mat out16(50, 100, CV_16UC1, cv::Scalar(7));
  ASSERT_EQ(raw->blend(y16, out16, 0), 0);
  EXPECT_EQ(out16.at<uint16_t>(25, 0), 1002);
  EXPECT_EQ(out16.at<uint16_t>(25, 75), 3000);
}

TEST(TopBottom, OneLensPerHalfAndOddHeight) {
  auto b = made<kor::TemplateBlenderBGR>(0);
  const cv::Mat frame = twoTone(CV_8UC1, 61, 200);
  cv::Mat out(2 * 50 + 1, 100, CV_8UC1, cv::Scalar(7));
  ASSERT_EQ(b->alphaBlend3d({frame, frame}, out, 8, 0), 0);
  EXPECT_EQ(out.at<uint8_t>(25, 0), 62);    // top: lens 0 at +X, odd raised
  EXPECT_EQ(out.at<uint8_t>(25, 50), 7);    // lens 0 has no weight at -X: kept
  EXPECT_EQ(out.at<uint8_t>(75, 50), 200);  // bottom: lens 1 at -X
  EXPECT_EQ(out.at<uint8_t>(75, 0), 7);
  EXPECT_EQ(cv::countNonZero(out.row(100) != 7), 0);  // the odd last row
  cv::Mat swapped(100, 100, CV_8UC1, cv::Scalar(7));
  ASSERT_EQ(b->alphaBlend3d({frame, frame}, swapped, 8, 4), 0);
  EXPECT_EQ(swapped.at<uint8_t>(75, 0), 62);
  EXPECT_EQ(swapped.at<uint8_t>(25, 50), 200);
}

TEST(Cube, FaceCentreAndStop) {
  auto b = made<kor::TemplateBlenderBGR>(0, 0, 400, 201);
  float x = 0, y = 0;
  const int f = 33;  // odd face width
  b->cube2SphereCoord((f - 1) / 2.0f, (f - 1) / 2.0f, f, 400, 201, x, y);
  EXPECT_NEAR(x, 0.75f * 400, 1e-3);
  EXPECT_NEAR(y, 100.0f, 1e-3);
  // Every x stays inside the template.
  for (int c = 0; c < 3 * f; ++c)
    for (int r = 0; r < 2 * f; ++r) {
      b->cube2SphereCoord(static_cast<float>(c), static_cast<float>(r), f, 400, 201, x, y);
      ASSERT_GE(x, 0.0f);
      ASSERT_LT(x, 400.0f);
    }
  // Blend method 1 writes the faces, also after stop().
  b->setBlendMethod(1);
  const cv::Mat frame = twoTone(CV_8UC3, 80, 80);
  cv::Mat out(2 * f, 3 * f, CV_8UC3, cv::Scalar::all(7));
  b->stop();
  b->blendImage(frame, out);
  EXPECT_EQ(cv::countNonZero(out.reshape(1) == 7), 0);
}

}  // namespace
