/*
 * Tests the correlation filter and its helpers on small grids where the right answer can be worked
 * out by hand, then on generated textures. The filter's order of use is init for the grid and
 * label, train with the first flag for a model, then detect. Patches are sized in cells of 4
 * pixels to match the grid given to init, and a target that has not moved peaks at the last row
 * and column.
 */
#include "staple/translation_filter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// A blurred-noise texture of `cells` x `cells` cells of 4 pixels.
cv::Mat texture(int cells, uint64_t seed) {
  cv::Mat patch(cells * 4, cells * 4, CV_8UC3);
  cv::RNG(seed).fill(patch, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(patch, patch, cv::Size(0, 0), 2.0);
  // Blurring flattens the noise, so the contrast is stretched back to the full 8-bit range.
  cv::normalize(patch, patch, 0, 255, cv::NORM_MINMAX);
  return patch;
}

// The image moved cyclically by (dx, dy) pixels.
cv::Mat roll(const cv::Mat& image, int dx, int dy) {
  // Pixels pushed out at one side come back at the other, as correlation through the Fourier
  // transform is cyclic too. Adding the size before the modulo keeps indices non-negative for
  // shifts down to minus one full size.
  cv::Mat out(image.size(), image.type());
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      out.at<cv::Vec3b>((y + dy + image.rows) % image.rows, (x + dx + image.cols) % image.cols) =
          image.at<cv::Vec3b>(y, x);
  return out;
}

cv::Point peak(const cv::Mat& response) {
  cv::Point at;
  cv::minMaxLoc(response, nullptr, nullptr, nullptr, &at);
  return at;
}

double maxDifference(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  EXPECT_EQ(a.size(), b.size());
  double worst = 0;
  // The infinity norm is the largest absolute difference of a single element. Stopping at the
  // shorter list keeps the loop in range when the size check above has failed.
  for (size_t c = 0; c < a.size() && c < b.size(); ++c) worst = std::max(worst, cv::norm(a[c], b[c], cv::NORM_INF));
  return worst;
}

TEST(TranslationFilter, LabelPeaksAtTheLastRowAndColumnAndWraps) {
  const cv::Mat label = bva::gaussianLabel({5, 3}, 1.0);
  ASSERT_EQ(label.type(), CV_32FC2);
  ASSERT_EQ(label.size(), cv::Size(5, 3));
  EXPECT_EQ(label.at<cv::Vec2f>(2, 4), cv::Vec2f(1.0f, 0.0f));
  // Columns 0 to 4 stand for offsets 1, 2, -2, -1, 0 and rows 0 to 2 for 1, -1, 0. With sigma 1
  // the value is exp(-(dx^2 + dy^2) / 2), here exp(-1).
  EXPECT_FLOAT_EQ(label.at<cv::Vec2f>(0, 0)[0], std::exp(-1.0f));  // offsets (+1, +1)
  EXPECT_FLOAT_EQ(label.at<cv::Vec2f>(2, 0)[0], std::exp(-0.5f));  // (+1, 0) wrapped to column 0
  EXPECT_FLOAT_EQ(label.at<cv::Vec2f>(1, 2)[0], std::exp(-2.5f));  // (-2, -1)
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(label.at<cv::Vec2f>(i, j)[1], 0.0f);
}

TEST(TranslationFilter, CosineWindowVanishesOnTheBorder) {
  bva::StapleTranslationFilter filter{bva::StapleParams()};
  filter.init({7, 5}, 1.0);
  const cv::Mat& w = filter.cosineWindow();
  ASSERT_EQ(w.size(), cv::Size(7, 5));
  ASSERT_EQ(w.type(), CV_32F);
  // A tolerance is used because the cosine at the far end is rounded and need not give an exact
  // zero.
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(w.at<float>(0, j), 0, 1e-7) << j;
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(w.at<float>(4, j), 0, 1e-7) << j;
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w.at<float>(i, 0), 0, 1e-7) << i;
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(w.at<float>(i, 6), 0, 1e-7) << i;
  EXPECT_FLOAT_EQ(w.at<float>(2, 3), 1.0f);
  EXPECT_FLOAT_EQ(w.at<float>(1, 3), 0.5f);  // hann over 5: 0, 0.5, 1, 0.5, 0
}

TEST(TranslationFilter, FeatureMapCarriesIntensityInChannelZero) {
  const cv::Mat patch(32, 40, CV_8UC3, cv::Scalar(255, 255, 255));
  // A column of 8 times a row of 10 gives the 8 x 10 window, rows first.
  const cv::Mat window = bva::hannWindow(8).t() * bva::hannWindow(10);
  cv::Mat map;
  bva::stapleFeatureMap(patch, {10, 8}, window, 4, map);
  ASSERT_EQ(map.type(), CV_32FC(28));
  ASSERT_EQ(map.size(), cv::Size(10, 8));
  // White maps to 255 / 255 - 0.5 = 0.5 before the window is applied. The 28 channels are
  // interleaved, so channel 0 of cell j is at 28 x j.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 10; ++j) EXPECT_NEAR(map.ptr<float>(i)[28 * j], 0.5f * window.at<float>(i, j), 1e-6);
}

TEST(TranslationFilter, DetectionFollowsACyclicShift) {
  const int cells = 37;
  const cv::Mat patch = texture(cells, 3);
  for (const bool perChannel : {false, true}) {
    bva::StapleParams params;
    params.per_channel_denominator = perChannel;
    bva::StapleTranslationFilter filter(params);
    // The patch is 37 x 4 = 148 pixels wide, so sigma is 148 x 0.0625 / 4 = 2.31 cells.
    filter.init({cells, cells}, std::sqrt(148.0 * 148.0) * 0.0625 / 4);
    filter.train(patch, true, false);
    cv::Mat response;
    filter.detect(response, patch);
    ASSERT_EQ(response.type(), CV_32F);
    ASSERT_EQ(response.size(), cv::Size(cells, cells));
    EXPECT_EQ(peak(response), cv::Point(cells - 1, cells - 1)) << perChannel;
    for (const cv::Point shift : {cv::Point(2, 1), cv::Point(-3, 2), cv::Point(0, -4)}) {
      // Shifts are whole cells, 4 pixels each, so the peak moves by the same number of cells. From
      // (36, 36), a shift of (2, 1) wraps to (1, 0) and (-3, 2) to (33, 1).
      filter.detect(response, roll(patch, 4 * shift.x, 4 * shift.y));
      EXPECT_EQ(peak(response), cv::Point((cells - 1 + shift.x) % cells, (cells - 1 + shift.y) % cells))
          << shift << " per channel " << perChannel;
    }
  }
}

TEST(TranslationFilter, DenominatorBranchesDiffer) {
  const cv::Mat patch = texture(20, 5);
  cv::Mat responses[2];
  for (const bool perChannel : {false, true}) {
    bva::StapleParams params;
    params.per_channel_denominator = perChannel;
    bva::StapleTranslationFilter filter(params);
    filter.init({20, 20}, 1.5);
    filter.train(patch, true, false);
    // The flag is the index: 0 holds the shared denominator's response and 1 the per-channel one.
    filter.detect(responses[perChannel], patch);
  }
  // The shared denominator spreads the energy of all channels: a much lower peak.
  double shared, own;
  cv::minMaxLoc(responses[0], nullptr, &shared);
  cv::minMaxLoc(responses[1], nullptr, &own);
  EXPECT_GT(own, 3 * shared);
}

TEST(TranslationFilter, BlendingEqualModelsOrFreezingKeepsTheModel) {
  const cv::Mat patch = texture(20, 7);
  bva::StapleTranslationFilter filter{bva::StapleParams()};
  filter.init({20, 20}, 1.5);
  filter.train(patch, true, false);
  // The accessors return references to the filter's own matrices, so the model is cloned to keep a
  // snapshot that later training cannot alter.
  const std::vector<cv::Mat> numerator = [&] {
    std::vector<cv::Mat> copy;
    for (const cv::Mat& m : filter.numerator()) copy.push_back(m.clone());
    return copy;
  }();
  std::vector<cv::Mat> denominator;
  for (const cv::Mat& m : filter.denominator()) denominator.push_back(m.clone());
  ASSERT_EQ(numerator.size(), 28u);

  filter.train(texture(20, 8), false, true);  // frozen: another patch changes nothing
  EXPECT_EQ(maxDifference(filter.numerator(), numerator), 0.0);
  EXPECT_EQ(maxDifference(filter.denominator(), denominator), 0.0);

  filter.train(patch, false, false);  // a blend of equal values
  double scale = 0;
  // Tolerances are taken relative to the largest denominator value. Blending a value with itself
  // is exact only up to float rounding, hence 1e-6 of that scale, while real learning must exceed
  // a hundred times as much.
  for (const cv::Mat& d : denominator) scale = std::max(scale, cv::norm(d, cv::NORM_INF));
  EXPECT_LE(maxDifference(filter.numerator(), numerator), 1e-6 * scale);
  EXPECT_LE(maxDifference(filter.denominator(), denominator), 1e-6 * scale);

  filter.train(texture(20, 8), false, false);  // another patch moves it
  EXPECT_GT(maxDifference(filter.denominator(), denominator), 1e-4 * scale);
}

TEST(TranslationFilter, NoModelOrAMismatchedPatchGivesAZeroResponse) {
  bva::StapleTranslationFilter filter{bva::StapleParams()};
  filter.init({20, 20}, 1.5);
  cv::Mat response;
  filter.detect(response, texture(20, 1));  // not trained yet
  EXPECT_EQ(cv::countNonZero(response), 0);
  filter.train(texture(20, 1), true, false);
  filter.detect(response, texture(12, 1));  // a patch of another grid
  // The response keeps the filter's own 20 x 20 grid, not the 12 x 12 of the patch.
  ASSERT_EQ(response.size(), cv::Size(20, 20));
  EXPECT_EQ(cv::countNonZero(response), 0);
  filter.train(texture(12, 1), false, false);  // ignored
  EXPECT_EQ(filter.numerator()[0].size(), cv::Size(20, 20));
}

}  // namespace
