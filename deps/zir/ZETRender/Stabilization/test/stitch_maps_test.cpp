// The dynamic stitch's map and image helpers against OpenCV.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Stabilization/StitchMaps.h"

namespace zetrender {
namespace {

cv::Mat OneEntry(float u, float v) { return cv::Mat(1, 1, CV_32FC2, cv::Scalar(u, v)); }

TEST(StitchMapsTest, MapCoordinates) {
  const cv::Size size(400, 200);
  // A map entry is a fraction of the dual-lens frame. Left lens: 0.25 of the frame is 0.5 of its
  // left half, so 0.5 * 400 = 200. Right lens: (0.75 - 0.5) * 2 = 0.5, again 200. An entry of 0.49
  // lies outside the right lens and gives (0, 0) instead of a negative column. The way back halves
  // u and adds 0.5 for the right lens: 0.5 becomes 0.25 or 0.75.
  struct {
    const char* name;
    cv::Mat out;
    cv::Vec2f want;
  } cases[] = {
      {"dual frame", ToFrameMapCoordinates(OneEntry(0.75f, 0.5f), size), {300.0f, 100.0f}},
      {"left lens", ToSingleLensMapCoordinates(OneEntry(0.25f, 0.5f), size, true), {200.0f, 100.0f}},
      {"right lens", ToSingleLensMapCoordinates(OneEntry(0.75f, 0.25f), size, false), {200.0f, 50.0f}},
      {"right lens, left half", ToSingleLensMapCoordinates(OneEntry(0.49f, 0.7f), size, false), {0.0f, 0.0f}},
      {"to dual frame, left", ToDualFrameUVMap(OneEntry(0.5f, 0.3f), true), {0.25f, 0.3f}},
      {"to dual frame, right", ToDualFrameUVMap(OneEntry(0.5f, 0.3f), false), {0.75f, 0.3f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.out.at<cv::Vec2f>(0, 0)[0], c.want[0]);
    EXPECT_FLOAT_EQ(c.out.at<cv::Vec2f>(0, 0)[1], c.want[1]);
  }
}

TEST(StitchMapsTest, ResizeDownGoesThroughFourTimesTheSizeFromFourTimesOn) {
  cv::Mat source(500, 1000, CV_8UC1);
  cv::randu(source, 0, 256);
  cv::Mat direct, twoStep, step, got;
  // 2000 x 1000 from 1000 x 500: one area resize.
  ResizeDown(source, got, cv::Size(2000, 1000));
  cv::resize(source, direct, cv::Size(2000, 1000), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(got, direct, cv::NORM_INF), 0.0);
  // 200 x 100: nearest to 800 x 400, then area.
  ResizeDown(source, got, cv::Size(200, 100));
  cv::resize(source, step, cv::Size(800, 400), 0, 0, cv::INTER_NEAREST);
  cv::resize(step, twoStep, cv::Size(200, 100), 0, 0, cv::INTER_AREA);
  // 1000 / 200 is a factor of 5, enough for the two steps. The direct result must differ on this
  // noise, or the match with twoStep would not prove that the intermediate size was used.
  cv::resize(source, direct, cv::Size(200, 100), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(got, twoStep, cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(got, direct, cv::NORM_INF), 0.0);
}

TEST(StitchMapsTest, Yuv2BgrMatchesOpenCvInLimitedRangeAndTheFullRangeFormula) {
  const int w = 64, h = 32;
  cv::Mat y(h, w, CV_8UC1), uv(h / 2, w / 2, CV_8UC2);
  // randu leaves out its upper bound, so Y runs from 16 to 235 and chroma from 16 to 240, the
  // limited range.
  cv::randu(y, 16, 236);
  cv::randu(uv, 16, 241);
  // limited range NV12 and I420 against OpenCV's BT.601 conversions
  cv::Mat nv12(h * 3 / 2, w, CV_8UC1);
  y.copyTo(nv12.rowRange(0, h));
  std::memcpy(nv12.ptr(h), uv.data, uv.total() * 2);
  cv::Mat want;
  cv::cvtColor(nv12, want, cv::COLOR_YUV2BGR_NV12);
  EXPECT_LE(cv::norm(YUV2BGR({y, uv}, false), want, cv::NORM_INF), 3.0);
  std::vector<cv::Mat> planes;
  cv::split(uv, planes);
  cv::Mat i420(h * 3 / 2, w, CV_8UC1);
  y.copyTo(i420.rowRange(0, h));
  std::memcpy(i420.ptr(h), planes[0].data, planes[0].total());
  // V follows U without a gap: each plane has 32 * 16 = 512 bytes, or 8 rows of the 64-wide image.
  std::memcpy(i420.ptr(h) + planes[0].total(), planes[1].data, planes[1].total());
  cv::cvtColor(i420, want, cv::COLOR_YUV2BGR_I420);
  EXPECT_LE(cv::norm(YUV2BGR({y, planes[0].clone(), planes[1].clone()}, false), want, cv::NORM_INF), 3.0);

  // full range: Y 0 is black, Y 255 white, and a red chroma makes red
  const struct {
    uint8_t y, u, v;
    // In BGR order. The red case by the full-range BT.601 formula, rounded: R = 76 + 1.402 * 127 =
    // 254, G = 76 + 0.344 * 43 - 0.714 * 127 = 0, B = 76 - 1.772 * 43 = 0.
    cv::Vec3b bgr;
  } full[] = {{0, 128, 128, {0, 0, 0}}, {255, 128, 128, {255, 255, 255}}, {76, 85, 255, {0, 0, 254}}};
  for (const auto& c : full) {
    const cv::Mat yy(h, w, CV_8UC1, cv::Scalar(c.y));
    const cv::Mat cc(h / 2, w / 2, CV_8UC2, cv::Scalar(c.u, c.v));
    for (const cv::Mat& bgr : {YUV2BGR({yy, cc}, true), YUV2BGR({yy, cv::Mat(h / 2, w / 2, CV_8UC1, cv::Scalar(c.u)),
                                                                 cv::Mat(h / 2, w / 2, CV_8UC1, cv::Scalar(c.v))},
                                                                true)}) {
      const cv::Vec3b got = bgr.at<cv::Vec3b>(h / 2, w / 2);
      for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(got[ch], c.bgr[ch], 2) << int(c.y) << " channel " << ch;
    }
  }
}

TEST(StitchMapsTest, MergedMapsKeepTheirOrder) {
  cv::Mat left(1, 2, CV_32FC2), right(1, 2, CV_32FC2);
  left.at<cv::Vec2f>(0, 0) = {1, 2};
  left.at<cv::Vec2f>(0, 1) = {3, 4};
  right.at<cv::Vec2f>(0, 0) = {5, 6};
  right.at<cv::Vec2f>(0, 1) = {7, 8};
  float uv[8];
  // Each output pixel holds the left lens's u and v and then the right lens's, so pixel 0 is 1, 2,
  // 5, 6.
  MergeUVMap(left, right, uv);
  EXPECT_EQ(std::vector<float>(uv, uv + 8), (std::vector<float>{1, 2, 5, 6, 3, 4, 7, 8}));

  cv::Mat fused(1, 2, CV_32FC3);
  fused.at<cv::Vec3f>(0, 0) = {0.1f, 0.2f, 0.3f};
  fused.at<cv::Vec3f>(0, 1) = {0.4f, 0.5f, 0.6f};
  float gains[8];
  // The three channels come out in reverse order with a fourth of 0: 0.1, 0.2, 0.3 becomes 0.3,
  // 0.2, 0.1, 0.
  MergeFusionMap({fused}, gains);
  EXPECT_EQ(std::vector<float>(gains, gains + 8), (std::vector<float>{0.3f, 0.2f, 0.1f, 0, 0.6f, 0.5f, 0.4f, 0}));
}

TEST(StitchMapsDeathTest, MergeFusionMapTakesOneThreeChannelFloatMap) {
  float out[8];
  const cv::Mat three(1, 1, CV_32FC3), four(1, 1, CV_32FC4);
  // Each call breaks one condition: two maps, four channels, a one-channel UV map. The text is a
  // regular expression matched against the dying child's message, hence the escaped brackets.
  EXPECT_DEATH(MergeFusionMap({three, three}, out), "maps.size\\(\\)");
  EXPECT_DEATH(MergeFusionMap({four}, out), "maps\\[0\\].type\\(\\)");
  EXPECT_DEATH(MergeUVMap(cv::Mat(1, 1, CV_32FC1), cv::Mat(1, 1, CV_32FC2), out), "leftUVMap.type\\(\\) == CV_32FC2");
}

}  // namespace
}  // namespace zetrender
