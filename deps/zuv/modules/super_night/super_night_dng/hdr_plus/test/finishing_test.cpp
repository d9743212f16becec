// The finishing steps of the raw photographs on small images whose results
// are known: table entries, exposure gains, the clipped histogram gain
// against a double-precision evaluation, the polyphase split, the luma
// blend and the sharpening's halo limits; and the steps whose filters read
// the rows around their band, in bands against the whole image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "super_night/super_night_dng/hdr_plus/finishing.h"
#include "super_night/super_night_dng/hdr_plus/private/chunks.h"

namespace {

TEST(GammaCurve, SCurveCrossesTheMiddleBetween891And892) {
  std::vector<float> curve;
  zuv::MakeGammaCurve(curve, 4095, true);
  ASSERT_EQ(curve.size(), 4096u);
  EXPECT_EQ(curve[0], 0.f);
  EXPECT_EQ(curve[4095], 1.f);
  EXPECT_NEAR(curve[891], 0.4999f, 1e-4f);
  EXPECT_LT(curve[891], 0.5f);
  EXPECT_GT(curve[892], 0.5f);
  EXPECT_NEAR(curve[892], 0.5003f, 1e-4f);
  EXPECT_TRUE(std::is_sorted(curve.begin(), curve.end()));

  zuv::MakeGammaCurve(curve, 4095, false);  // plain gamma 1/2.2
  EXPECT_NEAR(curve[2048], std::pow(2048.0 / 4095.0, 1 / 2.2), 1e-5);
  zuv::MakeGammaCurve(curve, 0, true);
  EXPECT_EQ(curve, std::vector<float>{0.f});
}

TEST(FloatLut, EveryRowOfEveryBandIsMapped) {
  std::vector<float> table(1000);
  for (size_t i = 0; i < table.size(); ++i) table[i] = float(i) * 0.5f;
  for (int rows : {1, 7, 10, 17}) {
    cv::Mat src(rows, 5, CV_16UC2);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 5; ++c) src.at<cv::Vec2w>(r, c) = cv::Vec2w(uint16_t(r * 10 + c), 60000);
    cv::Mat dst(rows, 5, CV_32FC2, cv::Scalar::all(-1));
    ASSERT_TRUE(zuv::ApplyFloatLut(src, dst, table).ok()) << rows;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 5; ++c) {
        ASSERT_EQ(dst.at<cv::Vec2f>(r, c)[0], float(r * 10 + c) * 0.5f) << rows << " rows, at " << r << "," << c;
        ASSERT_EQ(dst.at<cv::Vec2f>(r, c)[1], 999 * 0.5f) << "past the table: its last entry";
      }
  }
}

TEST(FloatLut, RefusesWhatItCannotMap) {
  const std::vector<float> table(10, 1.f);
  cv::Mat src(4, 4, CV_16UC3, cv::Scalar::all(1)), dst(4, 4, CV_32FC3, cv::Scalar::all(7));
  cv::UMat device(4, 4, CV_32FC3);
  cv::Mat wide(4, 8, CV_32FC3), single(4, 4, CV_32FC1), big(8, 8, CV_16UC3);
  struct Case {
    const char* what;
    zuv::Status status;
    int code;
  };
  const Case cases[] = {
      {"device matrix", zuv::ApplyFloatLut(src, device, table), -2},
      {"other size", zuv::ApplyFloatLut(src, wide, table), -10},
      {"other channel count", zuv::ApplyFloatLut(src, single, table), -10},
      {"not continuous", zuv::ApplyFloatLut(big(cv::Rect(0, 0, 4, 4)), dst, table), -10},
      {"empty table", zuv::ApplyFloatLut(src, dst, {}), -10},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.code, c.code) << c.what;
  EXPECT_EQ(cv::countNonZero(dst.reshape(1) != 7.f), 0) << "refusals leave the destination untouched";
}

TEST(ExposureList, GainsPerScaleInTheScalesOrder) {
  struct Case {
    float value;  // all three channels
    float scale;
    int expected;
  };
  // Below 1 the line v / x + 1.1 - 1.1 / x takes over the top; rint rounds
  // half to even (229.5 -> 230, 178.5 -> 178). From 1 on: v x 255 + 0.5.
  const Case cases[] = {{1.f, 0.5f, 230}, {1.f, 0.25f, 178}, {0.5f, 2.f, 255}, {0.2f, 1.f, 52},
                        {0.1f, 0.5f, 13}, {0.f, 0.25f, 0}};
  for (const Case& c : cases) {
    cv::Mat image(2, 3, CV_32FC3, cv::Scalar::all(c.value));
    std::vector<cv::Mat> list;
    zuv::MakeExposureList(image, {c.scale}, list);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].type(), CV_8UC3);
    EXPECT_EQ(int(list[0].at<cv::Vec3b>(1, 2)[1]), c.expected) << c.value << " at scale " << c.scale;
  }
  // One gain for the three channels: the largest decides it.
  cv::Mat pixel(1, 1, CV_32FC3, cv::Scalar(0.5, 1.0, 0.25));
  std::vector<cv::Mat> list;
  zuv::MakeExposureList(pixel, {1.f, 0.5f, 2.f, 0.25f, 4.f}, list);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1].at<cv::Vec3b>(0, 0), cv::Vec3b(115, 230, 57));  // 229.5 x (0.5, 1, 0.25), rint
  const int firstGreen[] = {255, 230, 255, 178, 255};
  const int firstBlue[] = {128, 115, 255, 89, 255};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list[i].at<cv::Vec3b>(0, 0)[1], firstGreen[i]) << "exposure " << i;
    EXPECT_EQ(list[i].at<cv::Vec3b>(0, 0)[0], firstBlue[i]) << "exposure " << i;
  }
}

// The clipped equalisation evaluated in double precision, pixel by pixel.
cv::Mat EqualizedInDouble(const cv::Mat& image) {
  const int n = int(image.total()) * 3;
  std::vector<double> bins(256, 0.0);
  for (int i = 0; i < n; ++i) bins[image.data[i]] += 1;
  const double limit = std::floor(std::floor(n / 256.0) * 0.9);
  double excess = 0;
  for (double& b : bins)
    if (b > limit) excess += b - limit, b = limit;
  const double share = std::floor(excess / 256.0);
  std::vector<double> cumulative(256);
  double sum = 0;
  for (int k = 0; k < 256; ++k) cumulative[k] = (sum += bins[k] + share);
  cv::Mat out = image.clone();
  for (int p = 0; p < int(image.total()); ++p) {
    uint8_t* q = out.data + p * 3;
    const int k = int(std::floor((q[0] + q[1] + q[2]) / 3.0 + 0.5));
    double v[3] = {0, 0, 0};
    if (k > 0) {
      const double gain = cumulative[k] / sum * 255.0 / k;
      for (int c = 0; c < 3; ++c) v[c] = q[c] * gain;
      const double top = std::max({v[0], v[1], v[2]});
      if (top > 255) for (double& x : v) x *= 255 / top;
    }
    for (int c = 0; c < 3; ++c) q[c] = uint8_t(std::floor(v[c] + 0.5));
  }
  return out;
}

TEST(HistogramGain, MatchesADoubleEvaluation) {
  // A dark picture with a bright corner: most bins are clipped.
  cv::Mat image(48, 64, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(image, cv::RNG::NORMAL, cv::Scalar(40, 50, 30), cv::Scalar(12, 15, 9));
  image(cv::Rect(48, 0, 16, 12)).setTo(cv::Scalar(200, 230, 250));
  image(cv::Rect(0, 40, 8, 8)).setTo(cv::Scalar(0, 0, 0));
  cv::Mat ours = image.clone();
  zuv::EqualizeHistogramGain(ours);
  const cv::Mat expected = EqualizedInDouble(image);
  EXPECT_LE(cv::norm(ours, expected, cv::NORM_INF), 1.0);
  EXPECT_GT(cv::mean(ours)[1], cv::mean(image)[1] + 20) << "a dark picture is lifted";
  EXPECT_EQ(ours.at<cv::Vec3b>(44, 4), cv::Vec3b(0, 0, 0)) << "black stays black";
}

TEST(Polyphase, SplitThenMergeIsTheIdentityAndLeavesTheRest) {
  cv::Mat plane(37, 41, CV_8UC1);
  cv::RNG(3).fill(plane, cv::RNG::UNIFORM, 0, 256);
  std::vector<cv::Mat> subs;
  zuv::SplitPolyphase(plane, 4, 3, subs);  // 4 columns, 3 rows apart
  ASSERT_EQ(subs.size(), 12u);
  EXPECT_EQ(subs[0].size(), cv::Size(10, 12));
  EXPECT_EQ(subs[2 * 4 + 1].at<uint8_t>(5, 7), plane.at<uint8_t>(2 + 5 * 3, 1 + 7 * 4));
  cv::Mat back(plane.size(), CV_8UC1, cv::Scalar(9));
  zuv::MergePolyphase(back, 4, 3, subs);
  EXPECT_EQ(cv::norm(back(cv::Rect(0, 0, 40, 36)), plane(cv::Rect(0, 0, 40, 36)), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::countNonZero(back.row(36) != 9), 0) << "the row past 3 x 12 belongs to no sub-image";
  EXPECT_EQ(cv::countNonZero(back.col(40) != 9), 0) << "the column past 4 x 10 belongs to no sub-image";
}

TEST(BlendLuma, FlatTakesNineTenthsOfTheStrongDetailTheWeak) {
  cv::Mat strong(64, 64, CV_8UC1, cv::Scalar(100)), weak(64, 64, CV_8UC1, cv::Scalar(200));
  zuv::BlendLuma(strong, weak);
  EXPECT_EQ(cv::countNonZero(strong != 110), 0) << "rint(200 x 0.1 + 100 x 0.9)";

  cv::Mat board(64, 64, CV_8UC1);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) board.at<uint8_t>(r, c) = ((r + c) & 1) ? 150 : 50;
  cv::Mat plain(64, 64, CV_8UC1, cv::Scalar(77));
  zuv::BlendLuma(board, plain);
  EXPECT_EQ(cv::countNonZero(board(cv::Rect(8, 8, 48, 48)) != 77), 0) << "detail takes the weak denoise";
}

TEST(Sharpen, FlatUnchangedEdgesHeldWithinOneLevelOfTheirNeighbourhood) {
  cv::Mat flat(40, 40, CV_8UC3, cv::Scalar(10, 128, 250));
  const cv::Mat before = flat.clone();
  zuv::Sharpen(flat, 1.6f);
  EXPECT_EQ(cv::norm(flat, before, cv::NORM_INF), 0.0);

  struct Case {
    int dark, bright;
  };
  for (const Case& c : {Case{50, 200}, Case{0, 255}}) {
    cv::Mat step(40, 40, CV_8UC3, cv::Scalar::all(c.dark));
    step(cv::Rect(20, 0, 20, 40)).setTo(cv::Scalar::all(c.bright));
    zuv::Sharpen(step, 2.f);
    double lo = 0, hi = 0;
    cv::minMaxLoc(step.reshape(1), &lo, &hi);
    EXPECT_EQ(lo, std::max(0, c.dark - 1)) << "undershoot stops one level under the 7 x 7 minimum";
    EXPECT_EQ(hi, std::min(255, c.bright + 1)) << "overshoot stops one level over the 7 x 7 maximum";
    EXPECT_EQ(step.at<cv::Vec3b>(20, 2), cv::Vec3b::all(uint8_t(c.dark))) << "far from the edge nothing moves";
  }
}

TEST(DenoiseYuv, ChromaPastTheMultipleOfFourIsLeftAlone) {
  // Mid-grey with chroma noise; 66 x 70 leaves rows 64, 65 and columns 68, 69
  // outside the 4 x 4 polyphase sub-images.
  cv::Mat yuv(66, 70, CV_8UC3);
  cv::RNG(11).fill(yuv, cv::RNG::NORMAL, cv::Scalar(128, 128, 128), cv::Scalar(2, 4, 4));
  cv::Mat image;
  cv::cvtColor(yuv, image, cv::COLOR_YUV2BGR);
  cv::Mat before;
  cv::cvtColor(image, before, cv::COLOR_BGR2YUV);
  zuv::DenoiseYuv(image, 5.f);
  cv::Mat after;
  cv::cvtColor(image, after, cv::COLOR_BGR2YUV);
  std::vector<cv::Mat> a, b;
  cv::split(after, a);
  cv::split(before, b);
  for (int c = 1; c < 3; ++c) {
    EXPECT_LE(cv::norm(a[c].rowRange(64, 66), b[c].rowRange(64, 66), cv::NORM_INF), 2.0) << "plane " << c;
    EXPECT_LE(cv::norm(a[c].colRange(68, 70), b[c].colRange(68, 70), cv::NORM_INF), 2.0) << "plane " << c;
    cv::Scalar meanBefore, devBefore, meanAfter, devAfter;
    cv::meanStdDev(b[c](cv::Rect(0, 0, 64, 64)), meanBefore, devBefore);
    cv::meanStdDev(a[c](cv::Rect(0, 0, 64, 64)), meanAfter, devAfter);
    EXPECT_LT(devAfter[0], 0.6 * devBefore[0]) << "plane " << c << ": the covered part is denoised";
  }
}

// A picture whose rows all differ, so that a band's filter that mirrors
// the rows at the band's edge instead of reading the neighbouring band's
// sees other values: a vertical ramp of `slope` levels a row (channels
// apart), two horizontal edges and Gaussian noise whose deviation grows
// from 0 in the first column to `noise` in the last (from no local detail
// to more than the sharpening's mask needs to blend in all of it).
cv::Mat RampWithEdges(int rows, int cols, double slope, double noise) {
  cv::Mat ramp(rows, cols, CV_32FC3);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      ramp.at<cv::Vec3f>(r, c) = cv::Vec3f(float(20 + slope * r + c), float(40 + slope * r), float(200 - slope * r));
  ramp.rowRange(rows / 3, rows / 3 + 2) += cv::Scalar::all(60);
  ramp.rowRange(2 * rows / 3, rows) -= cv::Scalar::all(30);
  if (noise > 0) {
    cv::Mat n(rows, cols, CV_32FC3);
    cv::RNG(5).fill(n, cv::RNG::NORMAL, 0, noise);
    for (int c = 0; c < cols; ++c) n.col(c) *= double(c) / (cols - 1);
    ramp += n;
  }
  cv::Mat out;
  ramp.convertTo(out, CV_8UC3);
  return out;
}

// The step run on a copy of `input` with its rows cut into `parts` bands
// (1: the whole image in one band).
cv::Mat InBands(int parts, const cv::Mat& input, const std::function<void(cv::Mat&)>& step) {
  zuv::hdr_plus_detail::SetChunkCountForTesting(parts);
  cv::Mat out = input.clone();
  step(out);
  zuv::hdr_plus_detail::SetChunkCountForTesting(0);
  return out;
}

// Every step whose filters read across the band boundaries (the luma
// blend's 3 x 3 detail, the sharpening's Gaussian, minimum, maximum and
// detail mask, and the denoise through its luma blend) gives, in bands of
// one row, a few rows or the module's own count, the whole image's result
// bit for bit.
TEST(FinishingBands, BandedStepsGiveTheWholeImageResult) {
  const int rows = 67, cols = 48;
  const cv::Mat picture = RampWithEdges(rows, cols, 3.0, 4.0);
  std::vector<cv::Mat> planes;
  cv::split(RampWithEdges(rows, cols, 1.0, 0.0), planes);
  const cv::Mat strongLuma = planes[0], weakLuma = planes[2];
  struct Case {
    const char* step;
    cv::Mat input;
    std::function<void(cv::Mat&)> run;
  };
  const Case cases[] = {
      {"BlendLuma", strongLuma, [&](cv::Mat& m) { zuv::BlendLuma(m, weakLuma); }},
      {"Sharpen", picture, [](cv::Mat& m) { zuv::Sharpen(m, 1.6f); }},
      {"DenoiseYuv", picture, [](cv::Mat& m) { zuv::DenoiseYuv(m, 5.f); }},
  };
  for (const Case& c : cases) {
    const cv::Mat whole = InBands(1, c.input, c.run);
    EXPECT_GT(cv::norm(whole, c.input, cv::NORM_L1), double(rows * cols)) << c.step << " changes the picture";
    for (int parts : {0, 4, 9, rows}) {
      const cv::Mat banded = InBands(parts, c.input, c.run);
      cv::Mat apart;
      cv::compare(banded.reshape(1), whole.reshape(1), apart, cv::CMP_NE);
      EXPECT_EQ(cv::countNonZero(apart), 0) << c.step << " in " << parts << " bands (0: the module's count)";
    }
  }
}

}  // namespace
