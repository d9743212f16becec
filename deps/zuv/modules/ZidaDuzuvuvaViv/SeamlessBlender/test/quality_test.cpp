// Stitch quality of the seamless blender on a generated camera file, driven
// in the dynamic-stitch driver's order: with the true lens offset it keeps
// the template blend's quality; with lens 1 turned by 1 degree in the offset
// it repairs the seam band the template blend leaves doubled.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderImpl.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/SeamlessBlender.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/test/stitch_score.h"
#include "ZidaDuzuvuvaViv/geometry/OffsetParams.h"
#include "generator/truth.h"

namespace {

constexpr int kW = 1920, kH = 960;

using namespace stitchscore;

// Within 5 degrees of the seam plane, away from the poles.
cv::Mat seamBand5(const cv::Mat& dirs) {
  cv::Mat m(dirs.size(), CV_8U);
  const float s = std::sin(5.0f * static_cast<float>(M_PI) / 180.0f);
  for (int i = 0; i < dirs.rows; ++i)
    for (int j = 0; j < dirs.cols; ++j) {
      const cv::Vec3f d = dirs.at<cv::Vec3f>(i, j);
      m.at<uint8_t>(i, j) = (std::fabs(d[0]) < s && std::fabs(d[2]) < 0.8f) ? 255 : 0;
    }
  return m;
}

// The offset text with lens 1 turned about its z axis by `degrees` more.
std::string turnLens1(const std::string& offset, float degrees) {
  kor::OffsetParams p;
  p.setOffset(offset);
  std::vector<float> x, y, z;
  p.getRotations(x, y, z);
  z[1] += degrees;
  p.setRotations(x, y, z);
  std::string text;
  p.toString(text);
  return text;
}

class SeamlessQuality : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* path = std::getenv("KOR_BLEND_FIXTURE");
    ASSERT_NE(path, nullptr);
    std::string error;
    ASSERT_TRUE(korv::LoadTruth(std::string(path) + ".truth.json", &truth_, &error)) << error;
    scene_ = cv::imread(truth_.scene_path);
    ASSERT_FALSE(scene_.empty());
    if (!haveFfmpeg()) return;
    const size_t one = static_cast<size_t>(truth_.width) * truth_.height * 3 / 2;
    const auto raw = readCommand(std::string("ffmpeg -nostdin -v error -i '") + path +
                                     "' -frames:v 2 -f rawvideo -pix_fmt yuv420p -",
                                 2 * one);
    ASSERT_EQ(raw.size(), 2 * one);
    for (int f = 0; f < 2; ++f) {
      cv::Mat i420(truth_.height * 3 / 2, truth_.width, CV_8UC1);
      std::copy(raw.begin() + f * one, raw.begin() + (f + 1) * one, i420.data);
      frames_.push_back(i420);
    }
  }
  void SetUp() override {
    if (frames_.empty()) GTEST_SKIP() << "ffmpeg not installed";
  }

  // NV12 planes (code 4) or a BGR picture (code 0) of frame f.
  static std::vector<cv::Mat> input(int code, int f) {
    const cv::Mat& i420 = frames_[static_cast<size_t>(f)];
    const int w = truth_.width, h = truth_.height;
    if (code == 0) {
      cv::Mat bgr;
      cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
      return {bgr};
    }
    const cv::Mat y = i420.rowRange(0, h);
    const uint8_t* u = i420.ptr<uint8_t>(h);
    cv::Mat U(h / 2, w / 2, CV_8UC1, const_cast<uint8_t*>(u));
    cv::Mat V(h / 2, w / 2, CV_8UC1, const_cast<uint8_t*>(u) + static_cast<size_t>(w / 2) * (h / 2));
    cv::Mat uv;
    cv::merge(std::vector<cv::Mat>{U, V}, uv);
    return {y, uv};
  }

  static std::unique_ptr<kor::SeamlessBlender> makeFront(int code, int stitchMode, const std::string& offset) {
    auto b = std::make_unique<kor::SeamlessBlender>(code, 0);
    b->setStitchMode(stitchMode);
    b->setScaleLevel(0);
    b->setBlendRatio(1.0f);
    b->setOutputSize(kW, kH);
    b->setInputImageSize(truth_.width, truth_.height);
    b->setSmallestBlendAngle(1.0f);
    b->setBeltImgAccuracyLevel(0);
    b->setKeepAllSegments(false);
    EXPECT_EQ(b->init(offset), 0);
    b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
    return b;
  }

  // Luma of a stitched panorama.
  static cv::Mat blendLuma(kor::SeamlessBlender& b, int code, int f, bool refine) {
    const std::vector<cv::Mat> in = input(code, f);
    if (code == 0) {
      cv::Mat pano(kH, kW, CV_8UC3);
      const int rc = refine ? b.blendFrame(in[0], pano) : b.blendImageWithNotSetImage(in[0], pano);
      EXPECT_EQ(rc, 0);
      return lumaOf(pano);
    }
    std::vector<cv::Mat> pano = {cv::Mat(kH, kW, CV_8UC1), cv::Mat(kH / 2, kW / 2, CV_8UC2)};
    const int rc = refine ? b.blendFrame(in, pano) : b.blendImageWithNotSetImage(in, pano);
    EXPECT_EQ(rc, 0);
    return pano[0];
  }

  struct Scores {
    double all, band;  // against the truth
    double agreement;  // lens 0 alone against lens 1 alone, in the seam band
  };

  // Frames 0 and 1 in the driver's order; scores of the last panorama.
  static Scores stitch(int code, int stitchMode, const std::string& offset, bool refine) {
    auto b = makeFront(code, stitchMode, offset);
    cv::Mat pano;
    for (int f = 0; f < 2; ++f) {
      if (refine) {
        const std::vector<cv::Mat> in = input(code, f);
        EXPECT_EQ(b->setFrame(in[0]), 0);
        cv::Mat left, right;
        std::vector<cv::Mat> alphas;
        b->getLeftMap(left, 0);
        b->getRightMap(right, 0);
        b->getLeftTemplateAlpha(alphas, 0);
        const int index = b->getAlphaIndex();
        EXPECT_EQ(left.size(), cv::Size(kW, kH));
        EXPECT_EQ(right.size(), cv::Size(kW, kH));
        EXPECT_TRUE(index >= 0 && index < static_cast<int>(alphas.size())) << index;
      }
      pano = blendLuma(*b, code, f, refine);
    }
    auto* impl = dynamic_cast<kor::SeamlessBlenderImpl*>(b->implementation().get());
    const cv::Mat dirs = impl->sphereMap();
    const cv::Mat want = lumaOf(korv::ExpectedAtDirections(truth_, scene_, 1, dirs, false));
    const cv::Mat band = seamBand5(dirs);
    Scores s{psnr(pano, want, cv::Mat(dirs.size(), CV_8U, cv::Scalar(255))), psnr(pano, want, band), 0};
    // Each lens alone through the maps of the last frame.
    const cv::Mat one(kH, kW, CV_32F, cv::Scalar(1.0f)), none(kH, kW, CV_32F, cv::Scalar(0.0f));
    cv::Mat alone[2];
    for (int lens = 0; lens < 2; ++lens) {
      b->setTemplateAlpha(std::vector<cv::Mat>{lens == 0 ? one : none, lens == 0 ? none : one});
      alone[lens] = blendLuma(*b, code, 1, false);
    }
    s.agreement = psnr(alone[0], alone[1], band);
    return s;
  }

  static korv::Truth truth_;
  static cv::Mat scene_;
  static std::vector<cv::Mat> frames_;
};

korv::Truth SeamlessQuality::truth_;
cv::Mat SeamlessQuality::scene_;
std::vector<cv::Mat> SeamlessQuality::frames_;

TEST_F(SeamlessQuality, TrueOffsetKeepsTheTemplateQuality) {
  for (int code : {4, 0}) {
    const Scores plain = stitch(code, 4, truth_.offset, false);
    const Scores refined = stitch(code, 4, truth_.offset, true);
    std::printf("code %d, true offset: template %.2f dB (band %.2f, lens agreement %.2f), refined %.2f dB (band %.2f, "
                "lens agreement %.2f)\n",
                code, plain.all, plain.band, plain.agreement, refined.all, refined.band, refined.agreement);
    EXPECT_GE(refined.all, plain.all - 0.3) << code;
    EXPECT_GE(refined.band, plain.band - 0.3) << code;
  }
}

// With only lens 1 wrong, meeting halfway moves lens 0 off the truth as
// much as it brings lens 1 back, so the truth scores of the band stay near
// the template's; what the refinement removes is the doubled picture: the
// two lenses' renders of the band come to agree.
TEST_F(SeamlessQuality, RefinementRepairsATurnedLens) {
  const std::string off = turnLens1(truth_.offset, 1.0f);
  for (int code : {4, 0}) {
    const Scores plain = stitch(code, 4, off, false);
    for (int mode : {4, 0}) {
      const Scores refined = stitch(code, mode, off, true);
      std::printf(
          "code %d, lens 1 off by 1 degree, stitch mode %d: lens agreement in the seam band template %.2f dB, "
          "refined %.2f dB; against the truth template %.2f dB, refined %.2f dB\n",
          code, mode, plain.agreement, refined.agreement, plain.band, refined.band);
      EXPECT_GE(refined.agreement, plain.agreement + 1.0) << "code " << code << " mode " << mode;
      EXPECT_GE(refined.band, plain.band - 2.0) << "code " << code << " mode " << mode;
    }
  }
}

}  // namespace
