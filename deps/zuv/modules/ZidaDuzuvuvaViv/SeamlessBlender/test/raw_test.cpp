// The raw seamless blender: checks before it writes, and a mosaic panorama
// that agrees with the template raw blender where the seam is not touched.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ZidaDuzuvuvaViv/SeamlessBlender/BlenderBase/SeamlessBlenderVariants.h"
#include "ZidaDuzuvuvaViv/SeamlessBlender/test/seamless_test_util.h"
#include "ZidaDuzuvuvaViv/TemplateBlender/BlenderBase/TemplateBlenderRaw.h"

namespace {

constexpr int kW = 360, kH = 180, kLens = 256;

// Lens 0 above lens 1, 12-bit values.
cv::Mat rawMosaic() {
  cv::Mat m(2 * kLens, kLens, CV_16UC1);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x)
      m.at<uint16_t>(y, x) = static_cast<uint16_t>(2000 + 1500 * std::sin(0.05 * x) * std::cos(0.07 * y));
  return m;
}

std::unique_ptr<kor::SeamlessBlenderRaw> makeRaw(int whiteLevel) {
  auto b = std::make_unique<kor::SeamlessBlenderRaw>();
  b->setBlenderType(13);
  b->setStitchMode(0);
  b->setOutputSize(kW, kH);
  b->setWhiteLevel(whiteLevel);
  EXPECT_EQ(b->init(seamtest::twoLensOffset(kLens, 2)), 0);
  return b;
}

TEST(SeamlessRaw, RefusesBeforeWriting) {
  auto b = makeRaw(4095);
  const cv::Mat in = rawMosaic();
  cv::Mat wrongType(kH, kW, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(b->blendImage(in, wrongType), -1);
  EXPECT_EQ(cv::countNonZero(wrongType != 7), 0);
  cv::Mat wrongSize(kH + 1, kW, CV_16UC1, cv::Scalar(7));
  EXPECT_EQ(b->blendImage(in, wrongSize), -1);
  EXPECT_EQ(cv::countNonZero(wrongSize != 7), 0);
  cv::Mat pano(kH, kW, CV_16UC1, cv::Scalar(7));
  EXPECT_EQ(b->blendImage(cv::Mat(2 * kLens, kLens, CV_8UC1), pano), -1);
  b->stop();
  EXPECT_EQ(b->blendImage(in, pano), -1);  // stopped: nothing blended
  EXPECT_EQ(cv::countNonZero(pano != 7), 0);
}

TEST(SeamlessRaw, MosaicPanoramaMatchesTheTemplateRawBlender) {
  auto b = makeRaw(4095);
  const cv::Mat in = rawMosaic();
  const cv::Mat untouched = in.clone();
  cv::Mat pano(kH, kW, CV_16UC1, cv::Scalar(0));
  ASSERT_EQ(b->blendImage(in, pano), 0);
  EXPECT_EQ(cv::norm(in, untouched, cv::NORM_INF), 0.0);  // the caller's mosaic is not changed

  kor::TemplateBlenderRaw t;
  t.setBlenderType(13);
  t.setOutputSize(kW, kH);
  t.setBlendAngle(16.0f);
  t.setWhiteLevel(4095);
  ASSERT_TRUE(t.init(seamtest::twoLensOffset(kLens, 2)));
  cv::Mat ref(kH, kW, CV_16UC1, cv::Scalar(0));
  ASSERT_EQ(t.blendImage(in, ref), 0);
  // Away from the seam (left alpha 0 or 1) the maps are the template's.
  cv::Mat alpha;
  b->getLeftAlpha(alpha);
  int compared = 0;
  for (int i = 0; i < kH; ++i)
    for (int j = 0; j < kW; ++j) {
      const float a = alpha.at<float>(i, j);
      if (a > 0.0f && a < 1.0f) continue;
      ASSERT_EQ(pano.at<uint16_t>(i, j), ref.at<uint16_t>(i, j)) << i << " " << j;
      ++compared;
    }
  EXPECT_GT(compared, kW * kH / 2);
  EXPECT_GT(cv::countNonZero(pano), kW * kH / 2);
}

}  // namespace
