// The remap kernels' body run on the host: against the panorama library's
// own remap, with maps smaller than the destination, and at the edges.

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ZidaDuzuvuvaViv/Cuda/test/kernel_test_util.h"
#include "ZidaDuzuvuvaViv/geometry/FisheyeMap.h"

namespace {

using kor::cuda_math::Pix;
using namespace cudatest;

template <typename S, int C>
cv::Mat remapOnHost(const cv::Mat& src, const cv::Mat& map, cv::Size size, float scale = 1.0f) {
  cv::Mat dst(size, CV_MAKETYPE(CV_8U, C), cv::Scalar::all(0));
  auto s = view<Pix<S, C>>(src);
  auto d = view<Pix<uint8_t, C>>(dst);
  const auto m = mapView(map);
  forEachPixel(dst.cols, dst.rows, [&](int x, int y) { kor::cuda_math::MapImageNormAt(s, d, m, scale, x, y); });
  return dst;
}

// A smooth normalised warp inside the source; affine in the map's own
// column and row, so a smaller map sampled bilinearly gives the same map.
cv::Mat affineMap(int cols, int rows, int dstCols, int dstRows) {
  cv::Mat map(rows, cols, CV_32FC2);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const float x = static_cast<float>(j) * dstCols / cols, y = static_cast<float>(i) * dstRows / rows;
      map.at<cv::Vec2f>(i, j) = cv::Vec2f(0.05f + 0.9f * x / dstCols + 0.01f * y / dstRows, 0.1f + 0.8f * y / dstRows);
    }
  return map;
}

cv::Mat texture(int rows, int cols, int type) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(7);
  rng.fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_8U ? 256 : 1000);
  return m;
}

TEST(CudaRemapMath, EqualsTheLibraryRemapWithinOneLevel) {
  const cv::Mat src = texture(48, 64, CV_8UC3);
  const cv::Size size(40, 30);
  const cv::Mat map = affineMap(size.width, size.height, size.width, size.height);
  const cv::Mat got = remapOnHost<uint8_t, 3>(src, map, size);
  cv::Mat want(size, CV_8UC3);
  kor::parallelRemap(src.data, want.data, map.ptr<float>(), src.cols, src.rows, size.width, size.height, 3, 1);
  EXPECT_LE(maxAbsDiff(got, want), 1.0);
  // A 16-bit source with 8 fraction bits below each level, scaled back.
  cv::Mat src16, low(src.size(), CV_16UC3);
  src.convertTo(src16, CV_16UC3, 256.0);
  cv::RNG(9).fill(low, cv::RNG::UNIFORM, 0, 128);
  src16 += low;
  EXPECT_LE(maxAbsDiff(remapOnHost<uint16_t, 3>(src16, map, size, 1.0f / 256.0f), want), 1.0);
  // Grey and two channels take the same path per channel.
  const cv::Mat grey = texture(48, 64, CV_8UC1);
  cv::Mat wantGrey(size, CV_8UC1);
  kor::parallelRemap(grey.data, wantGrey.data, map.ptr<float>(), grey.cols, grey.rows, size.width, size.height, 1, 1);
  EXPECT_LE(maxAbsDiff(remapOnHost<uint8_t, 1>(grey, map, size), wantGrey), 1.0);
  cv::Mat two = texture(48, 64, CV_8UC2), twoPlanes[2];
  cv::split(two, twoPlanes);
  cv::Mat gotTwo[2];
  cv::split(remapOnHost<uint8_t, 2>(two, map, size), gotTwo);
  EXPECT_EQ(maxAbsDiff(gotTwo[1], remapOnHost<uint8_t, 1>(twoPlanes[1], map, size)), 0.0);
}

TEST(CudaRemapMath, ASmallerMapIsSampledBilinearly) {
  const cv::Mat src = texture(48, 64, CV_8UC1);
  const cv::Size size(40, 30);
  // The map at a quarter of the destination size, and what bilinear
  // sampling of it gives at the destination's size.
  const cv::Mat small = affineMap(10, 8, size.width, size.height);
  cv::Mat full(size, CV_32FC2);
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      const float mx = std::min(static_cast<float>(x * 10) / size.width, 9.0f);
      const float my = std::min(static_cast<float>(y * 8) / size.height, 7.0f);
      const float px = mx * size.width / 10, py = my * size.height / 8;
      full.at<cv::Vec2f>(y, x) =
          cv::Vec2f(0.05f + 0.9f * px / size.width + 0.01f * py / size.height, 0.1f + 0.8f * py / size.height);
    }
  const cv::Mat fromSmall = remapOnHost<uint8_t, 1>(src, small, size);
  EXPECT_LE(maxAbsDiff(fromSmall, remapOnHost<uint8_t, 1>(src, full, size)), 1.0);
  // Not the nearest map entry: a map read directly would differ.
  cv::Mat nearest;
  cv::resize(small, nearest, size, 0, 0, cv::INTER_NEAREST);
  EXPECT_GT(maxAbsDiff(fromSmall, remapOnHost<uint8_t, 1>(src, nearest, size)), 5.0);
}

TEST(CudaRemapMath, EdgesAndSixteenBitScaling) {
  cv::Mat src(4, 5, CV_8UC1);
  for (int i = 0; i < src.rows; ++i)
    for (int j = 0; j < src.cols; ++j) src.at<uint8_t>(i, j) = static_cast<uint8_t>(10 * i + j + 1);
  struct Case {
    cv::Vec2f uv;
    int want;
  };
  const Case cases[] = {
      {{0.0f, 0.0f}, 1},                  // an empty entry reads the top-left pixel
      {{0.9f, 0.0f}, 5},                  // x = 4.5: the last column is its own neighbour
      {{0.0f, 0.875f}, 31},               // y = 3.5: likewise the last row
      {{0.99f, 0.99f}, 35},               // the bottom-right corner
      {{0.5f, 0.0f}, 3},                  // x = 2.5 lies between 3 and 4: 3.5 truncated
      {{2.0f, -1.0f}, 5},                 // clamped into the image
  };
  for (const Case& c : cases) {
    const cv::Mat map(1, 1, CV_32FC2, cv::Scalar(c.uv[0], c.uv[1]));
    const int got = remapOnHost<uint8_t, 1>(src, map, cv::Size(1, 1)).at<uint8_t>(0, 0);
    EXPECT_EQ(got, c.want) << c.uv;
  }
  struct Scaled {
    uint16_t value;
    float scale;
    int want;
  };
  const Scaled scaled[] = {{300, 1.0f, 255}, {1000, 0.1f, 100}, {3, 0.5f, 2}, {65535, 0.003891f, 255}, {7, 0.0f, 0}};
  for (const Scaled& s : scaled) {
    const cv::Mat one(2, 2, CV_16UC3, cv::Scalar::all(s.value));
    const cv::Mat map(1, 1, CV_32FC2, cv::Scalar(0.25f, 0.25f));
    const cv::Mat out = remapOnHost<uint16_t, 3>(one, map, cv::Size(1, 1), s.scale);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b::all(static_cast<uint8_t>(s.want))) << s.value << " " << s.scale;
  }
}

}  // namespace
