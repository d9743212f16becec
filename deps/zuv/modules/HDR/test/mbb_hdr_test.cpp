#include "HDR/mbb_hdr/mbb_hdr.h"

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

namespace {

float weightOf(cv::Vec3b pixel, float centre) {
  const cv::Mat image(1, 1, CV_8UC3, cv::Scalar(pixel[0], pixel[1], pixel[2]));
  cv::Mat weights;
  zuv::exposureWeightMap(image, weights, centre);
  return weights.at<float>(0, 0);
}

TEST(ExposureWeights, SaturationPlusWellExposedness) {
  struct Case {
    cv::Vec3b pixel;
    float want;
  };
  const Case cases[] = {
      {{127, 127, 127}, 254.99f}, {{0, 0, 0}, 11.20f}, {{255, 255, 255}, 11.20f}, {{255, 0, 0}, 255.f + 180.2f}};
  for (const Case& c : cases) EXPECT_NEAR(weightOf(c.pixel, 127.5f), c.want, 0.05f) << cv::Mat(c.pixel).t();
}

TEST(ExposureWeights, FourBytePixelsWeighLikeThree) {
  // An odd pixel count: the four thread ranges are uneven.
  cv::Mat bgr(7, 13, CV_8UC3);
  cv::randu(bgr, 0, 256);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 17; });
  cv::Mat three, four(2, 2, CV_8U);  // a stale output of another type is replaced
  zuv::exposureWeightMap(bgr, three, 80.f);
  zuv::exposureWeightMapBgra(bgra, four, 80.f);
  ASSERT_EQ(four.type(), CV_32F);
  ASSERT_EQ(four.size(), bgr.size());
  EXPECT_EQ(cv::norm(three, four, cv::NORM_INF), 0.0);
}

TEST(TailBounds, SamplesFromEitherEnd) {
  // 249 x 399: step 1, a grid of 250 x 400 = 100000 samples.
  struct Case {
    const char* name;
    int below;         // samples -below .. -1 in the first row
    int above;         // samples 256 .. 255 + above in the last row
    bool low50;
    float low, high;
  };
  const Case cases[] = {
      {"inside 0..255", 0, 0, false, 0.f, 255.f},
      {"one sample below 0 lies short of index 100", 1, 0, false, 0.f, 255.f},
      {"sample 100 from the dark end", 200, 0, false, -100.f, 255.f},
      // (150 - 1) - 100000 * 0.001f is just below 49 in single precision.
      {"sample 48 of the bright list", 0, 150, false, 0.f, 304.f},
      {"below 50 counts as dark for the low-50 form", 0, 0, true, 0.f, 255.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat image(249, 399, CV_32F, cv::Scalar(128));
    for (int i = 0; i < c.below; ++i) image.at<float>(0, i) = float(-c.below + i);
    for (int i = 0; i < c.above; ++i) image.at<float>(248, i) = 256.f + i;
    float low = -1, high = -1;
    if (c.low50) {
      zuv::tailBoundsLow50(image, 0.001f, 0.001f, low, high);
    } else {
      zuv::tailBounds(image, 0.001f, 0.001f, low, high);
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
  // 101 values of 0..100 below 50 in a grey image: index 100 is the 101st dark sample.
  cv::Mat dim(249, 399, CV_32F, cv::Scalar(20));
  float low = -1, high = -1;
  zuv::tailBoundsLow50(dim, 0.001f, 0.001f, low, high);
  EXPECT_EQ(low, 20.f);
  EXPECT_EQ(high, 255.f);
  // A wide image is sampled every cols / 400 pixels: 1600 columns -> step 4.
  cv::Mat wide(100, 1600, CV_32F, cv::Scalar(100));
  wide.at<float>(0, 1) = 400.f;  // off the grid
  zuv::tailBounds(wide, 0.f, 0.f, low, high);
  EXPECT_EQ(high, 255.f);
  wide.at<float>(0, 4) = 400.f;  // on it
  zuv::tailBounds(wide, 0.f, 0.f, low, high);
  EXPECT_EQ(high, 400.f);
}

TEST(KneeStretch, MapsTheTailsOntoTheFullRange) {
  cv::Mat values = (cv::Mat_<float>(1, 7) << 10, 37, 64, 100, 192, 246, 300);
  zuv::kneeStretch(values, 64, 192, 10, 300);
  const std::vector<float> want = {0, 32, 64, 100, 192, 223.5f, 255};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(values.at<float>(i), want[i], 1e-4) << i;
  cv::Mat identity = (cv::Mat_<float>(1, 4) << 0, 30, 200, 255);
  const cv::Mat before = identity.clone();
  zuv::kneeStretch(identity, 64, 192, 0, 255);
  EXPECT_LE(cv::norm(identity, before, cv::NORM_INF), 1e-4);
}

TEST(SelfGuidedFilter, MatchesOpenCvsGuidedFilter) {
  cv::Mat image(90, 160, CV_8U);
  cv::randu(image, 0, 256);
  cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
  cv::rectangle(image, cv::Rect(40, 20, 50, 40), cv::Scalar(230), cv::FILLED);  // an edge to keep
  cv::Mat want;
  cv::ximgproc::guidedFilter(image, image, want, 5, 0.0002 * 255 * 255, -1);
  cv::Mat got = image.clone();
  zuv::selfGuidedFilter(got, 5, 0.0002);
  ASSERT_EQ(got.type(), CV_8U);
  const cv::Rect interior(6, 6, image.cols - 12, image.rows - 12);
  EXPECT_LE(cv::norm(got(interior), want(interior), cv::NORM_INF), 1.0);
  EXPECT_GT(cv::norm(got, image, cv::NORM_INF), 0.0);

  cv::Mat flat(30, 40, CV_8U, cv::Scalar(77));
  zuv::selfGuidedFilter(flat, 11, 0.0002);
  EXPECT_EQ(cv::countNonZero(flat != 77), 0);
}

}  // namespace

namespace {

constexpr float kScale = 1.2f, kOffset = 255.f - 255.f / 1.2f;

TEST(WeightRescale, BlendReproducesTheLuminanceUpToGreyTruncation) {
  cv::RNG rng(7);
  cv::Mat g[3], w[3];
  for (int k = 0; k < 3; ++k) {
    g[k].create(9, 11, CV_8U);  // 99 pixels: uneven thread ranges
    rng.fill(g[k], cv::RNG::UNIFORM, 0, 256);
    w[k].create(9, 11, CV_32F);
    rng.fill(w[k], cv::RNG::UNIFORM, 0.05, 1.0);
  }
  const cv::Mat sum = w[0] + w[1] + w[2];
  cv::Mat F = cv::Mat::zeros(9, 11, CV_32F);
  for (int k = 0; k < 3; ++k) {
    cv::divide(w[k], sum, w[k]);
    cv::Mat gf;
    g[k].convertTo(gf, CV_32F);
    F += gf.mul(w[k]);
  }
  const cv::Mat before[3] = {w[0].clone(), w[1].clone(), w[2].clone()};
  zuv::rescaleThreeExposureWeights(g[0], g[1], g[2], F, kScale, kOffset, w[0], w[1], w[2]);
  for (int p = 0; p < 99; ++p) {
    float blend = 0;
    for (int k = 0; k < 3; ++k) blend += float(int(g[k].at<uchar>(p) / kScale + kOffset)) * w[k].at<float>(p);
    EXPECT_NEAR(blend, F.at<float>(p) / kScale + kOffset, 1e-3) << p;
    // One common factor a pixel, near 1: only the truncation of the grey terms moves it.
    const float q = w[0].at<float>(p) / before[0].at<float>(p);
    EXPECT_NEAR(q, 1.f, 1.f / 42.5f) << p;
    for (int k = 1; k < 3; ++k) EXPECT_NEAR(w[k].at<float>(p) / before[k].at<float>(p), q, 1e-5) << p;
  }
}

TEST(ExposureBlend, IdenticalExposuresComeBackWithinOneLevel) {
  cv::Mat image(37, 53, CV_8UC3);
  cv::randu(image, 0, 256);
  cv::RNG rng(3);
  cv::Mat w[3];
  for (cv::Mat& m : w) {
    m.create(5, 7, CV_32F);
    rng.fill(m, cv::RNG::UNIFORM, 0.1, 1.0);
  }
  const cv::Mat sum = w[0] + w[1] + w[2];
  for (cv::Mat& m : w) cv::divide(m, sum, m);
  cv::Mat out;
  zuv::blendThreeExposures(image, image, image, w[0], w[1], w[2], kScale, kOffset, out);
  ASSERT_EQ(out.type(), CV_8UC3);
  ASSERT_EQ(out.size(), image.size());
  cv::Mat diff;
  cv::subtract(image, out, diff, cv::noArray(), CV_16S);
  double lo, hi;
  cv::minMaxLoc(diff.reshape(1), &lo, &hi);
  EXPECT_GE(lo, 0);  // truncation only ever loses
  EXPECT_LE(hi, 1);
}

TEST(ExposureBlend, SamplesWeightsBilinearlyWithoutCentring) {
  // Black A and white B over a 4-pixel row; weights of A 1, 0 and of B 0, 1 on
  // two weight columns: output x reads weight column x / 2.
  const cv::Mat black(1, 4, CV_8UC3, cv::Scalar::all(0)), white(1, 4, CV_8UC3, cv::Scalar::all(255));
  const cv::Mat wA = (cv::Mat_<float>(1, 2) << 1, 0), wB = (cv::Mat_<float>(1, 2) << 0, 1);
  const cv::Mat wC = cv::Mat::zeros(1, 2, CV_32F);
  cv::Mat out(3, 3, CV_8UC1);  // a stale output of another kind is replaced
  zuv::blendThreeExposures(black, white, black, wA, wB, wC, kScale, kOffset, out);
  ASSERT_EQ(out.size(), black.size());
  const int want[4] = {0, 127, 254, 254};  // 255 comes back as 254.99998, truncated
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.at<cv::Vec3b>(0, x)[1], want[x]) << x;

  // A 1 x 1 weight map weighs every pixel alike.
  cv::Mat grey(6, 9, CV_8UC3, cv::Scalar::all(100));
  const cv::Mat half(1, 1, CV_32F, cv::Scalar(0.5)), none(1, 1, CV_32F, cv::Scalar(0));
  zuv::blendThreeExposures(grey, cv::Mat(6, 9, CV_8UC3, cv::Scalar::all(200)), grey, half, half, none, kScale,
                           kOffset, out);
  double lo, hi;
  cv::minMaxLoc(out.reshape(1), &lo, &hi);
  EXPECT_GE(lo, 149);  // 150 up to the float rounding of the four bilinear terms
  EXPECT_LE(hi, 150);
}

TEST(ToneMapBaseDetail, StrongDetailIsCompressedAndFlatImagesStay) {
  // A single pixel 30 over (under) a flat 100: its detail becomes +-19.95
  // (the rest moves into the base), then takes the mid-tone gain of its base.
  struct Case {
    float spike, want;
  };
  for (const Case& c : {Case{130.f, 134.80f}, Case{70.f, 65.89f}}) {
    cv::Mat F(61, 61, CV_32F, cv::Scalar(100));
    F.at<float>(30, 30) = c.spike;
    zuv::toneMapBaseDetail(F);
    EXPECT_NEAR(F.at<float>(30, 30), c.want, 0.1) << c.spike;
    EXPECT_NEAR(F.at<float>(0, 0), 100.f, 0.1);
  }
  cv::Mat flat(40, 50, CV_32F, cv::Scalar(180));
  zuv::toneMapBaseDetail(flat);
  EXPECT_LE(cv::norm(flat, cv::Mat(40, 50, CV_32F, cv::Scalar(180)), cv::NORM_INF), 1e-3);
}

TEST(ToneMapBaseDetail, StretchesTailsIntoRange) {
  cv::Mat F(50, 400, CV_32F);
  for (int x = 0; x < 400; ++x) F.col(x).setTo(-100.f + x);  // -100 .. 299
  zuv::toneMapBaseDetail(F);
  double lo, hi;
  cv::minMaxLoc(F(cv::Rect(30, 0, 340, 50)), &lo, &hi);
  EXPECT_GE(lo, -1.0);
  EXPECT_LE(hi, 256.0);
}

TEST(ToneMapHistogram, EqualisesAClippedHistogram) {
  // 1.5 M elements, half 0 and half 100: the two full bins are clipped to 1200,
  // the 1498 empty ones raised to 833, so 0 maps just above 0.
  cv::Mat F(1000, 1500, CV_32F, cv::Scalar(0));
  F.rowRange(500, 1000).setTo(100);
  zuv::toneMapHistogram(F);
  EXPECT_NEAR(F.at<float>(0, 0), 1200.f * 255.f / (2400.f + 1498.f * 833.f), 1e-4);
  EXPECT_NEAR(F.at<float>(999, 0), 255.f, 1e-3);

  struct Case {
    const char* name;
    cv::Mat image;
  };
  cv::Mat few(10, 10, CV_32F);  // too few elements to keep any bin count
  cv::randu(few, -50, 300);
  const Case unchanged[] = {{"constant", cv::Mat(30, 40, CV_32F, cv::Scalar(70))}, {"100 elements", few}};
  for (const Case& c : unchanged) {
    cv::Mat copy = c.image.clone();
    zuv::toneMapHistogram(copy);
    EXPECT_EQ(cv::norm(copy, c.image, cv::NORM_INF), 0.0) << c.name;
  }
}

}  // namespace
