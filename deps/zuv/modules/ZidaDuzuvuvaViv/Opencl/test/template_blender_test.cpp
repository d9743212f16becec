// The OpenCL template blenders (codes 2, 7, 11, 15) against the CPU ones
// (0, 4, 9, 13) on generated dual-fisheye frames, and their refusals.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Opencl/TemplateBlender/BlenderBase/OpenclTemplateBlenderImpl.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/TemplateBlender.h"
#include "generator/camera_rig.h"
#include "generator/scene.h"
#include "isp/Demosaic.h"
#include "ocl_test_util.h"
#include "template_blender_test_util.h"

namespace {

using kor_test::device;
using kor_test::host;
using kor_test::LogCapture;
using namespace kor_test::frames;

// Half the 1920 x 960 source frame in each direction. The tests also rely on 960 being divisible
// by 3, for the cube faces, and on both sizes being even, for the half-size chroma planes and the
// two stacked bands.
constexpr int kW = 960, kH = 480;

struct Case {
  const char* name;
  int lensType;
  int mode;        // 3-D mode
  int projection;  // 0 equirectangular, 1 cube
  bool logo;
};

class TemplateAgainstCpu : public ::testing::TestWithParam<Case> {};

// The compared blenders: CPU code and OpenCL code of one pixel format.
struct Format {
  Pixel pixel;
  // Blender codes handed to the TemplateBlender constructor; the cpu one fills outputs[0] and
  // serves as the reference for the gpu one in outputs[1].
  int cpu, gpu;
};

TEST_P(TemplateAgainstCpu, EveryFormatWithinTwoLevels) {
  KOR_REQUIRE_OPENCL();
  const Case c = GetParam();
  // Lens type 0 selects the decoded camera file and is never passed to generatedRig. Both
  // functions return references to static storage, so rig stays valid for the whole test.
  const Rig& rig = c.lensType == 0 ? fixtureFrame() : generatedRig(c.lensType);
  if (rig.frame.empty()) GTEST_SKIP() << "no decoded camera file (KOR_BLEND_FIXTURE and the ffmpeg program)";
  // A cube image is three faces wide and two high: 960 / 3 = 320 per face gives 640 rows.
  // setOutputSize still receives 960 x 480; only the output image grows.
  const int outRows = c.projection == 1 ? 2 * (kW / 3) : kH;
  // Computed once per case from a BGR blend on the CPU and shared by all formats; compareOutside
  // shrinks it to the size of the chroma planes.
  const cv::Mat rim = rimMask(rig, c.mode, c.projection, kW, kH, outRows);
  for (const Format f : {Format{Pixel::kBGR, 0, 2}, Format{Pixel::kNV12, 4, 7}, Format{Pixel::kYUV420P, 9, 11},
                         Format{Pixel::kRaw, 13, 15}}) {
    // The CPU raw blender serves the 16-bit equirectangular panorama only
    // (its left/right layouts do not fade, it has no 16-bit cube).
    if (f.pixel == Pixel::kRaw && (c.projection != 0 || c.mode != 0)) continue;
    SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(f.gpu));
    std::vector<cv::Mat> outputs[2];
    for (int k = 0; k < 2; ++k) {
      // A fresh blender for each format and side, so no maps or logo carry over from an earlier
      // pass. Size and projection are set before init.
      kor::TemplateBlender blender(k == 0 ? f.cpu : f.gpu, c.mode);
      blender.setOutputSize(kW, kH);
      blender.setBlendMethod(c.projection);
      ASSERT_TRUE(blender.init(rig.offset));
      // Opaque: the CPU NV12 and YUV blenders drop a logo alpha.
      if (c.logo) blender.setLogoImage(testLogo(3));
      // k == 1 sends the planes as UMat and k == 0 as Mat. A failed blend returns no planes, so
      // the assertion below stops the test before outputs is indexed.
      outputs[k] = blendFormat(blender, f.pixel, rig.frame, kW, outRows, k == 1);
      ASSERT_FALSE(outputs[k].empty());
    }
    for (size_t p = 0; p < outputs[0].size(); ++p) {
      SCOPED_TRACE("plane " + std::to_string(p));
      // The raw mask grows by 2 pixels (a 5 x 5 dilation) because demosaicing mixes neighbouring
      // samples and carries the rim further in. Raw differences are divided by 257, so the same
      // limits in 8-bit levels hold for every format.
      const Difference d = compareOutside(outputs[0][p], outputs[1][p], rim, f.pixel == Pixel::kRaw ? 2 : 0);
      // The logo band rounds twice on the device (half a level more).
      EXPECT_LE(d.max, c.logo ? 3.0 : 2.0);
      // The CPU left/right layouts truncate the lens sample (the device
      // rounds it): half a level on average there.
      EXPECT_LT(d.mean, c.mode == 0 ? 0.5 : 0.75);
      // At least a third of the plane has to survive the mask; otherwise the two limits above
      // could pass on almost no pixels.
      EXPECT_GT(d.compared, outputs[0][p].total() / 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TemplateAgainstCpu,
                         ::testing::Values(Case{"panorama13", 13, 0, 0, false}, Case{"panorama33", 33, 0, 0, false},
                                           Case{"vr180left", 13, 7, 0, false}, Case{"vr180right", 13, 9, 0, false},
                                           Case{"cube", 13, 0, 1, false}, Case{"cubeLogo", 13, 0, 1, true},
                                           // lens type 0: the decoded generated camera file
                                           Case{"cameraFile", 0, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns a blender that is configured but not initialised, so a test can still set the input
// layout, projection or colour adjustment before its own init. Any code other than 2, 7 and 11
// gives the raw blender.
std::shared_ptr<kor::OpenclTemplateBlenderImpl> made(int code, int mode = 0) {
  std::shared_ptr<kor::OpenclTemplateBlenderImpl> b;
  switch (code) {
    case 2: b = std::make_shared<kor::OpenclTemplateBlenderBGR>(); break;
    case 7: b = std::make_shared<kor::OpenclTemplateBlenderNV12>(); break;
    case 11: b = std::make_shared<kor::OpenclTemplateBlenderYUV420P>(); break;
    default: b = std::make_shared<kor::OpenclTemplateBlenderRaw>(); break;
  }
  b->setOutputMode(mode);
  b->setBlenderType(code);
  b->setOutputSize(kW, kH);
  return b;
}

TEST(OpenclTemplateBlender, OneImageOrLeftAndRightGiveTheSamePanorama) {
  KOR_REQUIRE_OPENCL();
  const Rig& rig = generatedRig(13);
  auto joint = made(2), split = made(2);
  split->setInputLayout(0);
  ASSERT_TRUE(joint->init(rig.offset));
  ASSERT_TRUE(split->init(rig.offset));
  const int half = rig.frame.cols / 2;
  // Both outputs start from the same fill, so a pixel that neither blend writes does not count as
  // a difference.
  cv::UMat a(kH, kW, CV_8UC3, cv::Scalar::all(7)), b(kH, kW, CV_8UC3, cv::Scalar::all(7));
  EXPECT_EQ(joint->blendImage(device(rig.frame), a), 0);
  // colRange is only a view with the row step of the full frame; clone turns each half into an
  // image of its own.
  EXPECT_EQ(split->blendImage(device(rig.frame.colRange(0, half).clone()),
                              device(rig.frame.colRange(half, 2 * half).clone()), b),
            0);
  cv::Mat d;
  cv::absdiff(host(a), host(b), d);
  double maxDiff = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &maxDiff);
  EXPECT_LE(maxDiff, 1.0);
  // Swapping the lenses changes the picture: the right image is lens 1's.
  cv::UMat swapped(kH, kW, CV_8UC3);
  EXPECT_EQ(split->blendImage(device(rig.frame.colRange(half, 2 * half).clone()),
                              device(rig.frame.colRange(0, half).clone()), swapped),
            0);
  cv::absdiff(host(a), host(swapped), d);
  EXPECT_GT(cv::mean(d)[0], 10.0);
}

TEST(OpenclTemplateBlender, ColourAdjustmentHalvesTheSeamStep) {
  KOR_REQUIRE_OPENCL();
  const Rig& rig = generatedRig(13);
  cv::Mat scaled = rig.frame.clone();
  cv::Mat right = scaled.colRange(scaled.cols / 2, scaled.cols);
  // right is a view into scaled, so this darkens lens 1's half in place: a blue of 200 becomes 170
  // and a green of 200 becomes 180. Red keeps its value, which is why the loop below measures
  // channels 0 and 1 only.
  cv::multiply(right, cv::Scalar(0.85, 0.9, 1.0), right);
  auto plain = made(2), adjusted = made(2);
  adjusted->setUseColorAdjustment(true);
  ASSERT_TRUE(plain->init(rig.offset));
  ASSERT_TRUE(adjusted->init(rig.offset));
  ASSERT_NE(adjusted->colorAdjustment(), nullptr);
  auto stitched = [&](kor::OpenclTemplateBlenderImpl& b, const cv::Mat& frame) {
    cv::UMat out(kH, kW, CV_8UC3, cv::Scalar::all(0));
    EXPECT_EQ(b.blendImage(device(frame), out), 0);
    cv::Mat m;
    // Float, because the differences taken below may be negative and 8-bit subtraction would clip
    // them to 0.
    host(out).convertTo(m, CV_32FC3);
    return m;
  };
  // Subtracting the blend of the unscaled frame cancels the scene itself, leaving only the
  // brightness change that seamStep compares across the seam.
  const cv::Mat reference = stitched(*plain, rig.frame);
  const cv::Mat sphere = host(plain->getSphereMap());
  for (int ch : {0, 1}) {
    const double before = seamStep(stitched(*plain, scaled) - reference, sphere, ch);
    const double after = seamStep(stitched(*adjusted, scaled) - reference, sphere, ch);
    RecordProperty("step" + std::to_string(ch), std::to_string(before) + " -> " + std::to_string(after));
    // The uncorrected step must be clearly visible first, or halving it would prove nothing: a
    // step of 12 has to fall to 6 or less.
    EXPECT_GT(before, 5.0) << ch;
    EXPECT_LE(after, 0.5 * before) << ch;
  }
}

TEST(OpenclTemplateBlender, ThreeDModesWithColourAdjustmentBlendWithGains) {
  KOR_REQUIRE_OPENCL();
  const Rig& rig = generatedRig(13);
  for (int mode : {7, 9}) {
    SCOPED_TRACE(mode);
    // The two blenders differ only in the colour adjustment flag, so any difference in the filled
    // area comes from it.
    auto gains = made(2, mode), layout = made(2, mode);
    gains->setUseColorAdjustment(true);
    ASSERT_TRUE(gains->init(rig.offset));
    ASSERT_TRUE(layout->init(rig.offset));
    cv::UMat a(kH, kW, CV_8UC3, cv::Scalar::all(0)), b(kH, kW, CV_8UC3, cv::Scalar::all(0));
    ASSERT_EQ(gains->blendImage(device(rig.frame), a), 0);
    ASSERT_EQ(layout->blendImage(device(rig.frame), b), 0);
    // The left/right layout fades to the fill value outside its mask; the
    // gain blend has picture there.
    cv::Mat greyA, greyB;
    cv::cvtColor(host(a), greyA, cv::COLOR_BGR2GRAY);
    cv::cvtColor(host(b), greyB, cv::COLOR_BGR2GRAY);
    const cv::Mat filled = greyB == 0;
    // More than 960 * 480 / 20 = 23040 black pixels, so that the next check speaks of a real
    // region and not of a few dark spots.
    ASSERT_GT(cv::countNonZero(filled), kW * kH / 20);
    EXPECT_GT(cv::countNonZero((greyA > 0) & filled), cv::countNonZero(filled) / 2);
  }
}

TEST(OpenclTemplateBlender, UnservedLayoutsLeaveTheOutput) {
  KOR_REQUIRE_OPENCL();
  const Rig& rig = generatedRig(13);
  struct Unserved {
    int mode, projection;
  };
  // init accepts both combinations; the refusal comes only from blendImage.
  for (const Unserved u : {Unserved{5, 0}, Unserved{0, 2}}) {
    auto b = made(2, u.mode);
    b->setBlendMethod(u.projection);
    ASSERT_TRUE(b->init(rig.offset));
    cv::UMat out(kH, kW, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(b->blendImage(device(rig.frame), out), -1);
    // A maximum norm of 0 means every byte still holds its fill, so the refused call neither drew
    // nor cleared anything.
    EXPECT_EQ(cv::norm(host(out), cv::Mat(kH, kW, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0.0);
  }
}

TEST(OpenclTemplateBlender, CallsThatDoNotFitAreRefused) {
  KOR_REQUIRE_OPENCL();
  const Rig& rig = generatedRig(13);
  const cv::Mat sentinel(kH, kW, CV_8UC3, cv::Scalar(9, 9, 9));
  auto untouched = [&](const cv::UMat& out) { return cv::norm(host(out), sentinel, cv::NORM_INF) == 0.0; };
  {
    auto b = made(2);
    cv::UMat out = device(sentinel);
    LogCapture log;
    EXPECT_EQ(b->blendImage(device(rig.frame), out), -1);  // before init
    EXPECT_NE(log.text().find("before a successful init"), std::string::npos);
    EXPECT_TRUE(untouched(out));
  }
  {
    // Parses the rig's offset, lowers the lens count to 1 and writes it back as text, so init gets
    // an offset that differs only in that count.
    kor::OffsetParams p;
    p.setOffset(rig.offset);
    p.setLensCount(1);
    std::string oneLens;
    p.toString(oneLens);
    auto b = made(2);
    EXPECT_FALSE(b->init(oneLens));
  }
  auto b = made(2);
  ASSERT_TRUE(b->init(rig.offset));
  EXPECT_EQ(b->selectLevel(1), -1);  // lens type 13 has one level
  // A refused level leaves the earlier selection in force; lens33 below shows the same with level
  // 1 kept after 2 is refused.
  EXPECT_EQ(b->selectedLevel(), 0);
  cv::UMat out = device(sentinel);
  std::vector<cv::UMat> one{device(rig.frame)};
  EXPECT_EQ(b->blend(one, out, 0), -1);
  EXPECT_EQ(b->blendImage(cv::UMat(), device(rig.frame), out), -1);
  // One check covers both refused calls, since they were given the same output.
  EXPECT_TRUE(untouched(out));

  auto lens33 = made(2);
  ASSERT_TRUE(lens33->init(generatedRig(33).offset));
  EXPECT_EQ(lens33->selectLevel(1), 0);
  EXPECT_EQ(lens33->selectLevel(2), -1);
  EXPECT_EQ(lens33->selectedLevel(), 1);
}

TEST(OpenclTemplateBlender, ReInitKeepsTwoBands) {
  KOR_REQUIRE_OPENCL();
  auto b = made(2);
  ASSERT_TRUE(b->init(generatedRig(13).offset));
  // The second init must replace the maps and bands, not append to them: still two bands, the
  // lower one now starting at row 240 and measuring 480 x 240.
  b->setOutputSize(kW / 2, kH / 2);
  ASSERT_TRUE(b->init(generatedRig(13).offset));
  ASSERT_EQ(b->bands().size(), 2u);
  cv::UMat right;
  b->getRightMap(right);
  EXPECT_EQ(right.size(), cv::Size(kW / 2, kH / 2));
  EXPECT_EQ(b->bands()[1], cv::Rect(0, kH / 2, kW / 2, kH / 2));
}

TEST(OpenclTemplateBlender, LogosOfOneThreeAndFourChannels) {
  KOR_REQUIRE_OPENCL();
  struct LogoCase {
    int code, channels;
    size_t planes;
    // testLogo writes 100 into a fourth channel; logos without one are expected to be fully
    // opaque, 255.
    double alpha;  // mean of plane 0's alpha
  };
  for (const LogoCase c : {LogoCase{2, 1, 1, 255}, LogoCase{2, 3, 1, 255}, LogoCase{2, 4, 1, 100},
                           LogoCase{7, 4, 2, 100}, LogoCase{11, 3, 3, 255}}) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.channels));
    auto b = made(c.code);
    // Set without any init: the logo is split into the planes of the blender's format at once, one
    // for BGR, two for NV12 and three for YUV420P.
    b->setLogoImage(testLogo(c.channels));
    ASSERT_EQ(b->logoImages().size(), c.planes);
    EXPECT_EQ(b->logoImages()[0].size(), cv::Size(256, 16));
    ASSERT_EQ(b->logoAlphas().size(), c.planes);
    EXPECT_EQ(cv::mean(host(b->logoAlphas()[0]))[0], c.alpha);
  }
  for (int code : {2, 7, 11}) {
    auto b = made(code);
    b->setLogoImage(testLogo(3));
    const size_t before = b->logoImages().size();
    LogCapture log;
    // Two channels are refused with a log line, and the plane count of the logo set before stays
    // as it was.
    b->setLogoImage(testLogo(2));
    EXPECT_NE(log.text().find("setLogoImage channels = 2, not supported!"), std::string::npos) << code;
    EXPECT_EQ(b->logoImages().size(), before);
  }
}

TEST(OpenclTemplateBlender, RawKeepsPatternAndWhiteLevelAndRefusesCleanly) {
  KOR_REQUIRE_OPENCL();
  const Rig& rig = generatedRig(13);
  auto b = std::dynamic_pointer_cast<kor::OpenclTemplateBlenderRaw>(made(15));
  b->setRawType(zuv::isp::kRGGB);
  b->setWhiteLevel(4095);
  EXPECT_EQ(b->rawType(), zuv::isp::kRGGB);
  EXPECT_EQ(b->whiteLevel(), 4095);
  ASSERT_TRUE(b->init(rig.offset));
  // Filled with 5 so that clearing to 0 can be told from leaving the output alone.
  cv::UMat out(kH, kW, CV_16UC1, cv::Scalar(5));
  // An 8-bit input is no mosaic: the output is cleared.
  EXPECT_EQ(b->blendImage(device(rig.frame), out), -1);
  EXPECT_EQ(cv::countNonZero(host(out)), 0);
  // The pattern reaches the demosaic: a flat red scene comes back red on
  // the red sites of that pattern.
  // Samples within the white level (interpolated ones are limited to it).
  cv::Mat red(rig.frame.size(), CV_8UC3, cv::Scalar(0, 0, 200));
  cv::Mat mosaic;
  // rawMosaic spans the full 16 bits, so a red of 200 is 200 * 257 = 51400; scaling by 4095 /
  // 65535 brings it to about 3212, within the white level set above.
  rawMosaic(red, zuv::isp::kRGGB).convertTo(mosaic, CV_16U, 4095.0 / 65535.0);
  ASSERT_EQ(b->blendImage(device(mosaic), out), 0);
  const cv::Mat o = host(out);
  // Row 240 and column 480 are both even, a red site in RGGB, where about 3212 is expected; column
  // 481 is its green neighbour and should stay near 0.
  EXPECT_GT(o.at<uint16_t>(kH / 2, kW / 4 * 2), 2500);     // (even, even): red, 200 / 255 of the level
  EXPECT_LT(o.at<uint16_t>(kH / 2, kW / 4 * 2 + 1), 62);   // green
}

}  // namespace

