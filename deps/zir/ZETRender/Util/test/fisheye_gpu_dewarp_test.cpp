// The GPU dewarp: the lens data it draws with, the box-filtered read-back
// against OpenCV's area resize of its panorama pass, and a lens panorama
// against the host remap of the same map.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}
#include <opencv2/imgproc.hpp>

#include "Base/MediaTextureGroup.h"
#include "RenderObject/Fisheye/test/two_lens_test_support.h"
#include "RenderObject/test/render_test_support.h"
#include "Stabilization/StitchMaps.h"
#include "Util/FisheyeGpuDewarp.h"

namespace zetrender {
namespace {

namespace two_lens = test::two_lens;
const int kMapW = 200, kMapH = 100;

cv::Mat BgrOf(const uint8_t* rgba, int w, int h) {
  cv::Mat bgr;
  cv::cvtColor(cv::Mat(h, w, CV_8UC4, const_cast<uint8_t*>(rgba)), bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

// A UV map (usage 2) whose left lens looks at the lens model's directions.
std::shared_ptr<ImageCPUData> LensModelUVMap() {
  auto uv = std::make_shared<ImageCPUData>(uint64_t(kMapW) * kMapH * 16, kMapW, kMapH, 19, 2);
  float* m = reinterpret_cast<float*>(uv->Data());
  for (int j = 0; j < kMapH; j++) {
    for (int k = 0; k < kMapW; k++) {
      // longitude k / W, polar j / (H - 1) in the map frame
      const float lon = 2.0f * 3.14159265f * k / kMapW, polar = 3.14159265f * j / (kMapH - 1);
      const glm::vec3 d(std::sin(polar) * std::sin(lon), std::cos(polar), std::sin(polar) * std::cos(lon));
      const glm::vec2 l = two_lens::LensCoordinate(0, d), r = two_lens::LensCoordinate(1, d);
      float* p = m + 4 * (size_t(j) * kMapW + k);
      p[0] = l.x * 0.5f;
      p[1] = l.y;
      p[2] = 0.5f + r.x * 0.5f;
      p[3] = r.y;
    }
  }
  return uv;
}

class FisheyeGpuDewarpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rc_.IsValid()); }
  test::RenderContext rc_;
};

TEST_F(FisheyeGpuDewarpTest, EachLensDrawsFromItsOwnDataAndTheFrameStaysAsItWas) {
  FisheyeGpuDewarp dewarp(kMapW, kMapH, 1000, 500, kMapW, kMapH);
  dewarp.Init(rc_.context(), 1);
  const test::TestFrame frame = test::MakeTestFrame(rc_, {two_lens::LensFrame(0, 2)});
  const auto uv = LensModelUVMap();
  for (bool left : {true, false}) {
    SCOPED_TRACE(left);
    const auto lens = dewarp.LensFrameData(*frame.data(), uv, left);
    EXPECT_EQ(lens->imageTextures_, frame.data()->imageTextures_);
    EXPECT_EQ(lens->GetImageDataByUsage(2), uv);
    const auto mask = lens->GetImageDataByUsage(3);
    ASSERT_TRUE(mask);
    cv::Mat m(mask->Height(), mask->Width(), CV_32FC1, mask->Data());
    EXPECT_EQ(cv::norm(m, cv::Mat(m.size(), CV_32FC1, cv::Scalar(left ? 1.0 : 0.0)), cv::NORM_INF), 0.0);
    for (int usage : {8, 9}) {
      const auto gains = lens->GetImageDataByUsage(usage);
      ASSERT_TRUE(gains);
      const float* g = reinterpret_cast<const float*>(gains->Data());
      EXPECT_EQ(std::vector<float>(g, g + 4), (std::vector<float>{1, 1, 1, 0}));
    }
    const auto image = dewarp.Process(frame.data(), uv, left);
    rc_.gfx()->CommitFrame();
    EXPECT_EQ(image->DataSize(), uint64_t(kMapW) * kMapH * 4);
    EXPECT_TRUE(frame.data()->preprocessImageResults.empty());
  }
  EXPECT_TRUE(dewarp.Deinit());
  EXPECT_TRUE(dewarp.Deinit());
  EXPECT_FALSE(dewarp.IsInited());
}

TEST_F(FisheyeGpuDewarpTest, ResultIsTheAreaResizeOfThePanoramaAndMatchesTheHostRemap) {
  FisheyeGpuDewarp dewarp(kMapW, kMapH, 1000, 500, kMapW, kMapH);
  dewarp.Init(rc_.context(), 1);
  const auto lenses = two_lens::LensFrame(0, 2);
  const test::TestFrame frame = test::MakeTestFrame(rc_, {lenses});
  const auto uv = LensModelUVMap();
  const auto image = dewarp.Process(frame.data(), uv, true);
  const std::vector<uint8_t> pano = dewarp.ReadPanorama();
  rc_.gfx()->CommitFrame();
  const cv::Mat got = BgrOf(image->Data(), kMapW, kMapH);
  // the scale-down pass draws the panorama upside down: its read-back rows
  // run in map row order, the panorama pass's the other way
  cv::Mat want;
  cv::resize(BgrOf(pano.data(), 1000, 500), want, cv::Size(kMapW, kMapH), 0, 0, cv::INTER_AREA);
  cv::flip(want, want, 0);
  EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1.0);

  // the host panorama of the same lens and map
  cv::Mat four(kMapH, kMapW, CV_32FC4, uv->Data()), parts[4], leftMap;
  cv::split(four, parts);
  cv::merge(std::vector<cv::Mat>{parts[0], parts[1]}, leftMap);
  const cv::Mat host = RemapLensToPanorama({BgrOf(lenses->data[0], lenses->width, lenses->height)}, leftMap, kPlanesBgr,
                                           false, kBothLensesInFrame, cv::Size(lenses->width, lenses->height));
  EXPECT_GE(cv::PSNR(got, host), 30.0);  // 45.5 dB here
  dewarp.Deinit();
}

TEST_F(FisheyeGpuDewarpTest, DestroyingAnInitialisedDewarpDies) {
  EXPECT_DEATH(
      {
        FisheyeGpuDewarp dewarp(kMapW, kMapH, 1000, 500, kMapW, kMapH);
        dewarp.Init(rc_.context(), 0);
      },
      "!inited_");
}

}  // namespace
}  // namespace zetrender
