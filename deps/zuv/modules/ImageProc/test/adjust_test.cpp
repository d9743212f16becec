// The CPU adjustments against OpenCV compositions and independent models on
// generated pictures, their neutral copies, clamps, refusals and the small
// utilities.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ImageProc/ImageProc.h"
#include "ImageProc/ToneCurve.h"
#include "test_util.h"

namespace zi = zuv::imageProc;
using imageproc_test::ErrorText;
using imageproc_test::maxDiff;
using imageproc_test::picture;
using imageproc_test::same;

namespace {

// One adjustment with one pair of strengths: f(src, dst).
using Call = std::function<int(cv::InputArray, cv::OutputArray)>;

// errorText is the log prefix that a refusal's code follows. neutral passes zero strengths and
// must give a plain copy; active passes strengths that need a backend.
struct Named {
  const char* errorText;
  Call neutral, active;
};

// The order matters: the refusal test picks entries 2 to 5 as the adjustments limited to three
// bytes a pixel, and entry 5 as the one with its own container code. A new entry in between shifts
// both.
std::vector<Named> everyAdjustment() {
  return {
      {"BrightnessConstrast Error code : ", [](auto s, auto d) { return zi::brightnessConstrast(s, d, 0, 0); },
       [](auto s, auto d) { return zi::brightnessConstrast(s, d, 20, 30); }},
      {"Clarity Error code : ", [](auto s, auto d) { return zi::clarity(s, d, 0); },
       [](auto s, auto d) { return zi::clarity(s, d, 50); }},
      {"ColortTintAndTemperature Error code : ",
       [](auto s, auto d) { return zi::colortTintAndTemperature(s, d, 0, 0); },
       [](auto s, auto d) { return zi::colortTintAndTemperature(s, d, 40, -30); }},
      {"HighlightAndShadow Error code : ", [](auto s, auto d) { return zi::highlightAndShadow(s, d, 0, 0); },
       [](auto s, auto d) { return zi::highlightAndShadow(s, d, 60, 40); }},
      {"Saturation Error code : ", [](auto s, auto d) { return zi::saturation(s, d, 0); },
       [](auto s, auto d) { return zi::saturation(s, d, 50); }},
      {"unsharpMask Error code : ", [](auto s, auto d) { return zi::unsharpMask(s, d, 0); },
       [](auto s, auto d) { return zi::unsharpMask(s, d, 80); }},
  };
}

// Computes alpha x level + beta in OpenCV, rounded and saturated at the source's own depth, so it
// shares no table or loop with the code under test.
cv::Mat reference(const cv::Mat& src, double alpha, double beta) {
  cv::Mat out;
  src.convertTo(out, src.type(), alpha, beta);
  return out;
}

}  // namespace

TEST(ImageAdjust, NeutralStrengthsCopyAnyType) {
  const cv::Mat src = picture();
  cv::Mat src16;
  // A scale of 200 reaches at most 51000, which fits 16 bits without saturating and is far beyond
  // what an 8-bit path could hold.
  src.convertTo(src16, CV_16UC3, 200);
  for (const Named& a : everyAdjustment()) {
    for (const cv::Mat& s : {src, src16}) {
      // The destination starts with a wrong size and type, so a match also proves that the call
      // reallocated it.
      cv::Mat dst(3, 3, CV_8UC1, cv::Scalar(1));
      EXPECT_EQ(a.neutral(s, dst), 0) << a.errorText;
      EXPECT_TRUE(same(dst, s)) << a.errorText;
    }
  }
}

TEST(ImageAdjust, BrightnessContrastIsTheLinearMapAboutTheMiddle) {
  const cv::Mat src = picture();
  // The factor is 1 + 0.4 x contrast / 100 below zero and 1 / (1 - 0.4 x contrast / 100) above it:
  // 50 gives 1 / 0.8. The last two cases go beyond 100 on purpose, so -400 must act as -100 and
  // give 0.6.
  const struct {
    int brightness, contrast;
    double factor;
  } cases[] = {{0, 100, 1 / 0.6}, {0, -100, 0.6}, {30, 0, 1}, {-45, 50, 1 / 0.8}, {250, -400, 0.6}, {-300, 20, 1 / 0.92}};
  for (const auto& c : cases) {
    const double b = std::max(-100, std::min(100, c.brightness));
    cv::Mat dst;
    ASSERT_EQ(zi::brightnessConstrast(src, dst, c.brightness, c.contrast), 0);
    // (v - 127.5) x f + 127.5 + b is rewritten as v x f + 127.5 x (1 - f) + b to fit convertTo.
    // One level of difference is allowed for rounding.
    EXPECT_LE(maxDiff(dst, reference(src, c.factor, 127.5 * (1 - c.factor) + b)), 1) << c.brightness << " " << c.contrast;
    // 16-bit: pivot 511.5, brightness in raw levels.
    cv::Mat src16, dst16;
    src.convertTo(src16, CV_16UC3, 4);
    ASSERT_EQ(zi::brightnessConstrast(src16, dst16, c.brightness, c.contrast), 0);
    EXPECT_LE(maxDiff(dst16, reference(src16, c.factor, 511.5 * (1 - c.factor) + b)), 1);
  }
  // 127 and 128 stay where they are at brightness 0, whatever the contrast.
  cv::Mat mid(1, 2, CV_8UC3);
  mid.at<cv::Vec3b>(0, 0) = cv::Vec3b(127, 127, 127);
  mid.at<cv::Vec3b>(0, 1) = cv::Vec3b(128, 128, 128);
  // The two levels lie half a level from the pivot. Factors run from 0.6 to 1 / 0.6, so 127 maps
  // to between 126.67 and 127.2 and still rounds to 127.
  for (int contrast = -100; contrast <= 100; contrast += 10) {
    cv::Mat out;
    ASSERT_EQ(zi::brightnessConstrast(mid, out, 0, contrast), 0);
    EXPECT_TRUE(same(out, mid)) << contrast;
  }
}

TEST(ImageAdjust, ClarityIsTheBlurBlendWithinTheLocalRange) {
  const cv::Mat src = picture();
  const cv::Mat box = cv::Mat::ones(5, 5, CV_8U);
  cv::Mat blurred, lo, hi;
  // A window of 7 and a sigma of 4 are what clarity has to use when the caller gives only the
  // amount.
  cv::GaussianBlur(src, blurred, cv::Size(7, 7), 4.0, 4.0, cv::BORDER_REFLECT_101);
  cv::erode(src, lo, box);
  cv::dilate(src, hi, box);
  // Amounts are not clamped: 200 blends with x = 4, -100 with x = -0.5.
  for (const auto& [amount, x] : {std::pair{50, 1.75}, {200, 4.0}, {-100, -0.5}, {-30, 0.55}}) {
    cv::Mat blend, expected;
    // x is 1 + 1.5 x amount / 100, so 50 gives 1.75. Below 1 the blur has a positive weight and
    // the picture softens.
    cv::addWeighted(src, x, blurred, 1 - x, 0, blend);
    expected = cv::max(cv::min(blend, hi), lo);
    cv::Mat dst;
    ASSERT_EQ(zi::clarity(src, dst, amount), 0);
    EXPECT_LE(maxDiff(dst, expected), 1) << amount;
    // Unlike the comparison above, the upper bound has no tolerance: no sample may exceed its 5 x
    // 5 maximum even by one level.
    EXPECT_EQ(cv::countNonZero(cv::Mat(dst.reshape(1) > hi.reshape(1))), 0) << amount;
    // In place the bounds come from the blend itself: the plain blend.
    cv::Mat inPlace = src.clone();
    // With one matrix as source and destination, the blend overwrites the source before the
    // minimum and maximum are taken. Each pixel then lies within its own neighbourhood's range,
    // and the bounds change nothing.
    ASSERT_EQ(zi::clarity(inPlace, inPlace, amount), 0);
    EXPECT_LE(maxDiff(inPlace, blend), 1) << amount;
    // At the strongest blend the bounded and unbounded results must be clearly apart; otherwise
    // the in-place check above would prove little.
    if (amount == 200) {
      EXPECT_GT(maxDiff(inPlace, expected), 10) << "the bound must not apply in place";
    }
  }
  // 16-bit, one and four channels keep their bounds too.
  for (int type : {CV_16UC3, CV_8UC1, CV_8UC4}) {
    // Scaling by 256 takes 255 to 65280, still inside 16 bits.
    cv::Mat s;
    if (CV_MAT_CN(type) == 3)
      src.convertTo(s, type, 256);
    else
      cv::cvtColor(src, s, CV_MAT_CN(type) == 1 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGR2BGRA);
    cv::Mat d, h;
    ASSERT_EQ(zi::clarity(s, d, 200), 0);
    cv::dilate(s, h, box);
    EXPECT_EQ(d.type(), type);
    EXPECT_EQ(cv::countNonZero(cv::Mat(d.reshape(1) > h.reshape(1))), 0) << type;
  }
}

TEST(ImageAdjust, TintAndTemperatureFollowTheYiqAndSoftLightModel) {
  const cv::Mat src = picture();
  // Works in doubles on 0..1 channels: to YIQ, shift and clamp Q, back to RGB, then mix in the
  // warm colour. t is tint / 20, so tint 100 shifts Q by 5 x 0.05226 = 0.2613, half of the allowed
  // maximum.
  auto model = [](const cv::Vec3b& p, double t, double w) {
    const double R = p[2] / 255.0, G = p[1] / 255.0, B = p[0] / 255.0;
    const double Y = 0.299 * R + 0.587 * G + 0.114 * B, I = 0.596 * R - 0.274 * G - 0.322 * B;
    const double Q = std::min(0.5226, std::max(-0.5226, 0.212 * R - 0.523 * G + 0.311 * B + t * 0.05226));
    const double rgb[3] = {Y + 0.956 * I + 0.621 * Q, Y - 0.272 * I - 0.647 * Q, Y - 1.105 * I + 1.702 * Q};
    const double warm[3] = {0.93, 0.54, 0.0};
    cv::Vec3b out;
    for (int k = 0; k < 3; ++k) {
      const double c = rgb[k], f = warm[k];
      // For blue the warm value is 0, so a channel of 0.4 gives 0 and one of 0.8 gives 0.6: blue
      // cannot rise. A negative w moves the channel away from soft instead, which cools the
      // picture.
      const double soft = c < 0.5 ? 2 * c * f : 1 - 2 * (1 - c) * (1 - f);
      // The added 0.5 comes before a cast that itself rounds, so 99.6 becomes 100.1 and then 100.
      // The index 2 - k turns RGB order back into BGR.
      out[2 - k] = cv::saturate_cast<uint8_t>((c * (1 - w) + soft * w) * 255 + 0.5);
    }
    return out;
  };
  for (const auto& [tint, temperature] : {std::pair{100, 0}, {-60, 0}, {0, 100}, {0, -100}, {30, 70}, {500, -500}}) {
    cv::Mat dst;
    ASSERT_EQ(zi::colortTintAndTemperature(src, dst, tint, temperature), 0);
    // Both strengths are clamped to 100 first, so the pair 500, -500 expects t = 5 and w = -0.5.
    const double t = std::max(-100, std::min(100, tint)) / 20.0, w = std::max(-100, std::min(100, temperature)) / 200.0;
    cv::Mat expected(src.size(), CV_8UC3);
    for (int y = 0; y < src.rows; ++y)
      for (int x = 0; x < src.cols; ++x) expected.at<cv::Vec3b>(y, x) = model(src.at<cv::Vec3b>(y, x), t, w);
    EXPECT_LE(maxDiff(dst, expected), 1) << tint << " " << temperature;
  }
  // A warmer picture: red up, blue down on average.
  cv::Mat warm;
  zi::colortTintAndTemperature(src, warm, 0, 100);
  // The margin of 5 levels keeps rounding alone from passing as a warmer picture.
  EXPECT_GT(cv::mean(warm)[2], cv::mean(src)[2] + 5);
  EXPECT_LT(cv::mean(warm)[0], cv::mean(src)[0] - 5);
}

TEST(ImageAdjust, HighlightsAndShadowsMapLevelsThroughTheToneTable) {
  cv::Mat levels(1, 256, CV_8UC3);
  // Green runs backwards, so column 63 holds green 192; a backend that mixed up channels or
  // columns would fail the green check below.
  for (int i = 0; i < 256; ++i) levels.at<cv::Vec3b>(0, i) = cv::Vec3b(i, 255 - i, i);
  cv::Mat high, shadow, both;
  ASSERT_EQ(zi::highlightAndShadow(levels, high, 100, 0), 0);
  ASSERT_EQ(zi::highlightAndShadow(levels, shadow, 0, -100), 0);
  EXPECT_EQ(high.at<cv::Vec3b>(0, 192)[0], 224);   // 223.62 + 0.5
  EXPECT_EQ(high.at<cv::Vec3b>(0, 63)[1], 224);    // the same level in green
  EXPECT_EQ(shadow.at<cv::Vec3b>(0, 64)[0], 32);   // 31.87 + 0.5
  EXPECT_EQ(high.at<cv::Vec3b>(0, 0)[0], 0);
  EXPECT_EQ(high.at<cv::Vec3b>(0, 255)[0], 255);
  // Strengths beyond 100 act as 100.
  ASSERT_EQ(zi::highlightAndShadow(levels, both, 300, -300), 0);
  zi::ToneTable t;
  // Strengths reach the table as 0.64 x highlight and -0.64 x shadow, so 300 and -300, clamped to
  // 100 and -100, both become 64.
  zi::highlightShadowTable(0, 0, 64, 64, t);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(both.at<cv::Vec3b>(0, i)[0], std::lround(std::nearbyint(t[i] + 0.5f))) << i;
}

TEST(ImageAdjust, SaturationKeepsGreyAndTurnsGreyAtMinus100) {
  cv::Mat src = picture();
  // The patch has equal channels, so there is no colour for a positive strength to amplify.
  src(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar(90, 90, 90));
  cv::Mat grey;
  ASSERT_EQ(zi::saturation(src, grey, -100), 0);
  // This overwrites the result of the first call, so the pixel loop below judges the clamped run.
  ASSERT_EQ(zi::saturation(src, grey, -250), 0) << "clamped to -100";
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      const cv::Vec3b p = src.at<cv::Vec3b>(y, x), q = grey.at<cv::Vec3b>(y, x);
      // Full desaturation gives the midpoint of the largest and smallest channel, not a weighted
      // luma: 200 and 100 give 150 whatever the third channel is. Halves round to even, and the
      // tolerance of 1 covers them.
      const int l = std::lround(std::nearbyint((std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]})) / 2.0));
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(q[c], l, 1) << y << "," << x;
    }
  for (int amount : {40, 100}) {
    cv::Mat more;
    ASSERT_EQ(zi::saturation(src, more, amount), 0);
    // Grey must come back exactly, with no tolerance, or neutral areas would pick up a cast.
    EXPECT_TRUE(same(more(cv::Rect(0, 0, 16, 16)), src(cv::Rect(0, 0, 16, 16))));
    // Colour spread grows on average.
    auto spread = [](const cv::Mat& m) {
      // Spread is the mean of the per-pixel maximum minus the mean of the per-pixel minimum, so it
      // is 0 for a grey image.
      cv::Mat ch[3], mx, mn;
      cv::split(m, ch);
      mx = cv::max(cv::max(ch[0], ch[1]), ch[2]);
      mn = cv::min(cv::min(ch[0], ch[1]), ch[2]);
      return cv::mean(mx)[0] - cv::mean(mn)[0];
    };
    EXPECT_GT(spread(more), spread(src) + 5) << amount;
  }
}

// Rebuilds the result from whole-image OpenCV steps: sharpen, weight by brightness, then put the
// source back where the mask is closed.
TEST(ImageAdjust, UnsharpMaskIsTheMaskedOpenCvComposite) {
  cv::Mat src = picture();
  src(cv::Rect(100, 20, 40, 40)).setTo(cv::Scalar(40, 200, 120));  // a flat patch
  for (int amount : {100, 40, -50, 300}) {
    const double a = std::max(-100, std::min(100, amount)) / 100.0;
    cv::Mat blurred, grey, greyBlurred, diff, sharp;
    // The sigma is sqrt(12 x 5.541), about 8.15; a second sigma of 0 makes OpenCV reuse the first.
    cv::GaussianBlur(src, blurred, cv::Size(5, 5), std::sqrt(12 * std::log(255.0)), 0, cv::BORDER_REFLECT_101);
    cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(blurred, greyBlurred, cv::COLOR_BGR2GRAY);
    cv::absdiff(grey, greyBlurred, diff);
    // sharp is still 8-bit, so overshoot is clipped here, before the brightness weighting.
    cv::addWeighted(src, 1 + a, blurred, -a, 0, sharp);
    cv::Mat w, w3, sharpF, srcF, expected;
    // The weight is the share of the source: grey 51 gives 0.2, so 80 % of the sharpened value is
    // used, while white keeps its source value.
    grey.convertTo(w, CV_32F, 1 / 255.0);
    cv::merge(std::vector<cv::Mat>{w, w, w}, w3);
    sharp.convertTo(sharpF, CV_32FC3);
    src.convertTo(srcF, CV_32FC3);
    cv::Mat blend = sharpF.mul(cv::Scalar::all(1) - w3) + srcF.mul(w3);
    blend.convertTo(expected, CV_8UC3);
    // The mask compares grey levels, not channels, and a difference of exactly 10 still counts as
    // flat.
    src.copyTo(expected, diff <= 10);
    cv::Mat dst;
    ASSERT_EQ(zi::unsharpMask(src, dst, amount), 0);
    EXPECT_LE(maxDiff(dst, expected), 1) << amount;
    // The checked square starts 4 pixels inside the patch and the 5 x 5 blur reaches only 2, so
    // grey and blurred grey agree there and the source must return unchanged.
    EXPECT_TRUE(same(dst(cv::Rect(104, 24, 32, 32)), src(cv::Rect(104, 24, 32, 32)))) << "flat areas stay";
    // Enough pixels must pass the mask, or a call that only copied would satisfy the comparison.
    EXPECT_GT(cv::countNonZero(diff > 10), 100);
  }
}

TEST(ImageAdjust, RefusalsAreLoggedWithTheEntryPointsLine) {
  const cv::Mat src = picture(32);
  cv::Mat src16;
  src.convertTo(src16, CV_16UC3, 256);
  // Three bytes a pixel are all these read: other types keep the copy, -10.
  const auto all = everyAdjustment();
  for (int i : {2, 3, 4, 5}) {
    for (int type : {CV_16UC3, CV_8UC4, CV_8UC1}) {
      cv::Mat s;
      if (type == CV_16UC3)
        s = src16;
      else
        cv::cvtColor(src, s, type == CV_8UC4 ? cv::COLOR_BGR2BGRA : cv::COLOR_BGR2GRAY);
      ErrorText log;
      cv::Mat dst;
      // Though the call fails, the destination still receives the copy, because src is copied
      // before the type is refused.
      EXPECT_EQ(all[i].active(s, dst), -10) << all[i].errorText << type;
      EXPECT_TRUE(same(dst, s));
      EXPECT_TRUE(log.has(std::string(all[i].errorText) + "-10")) << log.text();
    }
  }
  // A container of no backend: -1 (-5 for unsharp), dst untouched.
  for (size_t i = 0; i < all.size(); ++i) {
    // A vector of matrices is a valid InputArray but of a kind no backend takes.
    std::vector<cv::Mat> list{src};
    cv::Mat dst(2, 2, CV_8UC1, cv::Scalar(9));
    ErrorText log;
    const int expected = i == 5 ? -5 : -1;
    EXPECT_EQ(all[i].active(list, dst), expected);
    // Zero strengths are refused too, so the container has to be checked before the shortcut that
    // merely copies.
    EXPECT_EQ(all[i].neutral(list, dst), expected);
    EXPECT_TRUE(log.has(std::string(all[i].errorText) + std::to_string(expected))) << log.text();
    EXPECT_EQ(dst.rows, 2);
    EXPECT_EQ(dst.at<uint8_t>(0, 0), 9);
    // A host source with an OpenCL destination is refused the same way.
    cv::UMat u;
    EXPECT_EQ(all[i].active(src, u), expected);
    EXPECT_TRUE(u.empty());
  }
}

TEST(ImageUtilities, GammaTableAndItsRefusal) {
  cv::Mat levels(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) levels.at<uint8_t>(i) = static_cast<uint8_t>(i);
  cv::Mat out;
  ASSERT_EQ(zi::gammaCorrection(levels, out, 2.2), 0);
  EXPECT_EQ(out.at<uint8_t>(0), 0);
  EXPECT_EQ(out.at<uint8_t>(255), 255);
  EXPECT_EQ(out.at<uint8_t>(128), 56);  // (128 / 255)^2.2 x 255 = 56.0
  EXPECT_EQ(out.at<uint8_t>(64), 12);   // 12.2
  // A gamma of 1 must return every level exactly, which exposes any rounding bias in the table.
  ASSERT_EQ(zi::gammaCorrection(levels, out, 1.0), 0);
  EXPECT_TRUE(same(out, levels));
  cv::Mat bgr = picture(16), bgrOut;
  ASSERT_EQ(zi::gammaCorrection(bgr, bgrOut, 0.5), 0);
  EXPECT_EQ(bgrOut.type(), CV_8UC3);
  cv::Mat wide(4, 4, CV_16UC1, cv::Scalar(1000)), kept(1, 1, CV_8UC1, cv::Scalar(3));
  ErrorText log;
  // Here a refused type leaves the destination as it was, unlike the adjustments, which keep their
  // copy of the source.
  EXPECT_EQ(zi::gammaCorrection(wide, kept, 2.2), -10);
  EXPECT_EQ(kept.at<uint8_t>(0), 3);
}

TEST(ImageUtilities, HistogramSharesAndPicture) {
  // 100 pixels: one of blue 10, the rest (0, 200, 50).
  cv::Mat src(10, 10, CV_8UC3, cv::Scalar(0, 200, 50));
  src.at<cv::Vec3b>(3, 4) = cv::Vec3b(10, 200, 50);
  std::vector<cv::Vec4f> hist;
  cv::Mat pic(5, 5, CV_8UC1);
  // The 5 x 5 grey picture passed in must be replaced by a 256 x 128 colour one, with one column
  // per level.
  ASSERT_EQ(zi::histogram(src, hist, pic), 0);
  ASSERT_EQ(hist.size(), 256u);
  // Shares are fractions of the 100 pixels, so the single odd pixel counts 0.01. Entries 0 to 2 of
  // each vector are blue, green and red; entry 3 counts the rounded midpoint of the largest and
  // smallest channel.
  EXPECT_FLOAT_EQ(hist[10][0], 0.01f);
  EXPECT_FLOAT_EQ(hist[0][0], 0.99f);
  EXPECT_FLOAT_EQ(hist[200][1], 1.f);
  EXPECT_FLOAT_EQ(hist[50][2], 1.f);
  EXPECT_FLOAT_EQ(hist[100][3], 0.99f);  // (200 + 0 + 1) >> 1
  EXPECT_FLOAT_EQ(hist[105][3], 0.01f);  // (200 + 10 + 1) >> 1
  ASSERT_EQ(pic.size(), cv::Size(256, 128));
  ASSERT_EQ(pic.type(), CV_8UC3);
  // Share 0.01 starts its bar at (1 - 0.5) x 128 = 64; above it grey.
  EXPECT_EQ(pic.at<cv::Vec3b>(64, 10), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(pic.at<cv::Vec3b>(127, 10), cv::Vec3b(255, 0, 0));
  EXPECT_EQ(pic.at<cv::Vec3b>(63, 10), cv::Vec3b(128, 128, 128));
  // Shares of 2 % and more fill the column; levels nobody has are grey.
  EXPECT_EQ(pic.at<cv::Vec3b>(0, 200), cv::Vec3b(0, 255, 0));
  EXPECT_EQ(pic.at<cv::Vec3b>(0, 7), cv::Vec3b(128, 128, 128));
  EXPECT_EQ(pic.at<cv::Vec3b>(127, 7), cv::Vec3b(128, 128, 128));
  ErrorText log;
  EXPECT_EQ(zi::histogram(cv::Mat(4, 4, CV_16UC3), hist, pic), -10);
}

TEST(ImageUtilities, DefringeTakesBlueExcessAndKeepsOrRefreshesTheDestination) {
  cv::Mat src(2, 2, CV_8UC3, cv::Scalar(200, 100, 150));
  src.at<cv::Vec3b>(1, 1) = cv::Vec3b(50, 80, 90);  // no blue excess
  cv::Mat kept(2, 2, CV_8UC3, cv::Scalar(1, 7, 1));
  // With a last argument of 1, a destination of matching size and type keeps its own green; the 7
  // makes that visible.
  ASSERT_EQ(zi::defringe(src, kept, 1), 0);
  // m = 100: blue 100, red 150 - min(33, 50) = 117; green keeps the 7.
  EXPECT_EQ(kept.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 7, 117));
  // Blue and red pass through unchanged here, yet green is still the destination's 7 and not the
  // source's 80.
  EXPECT_EQ(kept.at<cv::Vec3b>(1, 1), cv::Vec3b(50, 7, 90));
  cv::Mat fresh(2, 2, CV_8UC3, cv::Scalar(1, 7, 1));
  ASSERT_EQ(zi::defringe(src, fresh, 0), 0);
  // With 0 the green comes from the source, so the old 7 is gone.
  EXPECT_EQ(fresh.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 100, 117));
  cv::Mat other(5, 5, CV_8UC3, cv::Scalar(1, 7, 1));
  // A destination of another size has to be reallocated, so there is no green to keep and the
  // source's 100 appears despite the 1.
  ASSERT_EQ(zi::defringe(src, other, 1), 0);
  EXPECT_EQ(other.size(), src.size());
  EXPECT_EQ(other.at<cv::Vec3b>(0, 0), cv::Vec3b(100, 100, 117));
  ErrorText log;
  cv::Mat empty, out;
  // An empty source and an unsupported type are told apart by their codes, -1 and -10.
  EXPECT_EQ(zi::defringe(empty, out, 0), -1);
  EXPECT_EQ(zi::defringe(cv::Mat(2, 2, CV_16UC3), out, 0), -10);
}
