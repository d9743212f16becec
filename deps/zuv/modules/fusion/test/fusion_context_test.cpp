/*
 * Checks the fusion of weighted images in FusionContext for methods 1 and 2. Method 1 is compared
 * with a direct evaluation of its box-blur sum in telescopingSum, and method 2 with OpenCV's
 * multi-band blender. Further tests cover the layer count, the equal treatment of channels,
 * trivial weights and the refusal of bad input. The images come from seeded generators, so a run
 * can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "fusion/FusionContext.h"
#include "generator/scene.h"
#include "test_util.h"

namespace {

using fusion_test::maxAbsDiff;

cv::Mat greyScene(int width, int height, uint64_t seed) {
  cv::Mat grey;
  cv::cvtColor(korv::MakeScene(width, height, seed), grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// A smooth positive weight map.
cv::Mat smoothWeights(int rows, int cols, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat w(rows, cols, CV_32F);
  rng.fill(w, cv::RNG::UNIFORM, 0.f, 1.f);
  cv::GaussianBlur(w, w, cv::Size(0, 0), 3);
  return w;
}

// sum over k < P of (B_k I - B_(k+1) I) * B_k W + B_P I * B_P W, with B_k
// the box blur of size 4^k + 1 (none for k = 0) on the 8-bit image.
cv::Mat telescopingSum(const cv::Mat& image, const cv::Mat& weight) {
  const int shorter = std::min(image.rows, image.cols);
  // Counts the box sizes 4^k + 1 that stay below twice the shorter side. For a side of 48 the
  // limit is 96, so 5, 17 and 65 fit, 257 does not, and there are 3 layers.
  int layers = 0;
  while (std::pow(4, layers + 1) + 1 < 2 * shorter) ++layers;
  auto blurred = [](const cv::Mat& m, int k) {
    if (k == 0) return m.clone();
    const int s = static_cast<int>(std::pow(4, k)) + 1;
    cv::Mat out;
    // An 8-bit image gives an 8-bit blur, so each level is rounded before the differences are
    // taken, while float weights are not rounded. The expected sum relies on this to agree within
    // 1e-3.
    cv::blur(m, out, cv::Size(s, s));
    return out;
  };
  cv::Mat sum = cv::Mat::zeros(image.size(), CV_64FC(image.channels()));
  auto addTerm = [&](const cv::Mat& band, const cv::Mat& w) {
    cv::Mat w64, wc;
    w.convertTo(w64, CV_64F);
    // Repeats the single weight plane once per channel, because mul needs operands of the same
    // type.
    std::vector<cv::Mat> copies(image.channels(), w64);
    cv::merge(copies, wc);
    sum += band.mul(wc);
  };
  for (int k = 0; k < layers; ++k) {
    cv::Mat fine, coarse;
    blurred(image, k).convertTo(fine, CV_64F);
    blurred(image, k + 1).convertTo(coarse, CV_64F);
    addTerm(fine - coarse, blurred(weight, k));
  }
  cv::Mat residual;
  blurred(image, layers).convertTo(residual, CV_64F);
  addTerm(residual, blurred(weight, layers));
  return sum;
}

TEST(FusionContext, LayerCounts) {
  struct Case {
    int rows, cols, layers;
  };
  // The cases sit around the strict comparison: a shorter side of 8 gives the limit 16, which 17
  // exceeds, so one layer; a side of 9 gives 18 and a second layer. Sides of 1 and 2 give none, as
  // 5 is not below 4.
  const Case cases[] = {{1000, 750, 5}, {3, 100, 1}, {8, 8, 1}, {9, 40, 2}, {2, 50, 0}, {40, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(zuv::FusionContext::layerCount(c.rows, c.cols), c.layers) << c.rows << " x " << c.cols;
  }
}

TEST(FusionContext, BoxLayersEqualTheTelescopingSum) {
  const cv::Mat a = greyScene(96, 48, 1);
  cv::Mat b;
  a.convertTo(b, CV_8U, 0.7, 30);
  const cv::Mat wa = smoothWeights(48, 96, 2), wb = smoothWeights(48, 96, 3);
  zuv::FusionContext fusion;
  cv::Mat fused;
  ASSERT_EQ(fusion.fuse({a, b}, {wa, wb}, fused), 0);
  ASSERT_EQ(fused.type(), CV_32FC1);
  // The two weight maps are independent and do not add up to 1. The plain sum is expected, so this
  // also shows that the result is not divided by the total weight.
  cv::Mat want = telescopingSum(a, wa) + telescopingSum(b, wb);
  EXPECT_LT(maxAbsDiff(fused, want), 1e-3);

  const cv::Mat colour = korv::MakeScene(96, 48, 4);
  // Reuses the same context and output with another image count and channel count, so state left
  // from the grey call would show up here.
  ASSERT_EQ(fusion.fuse({colour}, {wa}, fused), 0);
  ASSERT_EQ(fused.type(), CV_32FC3);
  EXPECT_LT(maxAbsDiff(fused, telescopingSum(colour, wa)), 1e-3);
}

TEST(FusionContext, AColourSetUsesEachPixelsOneWeightForAllChannels) {
  const cv::Mat a = korv::MakeScene(64, 32, 5), b = korv::MakeScene(64, 32, 6);
  const cv::Mat wa = smoothWeights(32, 64, 7);
  // Weights that add up to 1 at each pixel. The reference fuses every channel separately with the
  // same two maps.
  const cv::Mat wb = 1.0 - wa;
  for (int method : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    zuv::FusionContext fusion;
    fusion.m_method = method;
    cv::Mat fused;
    ASSERT_EQ(fusion.fuse({a, b}, {wa, wb}, fused), 0);
    std::vector<cv::Mat> ca, cb, channels;
    cv::split(a, ca);
    cv::split(b, cb);
    cv::split(fused, channels);
    for (int c = 0; c < 3; ++c) {
      cv::Mat single;
      ASSERT_EQ(fusion.fuse({ca[c], cb[c]}, {wa, wb}, single), 0);
      EXPECT_LT(maxAbsDiff(channels[c], single), 1e-3) << "channel " << c;
    }
  }
}

TEST(FusionContext, UnitAndZeroWeightsGiveBackTheFirstImage) {
  const cv::Mat a = korv::MakeScene(128, 64, 8), b = korv::MakeScene(128, 64, 9);
  const cv::Mat one(64, 128, CV_32F, cv::Scalar(1)), zero = cv::Mat::zeros(64, 128, CV_32F);
  struct Case {
    int method;
    double tolerance;  // method 2 rounds every 8-bit pyramid level
  };
  // With unit weights the differences of method 1 cancel in turn, (I - B_1) + (B_1 - B_2) + ... +
  // B_P = I, which allows a tight tolerance. A second image with zero weight must add nothing.
  for (const Case c : {Case{1, 1e-3}, Case{2, 4.0}}) {
    SCOPED_TRACE(testing::Message() << "method " << c.method);
    zuv::FusionContext fusion;
    fusion.m_method = c.method;
    cv::Mat fused;
    ASSERT_EQ(fusion.fuse({a}, {one}, fused), 0);
    ASSERT_EQ(fused.type(), CV_32FC3);
    EXPECT_LT(maxAbsDiff(fused, a), c.tolerance);
    ASSERT_EQ(fusion.fuse({a, b}, {one, zero}, fused), 0);
    EXPECT_LT(maxAbsDiff(fused, a), c.tolerance);
  }
}

// Two exposures of one scene with complementary step weights, against
// OpenCV's multi-band blender with the weights as masks.
TEST(FusionContext, PyramidMethodAgreesWithOpenCvMultiBandBlender) {
  const cv::Mat a = korv::MakeScene(256, 128, 10);
  cv::Mat b;
  // Scales and lifts the brightness, so 200 becomes 170. The two halves then differ visibly at
  // column 128, where the step weights change over.
  a.convertTo(b, CV_8UC3, 0.7, 30);
  cv::Mat wa = cv::Mat::zeros(128, 256, CV_32F);
  wa.colRange(0, 128).setTo(1);
  const cv::Mat wb = 1.0 - wa;

  zuv::FusionContext fusion;
  fusion.m_method = 2;
  cv::Mat fused;
  ASSERT_EQ(fusion.fuse({a, b}, {wa, wb}, fused), 0);
  ASSERT_EQ(fused.type(), CV_32FC3);

  cv::detail::MultiBandBlender blender(false, 8);
  blender.prepare(cv::Rect(0, 0, 256, 128));
  for (const auto& [image, weight] : {std::pair{a, wa}, std::pair{b, wb}}) {
    cv::Mat image16, mask;
    image.convertTo(image16, CV_16SC3);
    // The blender takes 8-bit masks, so weight 1 becomes 255 and weight 0 stays 0.
    weight.convertTo(mask, CV_8U, 255);
    blender.feed(image16, mask, cv::Point(0, 0));
  }
  cv::Mat blended, blendedMask;
  blender.blend(blended, blendedMask);
  cv::Mat fused8, blended8;
  fused.convertTo(fused8, CV_8UC3);
  blended.convertTo(blended8, CV_8UC3);
  // 30 dB on 8-bit data corresponds to a root mean square error of about 255 / 31.6 = 8 grey
  // levels, so the two results need to be close but not identical.
  EXPECT_GE(cv::PSNR(fused8, blended8), 30.0);
}

TEST(FusionContext, RefusesWhatItCannotFuseAndLeavesTheOutputAlone) {
  const cv::Mat a = greyScene(64, 32, 11);
  const cv::Mat w(32, 64, CV_32F, cv::Scalar(1));
  struct Case {
    const char* what;
    int method;
    std::vector<cv::Mat> images, weights;
  };
  // A shorter side of 2 has no layer, as LayerCounts shows, so there is nothing to fuse. The
  // weights of that case are cut to the same size, which leaves the side as the only reason for
  // the refusal.
  const cv::Mat thin = a.rowRange(0, 2).clone();
  const Case cases[] = {
      {"method 0", 0, {a}, {w}},
      {"method 3", 3, {a}, {w}},
      {"no weight for the second image", 1, {a, a}, {w}},
      {"shorter side 2", 1, {thin}, {w.rowRange(0, 2).clone()}},
      {"weights of another size", 1, {a}, {w.colRange(0, 32).clone()}},
      {"8-bit weights", 1, {a}, {cv::Mat(32, 64, CV_8U, cv::Scalar(1))}},
      {"float image", 2, {cv::Mat(32, 64, CV_32F, cv::Scalar(1))}, {w}},
      {"images of two sizes", 2, {a, a.colRange(0, 32).clone()}, {w, w}},
      {"no image", 1, {}, {}},
  };
  for (const Case& c : cases) {
    zuv::FusionContext fusion;
    fusion.m_method = c.method;
    cv::Mat out(4, 4, CV_8U, cv::Scalar(9));
    // Comparing the data pointer catches a reallocation and the count below catches overwritten
    // values; together they show that a refused call leaves the output as it was.
    const uchar* data = out.data;
    EXPECT_EQ(fusion.fuse(c.images, c.weights, out), -1) << c.what;
    EXPECT_EQ(out.data, data) << c.what;
    EXPECT_EQ(cv::countNonZero(out != 9), 0) << c.what;
  }
}

}  // namespace
