// The fast guided filter against OpenCV's guided filter, its reduced
// statistics, the 16-bit gamma domain and its refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "generator/raw_shot.h"
#include "isp/guided_filter/fast_guided_filter.h"

namespace {

using zuv::isp::GuidedFilter;

// The generator's developed scene (sky, sun, shadow band, edges), 256 x 128.
cv::Mat SceneBgr() {
  korv::RawShotOptions o;
  o.rig = false;
  o.height = 128;
  return korv::MakeRawShot(o).developed;
}

cv::Mat SceneGrey() {
  cv::Mat grey;
  cv::cvtColor(SceneBgr(), grey, cv::COLOR_BGR2GRAY);
  return grey;
}

// Drops a frame of margin samples, where the result depends on how the border is extended. The
// filter averages twice, so at ratio 1 the border reaches 2 x radius samples inwards.
cv::Mat Inner(const cv::Mat& m, int margin) {
  return m(cv::Rect(margin, margin, m.cols - 2 * margin, m.rows - 2 * margin));
}

// The error is averaged over samples, not pixels, hence the channel count. A floor of 30 dB means
// a mean squared error of at most 0.001 at peak 1, or about 65 at peak 255; identical images
// divide by zero and give infinity, which passes.
double Psnr(const cv::Mat& a, const cv::Mat& b, double peak) {
  const double mse = cv::norm(a, b, cv::NORM_L2SQR) / static_cast<double>(a.total() * a.channels());
  return 10.0 * std::log10(peak * peak / mse);
}

// Ratio 1 makes the reduced copies full-size, so the result can be held against the plain guided
// filter; the margin of 2r = 8 leaves out the border samples.
TEST(FastGuidedFilter, RatioOneMatchesOpenCvAwayFromBorders) {
  const int r = 4;
  const cv::Mat grey = SceneGrey();
  cv::Mat source;
  cv::GaussianBlur(grey, source, cv::Size(0, 0), 1.5);
  cv::add(source, cv::Scalar(40), source);  // a joint pair where b is well away from 0
  const double eps = 0.01;

  // 8-bit, joint and self-guided.
  for (bool self : {false, true}) {
    // Assigning guide to src copies the header and not the samples, so both have the same data
    // pointer and the self-guided path runs; the clone of source takes the joint path.
    cv::Mat guide = grey.clone(), src = self ? guide : source.clone(), ours, theirs;
    // OpenCV takes eps in squared sample units, so 0.01 becomes 650.25 here, while GuidedFilter
    // does that scaling itself.
    cv::ximgproc::guidedFilter(guide, src, theirs, r, eps * 255 * 255);
    // The output starts empty and is created by the call; maxValue 0 is accepted because the range
    // check applies to 16 bits alone.
    ASSERT_EQ(GuidedFilter(guide, src, ours, r, eps, 1, 0).code, 0);
    EXPECT_LE(cv::norm(Inner(ours, 2 * r), Inner(theirs, 2 * r), cv::NORM_INF), 1.0) << self;
  }
  // Float in [0, 1], eps as it is.
  cv::Mat gf, sf;
  grey.convertTo(gf, CV_32F, 1 / 255.0);
  source.convertTo(sf, CV_32F, 1 / 255.0);
  cv::Mat ours, theirs;
  cv::ximgproc::guidedFilter(gf, sf, theirs, r, eps);
  // Float samples are already on the normalised range, so both filters take the same eps.
  ASSERT_EQ(GuidedFilter(gf, sf, ours, r, eps, 1, 0).code, 0);
  EXPECT_LE(cv::norm(Inner(ours, 2 * r), Inner(theirs, 2 * r), cv::NORM_INF), 1e-3);

  // A three-channel guide filters each source channel with its own guide channel.
  const cv::Mat bgr = SceneBgr();
  cv::Mat bgrSource;
  cv::GaussianBlur(bgr, bgrSource, cv::Size(0, 0), 1.5);
  cv::Mat colour;
  ASSERT_EQ(GuidedFilter(bgr, bgrSource, colour, r, eps, 1, 0).code, 0);
  std::vector<cv::Mat> g, s, out;
  cv::split(bgr, g);
  cv::split(bgrSource, s);
  cv::split(colour, out);
  for (int c = 0; c < 3; ++c) {
    cv::Mat expected;
    // The reference runs on split channels because OpenCV's three-channel guide fits the channels
    // jointly, which is a different filter.
    cv::ximgproc::guidedFilter(g[c], s[c], expected, r, eps * 255 * 255);
    EXPECT_LE(cv::norm(Inner(out[c], 2 * r), Inner(expected, 2 * r), cv::NORM_INF), 1.0) << c;
  }
}

// Radius 8 gives a 17 x 17 box at ratio 1 and a 5 x 5 box at ratio 4, which spans about 20
// full-size samples, so the two agree closely but not exactly.
TEST(FastGuidedFilter, RatioFourApproximatesRatioOne) {
  cv::Mat map;
  SceneGrey().convertTo(map, CV_32F, 1 / 255.0);
  // Separate clones, because both calls write their result over their own input.
  cv::Mat full = map.clone(), fast = map.clone();
  // In place, self-guided, as night mode calls it.
  ASSERT_EQ(GuidedFilter(full, full, full, 8, 0.0005, 1, 65535).code, 0);
  ASSERT_EQ(GuidedFilter(fast, fast, fast, 8, 0.0005, 4, 65535).code, 0);
  EXPECT_GE(Psnr(full, fast, 1.0), 30.0);

  const cv::Mat bgr = SceneBgr();
  cv::Mat src;
  cv::GaussianBlur(bgr, src, cv::Size(0, 0), 2.0);
  cv::Mat full8, fast8;
  // The same comparison for a joint three-channel pair in 8 bits, whose inputs are left as they
  // are and can serve both calls.
  ASSERT_EQ(GuidedFilter(bgr, src, full8, 8, 0.001, 1, 255).code, 0);
  ASSERT_EQ(GuidedFilter(bgr, src, fast8, 8, 0.001, 4, 255).code, 0);
  EXPECT_GE(Psnr(full8, fast8, 255.0), 30.0);
}

// Pins the integer division in 2 x radius / scale + 1: 18 / 4 and 16 / 4 both give 4, while 14 / 4
// gives 3 and 20 / 4 gives 5.
TEST(FastGuidedFilter, BoxSizeIsTwiceTheRadiusOverTheRatioPlusOne) {
  cv::Mat map;
  SceneGrey().convertTo(map, CV_32F, 1 / 255.0);
  // The float map can be reused for all runs since only 16-bit inputs are re-encoded; out is new
  // in each run.
  auto run = [&](int radius) {
    cv::Mat out;
    EXPECT_EQ(GuidedFilter(map, map, out, radius, 0.001, 4, 0).code, 0);
    return out;
  };
  // At ratio 4, radius 8 and 9 both give a 5 x 5 box; 7 gives 4 x 4 and 10 gives 6 x 6.
  const cv::Mat r8 = run(8);
  // Equal box sizes lead to the same arithmetic throughout, so the difference must be exactly 0.
  EXPECT_EQ(cv::norm(r8, run(9), cv::NORM_INF), 0.0);
  EXPECT_GT(cv::norm(r8, run(7), cv::NORM_INF), 1e-3);
  EXPECT_GT(cv::norm(r8, run(10), cv::NORM_INF), 1e-3);
}

// A flat image has no variance, so a is about 0 and b carries the whole value; this checks that b
// is scaled back correctly at each depth.
TEST(FastGuidedFilter, ConstantImagesComeBackUnchanged) {
  for (int depth : {CV_8U, CV_16U, CV_32F}) {
    for (int channels : {1, 3}) {
      const double value = depth == CV_8U ? 77 : depth == CV_16U ? 3000 : 0.3;
      // Neither side is a multiple of 4, so the reduced size is truncated to 13 x 9 and the
      // enlargement still has to fill 53 x 37.
      cv::Mat image(37, 53, CV_MAKETYPE(depth, channels), cv::Scalar::all(value));
      cv::Mat out;
      ASSERT_EQ(GuidedFilter(image, image, out, 8, 0.01, 4, 4095).code, 0);
      // 16 bits: up to the gamma round trip at 12-bit levels.
      const double tolerance = depth == CV_32F ? 1e-5 : depth == CV_16U ? 2 : 0;
      // Built from value and not from image, because the 16-bit image has been gamma-encoded by
      // the call.
      cv::Mat expected(out.size(), out.type(), cv::Scalar::all(value));
      EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), tolerance) << depth << " " << channels;
    }
  }
}

// Covers samples above maxValue, the decoded output range and the encoded state in which the guide
// is left.
TEST(FastGuidedFilter, SixteenBitsWorkInTheGammaDomain) {
  const int maxValue = 4095;
  cv::Mat grey = SceneGrey(), guide, src;
  grey.convertTo(guide, CV_16U, maxValue / 255.0);
  guide.at<uint16_t>(10, 10) = 60000;  // above maxValue
  cv::GaussianBlur(guide, src, cv::Size(0, 0), 1.0);
  // The corner is wide enough that the sample checked at (15, 15) draws on saturated source alone:
  // two 5 x 5 boxes at ratio 2 reach about 8 samples, plus the interpolation.
  src(cv::Rect(0, 0, 40, 40)).setTo(9000);  // above maxValue
  // The call overwrites the guide, so the original levels have to be kept for the check at the
  // end.
  const cv::Mat guideBefore = guide.clone();
  cv::Mat out;
  ASSERT_EQ(GuidedFilter(guide, src, out, 4, 0.001, 2, maxValue).code, 0);
  double lo, hi;
  cv::minMaxLoc(out, &lo, &hi);
  EXPECT_LE(hi, maxValue);
  // Saturated source reads as maxValue: the flat saturated corner stays at the top.
  EXPECT_GE(out.at<uint16_t>(15, 15), maxValue - 2);
  // The guide is left gamma-encoded: v -> (min(v, max) / max)^(1/2.2) * 65535, rounded.
  for (const cv::Point at : {cv::Point(10, 10), cv::Point(100, 60), cv::Point(3, 120)}) {
    // The sample at (10, 10) was set to 60000 and must therefore encode like 4095, as 65535.
    const double v = std::min<double>(guideBefore.at<uint16_t>(at), maxValue);
    EXPECT_NEAR(guide.at<uint16_t>(at), std::pow(v / maxValue, 1 / 2.2) * 65535, 1.0) << at;
  }
}

TEST(FastGuidedFilter, NegativeOffsetsAreNotClippedInIntegerDepths) {
  // Source = 2 guide - 150 on a ramp: the fitted b is about -150 (8-bit scale).
  cv::Mat guide(64, 96, CV_8UC1);
  for (int y = 0; y < guide.rows; ++y)
    for (int x = 0; x < guide.cols; ++x) guide.at<uint8_t>(y, x) = static_cast<uint8_t>(100 + x);
  cv::Mat src;
  // The results run from 2 x 100 - 150 = 50 to 2 x 195 - 150 = 240, so nothing saturates and the
  // source stays a straight line of the guide.
  guide.convertTo(src, CV_8U, 2.0, -150.0);
  cv::Mat out;
  ASSERT_EQ(GuidedFilter(guide, src, out, 4, 1e-4, 2, 0).code, 0);
  // The margin of 8 skips the columns where the reflected border bends the ramp: two boxes of 5
  // reach 4 reduced samples, or 8 at ratio 2.
  EXPECT_LE(cv::norm(Inner(out, 8), Inner(src, 8), cv::NORM_INF), 2.0);

  // 16 bits: the same relation holds between the gamma-encoded images.
  cv::Mat g16(64, 96, CV_16UC1), s16(64, 96, CV_16UC1);
  for (int y = 0; y < g16.rows; ++y)
    for (int x = 0; x < g16.cols; ++x) {
      // e runs from 0.39 to 0.76, which keeps 2e - 150 / 255 between 0.19 and 0.95, so the power
      // below has a positive base.
      const double e = (100.0 + x) / 255.0;  // encoded guide, 0..1
      g16.at<uint16_t>(y, x) = static_cast<uint16_t>(std::lround(std::pow(e, 2.2) * 65535));
      s16.at<uint16_t>(y, x) = static_cast<uint16_t>(std::lround(std::pow(2 * e - 150 / 255.0, 2.2) * 65535));
    }
  // Cloned before the call, which leaves s16 gamma-encoded.
  const cv::Mat expected = s16.clone();
  cv::Mat out16;
  ASSERT_EQ(GuidedFilter(g16, s16, out16, 4, 1e-5, 2, 65535).code, 0);
  cv::Mat diff;
  cv::absdiff(Inner(out16, 8), Inner(expected, 8), diff);
  double worst;
  cv::minMaxLoc(diff, nullptr, &worst);
  // The tolerance is 1 % of full scale, about 655 levels, taken after decoding.
  EXPECT_LE(worst, 0.01 * 65535);
}

TEST(FastGuidedFilter, EightBitsIgnoreMaxValueAndDestinationIsMadeWhenWrong) {
  const cv::Mat grey = SceneGrey();
  cv::Mat src;
  cv::GaussianBlur(grey, src, cv::Size(0, 0), 1.0);
  cv::Mat a(grey.size(), CV_8UC1), b(3, 3, CV_32FC1);
  ASSERT_EQ(GuidedFilter(grey, src, a, 8, 0.01, 4, 255).code, 0);
  // Besides the new allocation, the 7 in place of 255 must make no difference to the samples,
  // which the comparison with a confirms.
  ASSERT_EQ(GuidedFilter(grey, src, b, 8, 0.01, 4, 7).code, 0);  // wrong size and type: made again
  ASSERT_EQ(b.type(), CV_8UC1);
  ASSERT_EQ(b.size(), grey.size());
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
  // dst may be src.
  ASSERT_EQ(GuidedFilter(grey, src, src, 8, 0.01, 4, 255).code, 0);
  // The in-place call comes last because it destroys the source that the earlier calls share.
  EXPECT_EQ(cv::norm(a, src, cv::NORM_INF), 0.0);
}

// Each case is built to trip one check while passing those before it, so changing the order of the
// checks can change the expected codes.
TEST(FastGuidedFilter, RefusalsLeaveEverythingUntouched) {
  cv::Mat g1(32, 32, CV_8UC1, cv::Scalar(9)), g3(32, 32, CV_8UC3, cv::Scalar::all(9));
  cv::Mat f1(32, 32, CV_32FC1, cv::Scalar(0.5)), d64(32, 32, CV_64FC1, cv::Scalar(1));
  cv::Mat small(31, 32, CV_8UC1, cv::Scalar(9)), two(32, 32, CV_8UC2, cv::Scalar::all(9));
  cv::Mat four(32, 32, CV_16UC4, cv::Scalar::all(9)), u16(32, 32, CV_16UC1, cv::Scalar(9));
  cv::Mat wide(32, 40, CV_8UC1, cv::Scalar(9));
  // 32 columns of a 40-column image: the size matches g1, but the rows are not adjacent in memory.
  cv::Mat view = wide.colRange(0, 32);
  cv::UMat umat(32, 32, CV_8UC1);
  struct Case {
    const char* name;
    // These are proxies that refer to the images above and do not own them, so the images must
    // outlive the table.
    cv::_InputOutputArray guide, src;
    int scale, maxValue, code;
  };
  const Case cases[] = {
      {"not a host image", umat, g1, 1, 255, -2},
      {"depths differ", g1, f1, 1, 255, -10},
      {"sizes differ", g1, small, 1, 255, -10},
      {"ratio 0", g1, g1, 0, 255, -10},
      {"smaller than the ratio", g1, g1, 33, 255, -10},
      {"guide not continuous", view, g1, 1, 255, -10},
      {"double samples", d64, d64, 1, 255, -3},
      {"16 bits without a maximum", u16, u16, 1, 0, -10},
      {"three-channel guide, one-channel source", g3, g1, 1, 255, -2},
      {"one-channel guide, three-channel source", g1, g3, 1, 255, -3},
      {"self-guided two channels", two, two, 1, 255, -3},
      {"self-guided four channels", four, four, 1, 4095, -3},
  };
  for (const Case& c : cases) {
    // A 5 x 5 destination fits none of the inputs, so a call that allocated before refusing would
    // show up as a changed size.
    cv::Mat dst(5, 5, CV_8UC1, cv::Scalar(3));
    EXPECT_EQ(GuidedFilter(c.guide, c.src, dst, 2, 0.01, c.scale, c.maxValue).code, c.code) << c.name;
    EXPECT_EQ(dst.size(), cv::Size(5, 5)) << c.name;
  }
  EXPECT_EQ(cv::countNonZero(u16 != 9), 0);  // not re-encoded
  // The view shares ownership of the samples, which therefore outlive the temporary image. It has
  // the right size and type, so continuity is the check that refuses it.
  cv::Mat dstView = cv::Mat(32, 40, CV_8UC1, cv::Scalar(3)).colRange(0, 32);
  EXPECT_EQ(GuidedFilter(g1, g1, dstView, 2, 0.01, 1, 255).code, -10);
  EXPECT_EQ(cv::countNonZero(dstView != 3), 0);
}

}  // namespace
