// Saliency: sizing the network input, regions of a saliency map, and the
// detector over a small net.

#include "detection/saliency_detector.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "onnx_nets.h"

namespace {

std::string Path(const std::string& name) { return testing::TempDir() + "/bva_saliency_" + name; }

TEST(SaliencyInput, SizesAsTheNetworkNeeds) {
  struct Case {
    cv::Size source;
    bool panorama;
    cv::Size want;
  } cases[] = {
      {{1000, 600}, false, {672, 416}},   // landscape: height 416, width 693 rounded down
      {{600, 1000}, false, {832, 1376}},  // portrait: width 832, height 1386 rounded down
      {{500, 300}, false, {480, 288}},    // smaller than the target: rounded down only
      {{3840, 1920}, true, {928, 416}},   // panorama: 832 x 416 and 96 wrapped columns
      {{832, 416}, true, {928, 416}},
      {{832, 416}, false, {832, 416}},
  };
  for (const Case& c : cases) {
    cv::Mat source(c.source, CV_8UC3, cv::Scalar(10, 20, 30)), out;
    ASSERT_EQ(0, bva::sizeSaliencyInput(source, {832, 416}, 0.125f, 32, out, c.panorama));
    EXPECT_EQ(c.want, out.size()) << c.source;
  }
  // The margin repeats the panorama's left edge.
  cv::Mat pano(416, 832, CV_8UC3, cv::Scalar::all(0));
  pano.col(0).setTo(cv::Scalar(0, 0, 255));
  cv::Mat out;
  ASSERT_EQ(0, bva::sizeSaliencyInput(pano, {832, 416}, 0.125f, 32, out, true));
  EXPECT_EQ(cv::Vec3b(0, 0, 255), out.at<cv::Vec3b>(100, 832));
  EXPECT_EQ(cv::Vec3b(0, 0, 0), out.at<cv::Vec3b>(100, 831));
  // Nothing left after rounding down: an error, not an empty resize.
  EXPECT_EQ(bva::kEmptyImage, bva::sizeSaliencyInput(cv::Mat(20, 20, CV_8UC3), {832, 416}, 0.125f, 32, out, false));
}

// A map of -1 with blobs of the given values.
cv::Mat Map(int rows, int cols, const std::vector<std::pair<cv::Rect, float>>& blobs) {
  cv::Mat map(rows, cols, CV_32F, cv::Scalar(-1));
  for (const auto& b : blobs) map(b.first).setTo(b.second);
  return map;
}

TEST(SalientRegions, NothingPositiveGivesNoRegion) {
  cv::Mat map = Map(120, 200, {});
  std::vector<bva::SalientRegion> out = {{}};
  EXPECT_EQ(bva::kNoSalientRegion, bva::extractSalientRegions(cv::Mat(120, 200, CV_8UC3), 0, map, false, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(CV_8U, map.type());  // the map became its mask
}

TEST(SalientRegions, KeepsRegionsWiderAndHigherThanTwentyPixels) {
  // Rows 40..80 of 120 are the middle third: plain means.
  cv::Mat map = Map(120, 300, {{{20, 45, 21, 21}, 2.f}, {{100, 40, 20, 50}, 3.f}, {{200, 45, 50, 20}, 3.f}});
  const cv::Mat source(240, 600, CV_8UC3);
  std::vector<bva::SalientRegion> out;
  ASSERT_EQ(0, bva::extractSalientRegions(source, 0, map, false, out));
  ASSERT_EQ(1u, out.size());
  EXPECT_FLOAT_EQ(2.f, out[0].score);
  // Scaled to the source (twice the map).
  EXPECT_EQ(cv::Rect2d(40, 90, 42, 42), out[0].box);
}

TEST(SalientRegions, ThresholdOrderAndWeights) {
  // Three blobs in contour order (longer contours first) scoring 0.25, 0.75,
  // 0.5 (sums of these stay exact in float).
  cv::Mat map = Map(120, 400, {{{10, 45, 34, 30}, 0.25f}, {{100, 45, 32, 30}, 0.75f}, {{200, 45, 30, 30}, 0.5f}});
  std::vector<bva::SalientRegion> out;
  cv::Mat first = map.clone(), second = map.clone();
  ASSERT_EQ(0, bva::extractSalientRegions(cv::Mat(120, 400, CV_8UC3), 0.25f, first, false, out));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ(0.75f, out[0].score);  // the better of the first two leads
  EXPECT_EQ(0.25f, out[1].score);  // a score equal to the threshold stays
  EXPECT_EQ(0.5f, out[2].score);
  ASSERT_EQ(0, bva::extractSalientRegions(cv::Mat(120, 400, CV_8UC3), 0.3f, second, false, out));
  EXPECT_EQ(2u, out.size());

  // Outside the middle third the rows are weighted down (rows over 80 of
  // 120 by 80 / row^1.1).
  cv::Mat low = Map(120, 100, {{{30, 85, 30, 25}, 1.f}});
  ASSERT_EQ(0, bva::extractSalientRegions(cv::Mat(120, 100, CV_8UC3), 0, low, false, out));
  ASSERT_EQ(1u, out.size());
  double want = 0;
  for (int row = 85; row < 110; ++row) want += 80.0 / std::pow(row, 1.1);
  EXPECT_NEAR(want / 25, out[0].score, 1e-5);
}

TEST(SalientRegions, APanoramaRegionInTheMarginMovesBackOneWidth) {
  // An 832 x 416 panorama map with 96 wrapped columns: a blob at columns
  // 850..880 lies in the margin, one at 820..840 crosses the seam.
  cv::Mat map = Map(416, 928, {{{850, 200, 30, 30}, 1.f}, {{810, 100, 30, 30}, 1.f}});
  std::vector<bva::SalientRegion> out;
  ASSERT_EQ(0, bva::extractSalientRegions(cv::Mat(1024, 2048, CV_8UC3), 0, map, true, out));
  ASSERT_EQ(2u, out.size());
  const float s = 1024.f / 416.f;
  bool moved = false, across = false;
  for (const auto& r : out) {
    moved |= std::abs(r.box.x - static_cast<float>(18 * s)) < 1e-3;   // 850 - 832
    across |= std::abs(r.box.x - static_cast<float>(810 * s)) < 1e-3;  // stays, ends past the width
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(across);
}

TEST(SaliencyMap, IsForegroundMinusBackground) {
  const int sizes[4] = {1, 2, 3, 4};
  cv::Mat out(4, sizes, CV_32F);
  for (int i = 0; i < 24; ++i) out.ptr<float>()[i] = static_cast<float>(i * i);
  const cv::Mat map = bva::saliencyMapFromOutput(bva::MNNFeatureMap(out));
  ASSERT_EQ(cv::Size(4, 3), map.size());
  EXPECT_FLOAT_EQ(static_cast<float>(17 * 17 - 5 * 5), map.at<float>(1, 1));
}

TEST(SaliencyDetector, FindsARedBlobAndRefusesBadFrames) {
  ASSERT_TRUE(bva_test::WriteSaliencyNet(Path("net.onnx"), 64));
  bva::MNNFcnSaliencyDetector detector(Path("net.onnx"), {832, 416}, 0.f, 0);
  ASSERT_EQ(0, detector.open());
  cv::Mat frame(416, 832, CV_8UC3, cv::Scalar::all(128));
  cv::circle(frame, {300, 200}, 30, cv::Scalar(0, 0, 255), cv::FILLED);
  std::vector<bva::SalientRegion> out;
  ASSERT_EQ(0, detector.detect(frame, false, out));
  ASSERT_EQ(1u, out.size());
  EXPECT_NEAR(270, out[0].box.x, 2);
  EXPECT_NEAR(170, out[0].box.y, 2);
  EXPECT_NEAR(61, out[0].box.width, 2);
  // The red excess 255 - 0 less 64, over the disc's pixels.
  EXPECT_NEAR(191, out[0].score, 3);

  // Bad frames leave the output as it was.
  EXPECT_EQ(bva::kBadChannels, detector.detect(cv::Mat(416, 832, CV_8UC1, cv::Scalar(0)), false, out));
  EXPECT_EQ(bva::kEmptyImage, detector.detect(cv::Mat(), false, out));
  ASSERT_EQ(1u, out.size());
  // A grey frame has nothing salient.
  EXPECT_EQ(bva::kNoSalientRegion, detector.detect(cv::Mat(416, 832, CV_8UC4, cv::Scalar::all(128)), true, out));
  EXPECT_TRUE(out.empty());

  EXPECT_EQ(bva::kModelNotLoaded, bva::MNNFcnSaliencyDetector(Path("absent.onnx"), {832, 416}, 0.f, 0).open());
  // A net whose output has other than two channels does not fit.
  bva_test::DecodingNetOptions yolo;
  ASSERT_TRUE(bva_test::WriteDecodingNet(Path("yolo.onnx"), yolo));
  EXPECT_EQ(bva::kNetworkUnfit, bva::MNNFcnSaliencyDetector(Path("yolo.onnx"), {832, 416}, 0.f, 0).open());
}

}  // namespace
