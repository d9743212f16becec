// Per-frame seam refinement: the map correction on planted flows, the frame
// entry points and their conversions, the belt accuracy levels, and the
// template blender's fast path after the maps were rewritten.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/test/seamless_test_util.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderImpl.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int kW = 720, kH = 360, kLens = 512;

template <class B>
std::unique_ptr<B> makeBlender(int type, int stitchMode, int scaleLevel = 0, int layout = 1) {
  auto b = std::make_unique<B>();
  b->setBlenderType(type);
  b->setStitchMode(stitchMode);
  b->setScaleLevel(scaleLevel);
  b->setInputLayout(layout);
  b->setOutputSize(kW, kH);
  EXPECT_EQ(b->init(seamtest::twoLensOffset(kLens, 2)), 0);
  return b;
}

// Both lenses side by side: smooth waves and sharp blocks.
cv::Mat frame(int type, int seed = 1) {
  cv::Mat m(kLens, 2 * kLens, type);
  const int cn = m.channels();
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      for (int c = 0; c < cn; ++c) {
        double v = 128 + 80 * std::sin(0.07 * x + seed + c) * std::cos(0.11 * y - c);
        if (((x / 13) + (y / 9)) % 4 == 0) v = 240 - 40 * c;
        m.ptr<uint8_t>(y)[x * cn + c] = static_cast<uint8_t>(v);
      }
  return m;
}

TEST(RefineLensMap, MovesBlendZoneEntriesAlongTheFlow) {
  kor::SeamlessBlenderImpl b;
  // Fisheye-to-line map linear in the belt position: (0.01 (j + 1), 0.01 (i + 1)).
  cv::Mat F(12, 24, CV_32FC2);
  for (int i = 0; i < F.rows; ++i)
    for (int j = 0; j < F.cols; ++j) F.at<cv::Vec2f>(i, j) = cv::Vec2f(0.01f * (j + 1), 0.01f * (i + 1));
  F.at<cv::Vec2f>(2, 8) = cv::Vec2f(0, 0);  // a cleared entry
  cv::Mat flow(12, 24, CV_32FC2, cv::Scalar(4.0f, 0.0f));
  struct Case {
    float alpha;
    cv::Vec2f belt;
    cv::Vec2f expected;  // (0.5, 0.5) = unchanged
  };
  const Case cases[] = {
      {0.25f, {5, 5}, {0.09f, 0.06f}},     // moved by 3 columns
      {0.75f, {5, 5}, {0.07f, 0.06f}},     // moved by 1 column
      {0.0f, {5, 5}, {0.5f, 0.5f}},        // outside the blend zone
      {1.0f, {5, 5}, {0.5f, 0.5f}},
      {0.25f, {20, 5}, {0.24f, 0.06f}},    // clamped to the last column
      {0.5f, {6, 2}, {0.5f, 0.5f}},        // next to the cleared entry: kept
      {0.5f, {3, 11.5f}, {0.06f, 0.12f}},  // row clamped to the last one
  };
  const int n = static_cast<int>(std::size(cases));
  cv::Mat alpha(1, n, CV_32FC1), L(1, n, CV_32FC2), out(1, n, CV_32FC2, cv::Scalar(0.5f, 0.5f));
  for (int k = 0; k < n; ++k) {
    alpha.at<float>(0, k) = cases[k].alpha;
    L.at<cv::Vec2f>(0, k) = cases[k].belt;
  }
  b.refineLensMap(F, flow, alpha, L, out, 6);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(out.at<cv::Vec2f>(0, k)[0], cases[k].expected[0], 1e-5) << k;
    EXPECT_NEAR(out.at<cv::Vec2f>(0, k)[1], cases[k].expected[1], 1e-5) << k;
  }
  // A negative position is clamped to column 0.
  cv::Mat back(12, 24, CV_32FC2, cv::Scalar(-40.0f, 0.0f));
  cv::Mat one(1, 1, CV_32FC1, cv::Scalar(0.5f)), at(1, 1, CV_32FC2, cv::Scalar(3.0f, 4.0f));
  cv::Mat o(1, 1, CV_32FC2, cv::Scalar(0.5f, 0.5f));
  b.refineLensMap(F, back, one, at, o, 6);
  EXPECT_NEAR(o.at<cv::Vec2f>(0, 0)[0], 0.01f, 1e-6);
}

TEST(SeamRefine, BeltsAreTheLensImagesThroughTheLineMaps) {
  auto b = makeBlender<kor::SeamlessBlenderBGR>(0, 0);
  const cv::Mat bgr = frame(CV_8UC3);
  CaptureStdout();
  EXPECT_EQ(b->setImage(bgr), 0);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("kor::SeamlessBlenderBGR::setImage time:"), std::string::npos) << out;
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  // Outside reference: cv::remap at the map's positions in pixels.
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Mat& map = lens == 0 ? b->leftFisheye2LineMap() : b->rightFisheye2LineMap();
    const cv::Mat& belt = lens == 0 ? b->leftLineImage() : b->rightLineImage();
    cv::Mat pixels = map.mul(cv::Scalar(grey.cols, grey.rows));
    cv::Mat expected;
    cv::remap(grey, expected, pixels, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    int compared = 0;
    double total = 0;
    for (int i = 0; i < belt.rows; ++i)
      for (int j = 0; j < belt.cols; ++j) {
        if (map.at<cv::Vec2f>(i, j) == cv::Vec2f(0, 0)) {
          EXPECT_EQ(belt.at<uint8_t>(i, j), 0);  // cleared at creation, never written
          continue;
        }
        // cv::remap places positions on a 1/32 pixel grid and rounds; ours
        // truncates: a few levels on the sharp edges, well under one on average.
        const int d = std::abs(belt.at<uint8_t>(i, j) - expected.at<uint8_t>(i, j));
        ASSERT_LE(d, 4) << lens << " " << i << " " << j;
        total += d;
        ++compared;
      }
    EXPECT_GT(compared, 30000);
    EXPECT_LT(total / compared, 0.75);
  }
}

TEST(SeamRefine, ColourInputToTheLumaBlenderChangesNothing) {
  auto b = makeBlender<kor::SeamlessBlenderNV12>(4, 0);
  const cv::Mat before = b->mapStack().clone();
  EXPECT_EQ(b->setImage(frame(CV_8UC3)), 0);
  EXPECT_EQ(b->setImage(cv::Mat()), 0);  // an empty image: nothing either
  EXPECT_TRUE(b->leftLineImage().empty());
  EXPECT_EQ(cv::norm(b->mapStack(), before, cv::NORM_INF), 0.0);
  // The luma of the same frame does refine.
  cv::Mat grey;
  cv::cvtColor(frame(CV_8UC3), grey, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(b->setImage(grey), 0);
  EXPECT_GT(cv::norm(b->mapStack(), before, cv::NORM_INF), 0.0);
}

TEST(SeamRefine, WrongInputsAreRefused) {
  auto b = makeBlender<kor::SeamlessBlenderNV12>(4, 0);
  const cv::Mat grey(kLens, 2 * kLens, CV_8UC1, cv::Scalar(9));
  const cv::Mat before = b->mapStack().clone();
  CaptureStdout();
  EXPECT_EQ(b->setFrame(std::vector<cv::_InputArray>{cv::_InputArray(grey)}), -1);
  cv::UMat u;
  EXPECT_EQ(b->setImage(u), -1);
  EXPECT_EQ(b->setFrame(u, u), -1);
  const std::string log = GetCapturedStdout();
  EXPECT_NE(log.find("kor::SeamlessBlenderImpl::setFramewrong input!"), std::string::npos) << log;
  EXPECT_NE(log.find("kor::SeamlessBlenderImpl::setImagewrong input!"), std::string::npos) << log;
  EXPECT_EQ(cv::norm(b->mapStack(), before, cv::NORM_INF), 0.0);
}

TEST(SeamRefine, TwoColourLensImagesAreConvertedToGrey) {
  auto b = makeBlender<kor::SeamlessBlenderNV12>(4, 0, 0, 0);
  const cv::Mat bgr = frame(CV_8UC3);
  const cv::Mat left = bgr.colRange(0, kLens).clone(), right = bgr.colRange(kLens, 2 * kLens).clone();
  EXPECT_EQ(b->setFrame(left, right), 0);
  const cv::Mat colourBelt = b->leftLineImage().clone();
  cv::Mat gl, gr;
  cv::cvtColor(left, gl, cv::COLOR_BGR2GRAY);
  cv::cvtColor(right, gr, cv::COLOR_BGR2GRAY);
  auto grey = makeBlender<kor::SeamlessBlenderNV12>(4, 0, 0, 0);
  EXPECT_EQ(grey->setFrame(gl, gr), 0);
  EXPECT_GT(cv::countNonZero(colourBelt), 10000);
  EXPECT_EQ(cv::norm(colourBelt, grey->leftLineImage(), cv::NORM_INF), 0.0);
}

TEST(SeamRefine, AccuracyLevelOneAveragesTheFullBelt) {
  cv::Mat grey;
  cv::cvtColor(frame(CV_8UC3), grey, cv::COLOR_BGR2GRAY);
  auto beltAt = [&](int scale, int accuracy) {
    auto b = makeBlender<kor::SeamlessBlenderNV12>(4, 0, scale);
    b->setBeltImgAccuracyLevel(accuracy);
    b->setImage(grey);
    return b->leftLineImage().clone();
  };
  // At full belt size both levels resample directly.
  EXPECT_EQ(cv::norm(beltAt(2, 0), beltAt(2, 1), cv::NORM_INF), 0.0);
  const cv::Mat direct = beltAt(0, 0), averaged = beltAt(0, 1);
  ASSERT_EQ(averaged.size(), cv::Size(60, 1080));
  EXPECT_GT(cv::norm(direct, averaged, cv::NORM_L1), 1000.0);
  // The average stays close to the direct sample.
  EXPECT_LT(cv::norm(direct, averaged, cv::NORM_L1) / direct.total(), 12.0);
  // Both belts are OpenCV's area average of their whole full belts, bit for
  // bit, however the averaging is split up.
  auto b = makeBlender<kor::SeamlessBlenderNV12>(4, 0, 0);
  b->setBeltImgAccuracyLevel(1);
  b->setImage(grey);
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Mat& full = lens ? b->rightFullLineImage() : b->leftFullLineImage();
    ASSERT_EQ(full.size(), cv::Size(180, 3240));
    cv::Mat want;
    cv::resize(full, want, cv::Size(60, 1080), 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(lens ? b->rightLineImage() : b->leftLineImage(), want, cv::NORM_INF), 0.0) << "lens " << lens;
  }
}

TEST(SeamRefine, FastPathFollowsTheRewrittenMaps) {
  auto b = makeBlender<kor::SeamlessBlenderBGR>(0, 0);
  const cv::Mat bgr = frame(CV_8UC3);
  cv::Mat first(kH, kW, CV_8UC3), fast(kH, kW, CV_8UC3), reference(kH, kW, CV_8UC3);
  ASSERT_EQ(b->blendImageWithNotSetImage(bgr, first), 0);  // gather tables of the first maps
  const cv::Mat before = b->mapStack().clone();
  CaptureStdout();
  EXPECT_EQ(b->setImage(bgr), 0);
  GetCapturedStdout();
  ASSERT_GT(cv::norm(b->mapStack(), before, cv::NORM_INF), 1e-4);
  ASSERT_EQ(b->blendImageWithNotSetImage(bgr, fast), 0);
  b->templateBlender()->setUseReferenceBlend(true);
  ASSERT_EQ(b->blendImageWithNotSetImage(bgr, reference), 0);
  EXPECT_LE(cv::norm(fast, reference, cv::NORM_INF), 1.0);
  EXPECT_GT(cv::norm(fast, first, cv::NORM_INF), 10.0);
}

TEST(SeamRefine, DynamicStitcherModeReportsItsState) {
  auto b = makeBlender<kor::SeamlessBlenderNV12>(4, 4);
  cv::Mat grey;
  cv::cvtColor(frame(CV_8UC3), grey, cv::COLOR_BGR2GRAY);
  const cv::Mat before = b->mapStack().clone();
  EXPECT_EQ(b->setFrame(grey), 0);  // before initDynamicStitcher: refused, nothing changes
  EXPECT_EQ(cv::norm(b->mapStack(), before, cv::NORM_INF), 0.0);
  b->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b->setFrame(grey), 0);
  EXPECT_EQ(b->getAlphaIndex(), b->dynamicStitcher().getState());
  EXPECT_EQ(b->templateBlender()->selectedLevel(), 0);  // one alpha template: never switched
}

}  // namespace
