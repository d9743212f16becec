// Defect-pixel correction: single hot and cold samples in flat areas, what
// is kept (moderate samples, bright spots, the outer frame), the refused
// images and containers, defects planted in a generator mosaic, results
// that do not depend on how the bands run, and the one-pass white balance
// and correction against the two steps one after the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/cuda.hpp>

#include "generator/raw_shot.h"
#include "dng/dng/Dng.h"
#include "isp/Demosaic.h"
#include "isp/white_balance/white_balance.h"
#include "kor_test/captured_stderr.h"

namespace {

using ErrorText = kor_test::CapturedStderr;

zuv::Status Correct(cv::InputOutputArray image) { return zuv::isp::DefectPixelCorrection(image, 0.5f, 5, 0.4f); }

TEST(DefectPixels, SingleSamplesInAFlatAreaAreJudgedByRingAndNeighbours) {
  // Flat 1000: ring mean 1000, hot bound 1500, neighbour bound 5 x 1001.
  const struct {
    uint16_t planted, after;
  } cases[] = {{6000, 1000}, {4000, 4000}, {0, 1000}, {1000, 1000}, {1600, 1600}, {400, 400}};
  for (const auto& c : cases) {
    cv::Mat m(15, 16, CV_16UC1, cv::Scalar(1000));
    m.at<uint16_t>(7, 8) = c.planted;
    ASSERT_TRUE(Correct(m).ok());
    EXPECT_EQ(m.at<uint16_t>(7, 8), c.after) << c.planted;
    m.at<uint16_t>(7, 8) = 1000;
    EXPECT_EQ(cv::countNonZero(m != 1000), 0) << "another sample changed around " << c.planted;
  }
}

TEST(DefectPixels, BrightSpotsAndTheOuterFrameAreKept) {
  cv::Mat m(20, 20, CV_16UC1, cv::Scalar(1000));
  m(cv::Rect(8, 8, 3, 3)).setTo(6000);  // a spot, not a pixel
  for (const cv::Point p : {cv::Point(0, 0), cv::Point(7, 1), cv::Point(1, 12), cv::Point(18, 9), cv::Point(5, 19)})
    m.at<uint16_t>(p) = 6000;  // the two outermost rows and columns
  m.at<uint16_t>(0, 15) = 0;
  const cv::Mat before = m.clone();
  ASSERT_TRUE(Correct(m).ok());
  EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0);

  // Fewer than 5 rows or columns: nothing to examine.
  for (const cv::Size s : {cv::Size(4, 9), cv::Size(9, 4), cv::Size(2, 2)}) {
    cv::Mat small(s, CV_16UC1, cv::Scalar(1000));
    small.at<uint16_t>(s.height / 2, s.width / 2) = 6000;
    const cv::Mat kept = small.clone();
    ASSERT_TRUE(Correct(small).ok());
    EXPECT_EQ(cv::norm(small, kept, cv::NORM_INF), 0) << s;
  }
}

TEST(DefectPixels, RefusedImagesAndContainersStayUnchanged) {
  cv::Mat big(12, 12, CV_16UC1, cv::Scalar(1000));
  big.at<uint16_t>(5, 5) = 6000;
  const struct {
    cv::Mat image;
    const char* what;
  } cases[] = {
      {cv::Mat(9, 9, CV_8UC1, cv::Scalar(100)), "8-bit"},
      {cv::Mat(9, 9, CV_16UC3, cv::Scalar::all(1000)), "three channels"},
      {big(cv::Rect(1, 1, 9, 9)), "a view"},
  };
  for (const auto& c : cases) {
    ErrorText log;
    cv::Mat image = c.image;
    const cv::Mat before = image.clone();
    const zuv::Status s = Correct(image);
    EXPECT_EQ(s.code, -3) << c.what;
    EXPECT_NE(log.text().find("data type not supported"), std::string::npos) << c.what << log.text();
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0) << c.what;
  }
  {
    ErrorText log;
    cv::UMat u(9, 9, CV_8UC1, cv::Scalar(100));
    EXPECT_EQ(Correct(u).code, -3);
  }
  {
    ErrorText log;
    std::vector<uint16_t> samples(81, 1000);
    samples[40] = 6000;
    EXPECT_EQ(Correct(samples).code, -3) << "another container kind";
    EXPECT_NE(log.text().find("unsupported data type."), std::string::npos) << log.text();
    EXPECT_EQ(samples[40], 6000);
  }
}

TEST(DefectPixels, OpenclImagesAreCorrectedAndCudaReportsTheMissingDevice) {
  cv::Mat host(16, 16, CV_16UC1, cv::Scalar(1000));
  host.at<uint16_t>(6, 9) = 6000;
  cv::UMat u = host.getUMat(cv::ACCESS_READ).clone();
  ASSERT_TRUE(Correct(u).ok());
  EXPECT_EQ(cv::countNonZero(u.getMat(cv::ACCESS_READ) != 1000), 0);

  static uint16_t fake[64];
  for (auto& v : fake) v = 1000;
  fake[27] = 6000;
  cv::cuda::GpuMat g(8, 8, CV_16UC1, fake);
  ErrorText log;
  const zuv::Status s = Correct(g);
  EXPECT_EQ(s.code, -1);
  EXPECT_NE(log.text().find("cuda error: " + s.message), std::string::npos) << log.text();
  EXPECT_EQ(fake[27], 6000);
}

// The generator's noise-free mosaic with defects planted away from edges.
struct Planted {
  cv::Mat clean, mosaic;
  std::vector<cv::Point> sites;
};

Planted PlantDefects(int height, int step) {
  korv::RawShotOptions o;
  o.height = height;
  Planted p;
  p.clean = korv::MakeRawShot(o).mosaic;
  p.mosaic = p.clean.clone();
  int n = 0;
  for (int y = 5; y < p.mosaic.rows - 5; y += step)
    for (int x = 5 + (y % 7); x < p.mosaic.cols - 5; x += step, ++n) {
      p.mosaic.at<uint16_t>(y, x) = n % 2 ? 0 : 65535;
      p.sites.emplace_back(x, y);
    }
  return p;
}

TEST(DefectPixels, DefectsPlantedInAGeneratorMosaicAreReplaced) {
  Planted p = PlantDefects(64, 9);
  ASSERT_GT(p.sites.size(), 40u);
  ASSERT_TRUE(Correct(p.mosaic).ok());
  // Each planted sample now holds a value of its same-colour surroundings:
  // within the range of the eight clean sites two away.
  for (const cv::Point& s : p.sites) {
    const int v = p.mosaic.at<uint16_t>(s);
    int lo = 65535, hi = 0;
    for (int dy = -2; dy <= 2; dy += 2)
      for (int dx = -2; dx <= 2; dx += 2) {
        if (dx == 0 && dy == 0) continue;
        const int n = p.clean.at<uint16_t>(s.y + dy, s.x + dx);
        lo = std::min(lo, n), hi = std::max(hi, n);
      }
    EXPECT_GE(v, lo) << s;
    EXPECT_LE(v, hi) << s;
  }
}

TEST(DefectPixels, ResultsDoNotDependOnHowTheBandsRun) {
  // Defects every 3 rows put some at every band's edge, within reach of
  // the neighbour band.
  Planted p = PlantDefects(48, 3);
  cv::Mat first = p.mosaic.clone();
  ASSERT_TRUE(Correct(first).ok());
  for (int run = 0; run < 20; ++run) {
    cv::Mat again = p.mosaic.clone();
    ASSERT_TRUE(Correct(again).ok());
    ASSERT_EQ(cv::norm(again, first, cv::NORM_INF), 0) << "run " << run;
  }
}

// The one pass gives what the white balance and then the correction give,
// in place and into another matrix (the input then untouched), for every
// raw type, levels that clip below the black and above the white level,
// and widths that leave a tail to the eight-sample loops (columns 0 for all).
TEST(DefectPixels, OnePassBalanceAndCorrectionEqualsTheTwoSteps) {
  Planted p = PlantDefects(240, 5);
  ASSERT_GE(p.mosaic.cols, 117);
  const struct {
    int rawType, cols;
    float black, white, gains[3];
  } cases[] = {{zuv::RGGB, 0, 64, 16383, {0.45f, 1.f, 0.62f}},
               {zuv::GRBG, 117, 512, 9000, {2.1f, 1.f, 1.7f}},
               {zuv::BGGR, 61, 0, 65535, {0.3f, 0.9f, 0.5f}},
               {zuv::GBRG, 13, 2000, 4000, {1.3f, 1.f, 0.8f}}};
  for (const auto& c : cases) {
    zuv::DngParams params;
    params.rawType = c.rawType;
    params.blackLevel = c.black;
    params.whiteLevel = c.white;
    std::copy(c.gains, c.gains + 3, params.wbGains);
    const cv::Mat input = c.cols ? p.mosaic.colRange(0, c.cols).clone() : p.mosaic.clone();
    cv::Mat expected = input.clone();
    ASSERT_TRUE(zuv::isp::RawWhiteBalancingByParams(expected, expected, params).ok());
    ASSERT_TRUE(zuv::isp::DefectPixelCorrection(expected, 0.3f, 2, 0.4f).ok());

    cv::Mat inPlace = input.clone();
    ASSERT_TRUE(zuv::isp::BalanceAndCorrectDefects(inPlace, inPlace, params, 0.3f, 2, 0.4f).ok());
    EXPECT_EQ(cv::norm(inPlace, expected, cv::NORM_INF), 0) << c.rawType;
    cv::Mat other;
    ASSERT_TRUE(zuv::isp::BalanceAndCorrectDefects(input, other, params, 0.3f, 2, 0.4f).ok());
    EXPECT_EQ(cv::norm(other, expected, cv::NORM_INF), 0) << c.rawType;
    EXPECT_EQ(cv::norm(input, c.cols ? p.mosaic.colRange(0, c.cols) : p.mosaic, cv::NORM_INF), 0);
  }
  // A refused input writes nothing.
  cv::Mat floats(8, 8, CV_32FC1, cv::Scalar(1)), out;
  ErrorText log;
  EXPECT_EQ(zuv::isp::BalanceAndCorrectDefects(floats, out, zuv::DngParams{}, 0.3f, 2, 0.4f).code, -3);
  EXPECT_TRUE(out.empty());
  EXPECT_NE(log.text().find("data type not supported"), std::string::npos);
}

}  // namespace
