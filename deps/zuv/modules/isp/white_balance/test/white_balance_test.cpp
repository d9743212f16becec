// White balance and its inverse: pinned samples for every layout, the
// generator's balanced camera values, views of larger images, the OpenCL
// and CUDA containers, refusals that leave the output alone, and the
// grey-world and level-stretch helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/cuda.hpp>

#include "generator/raw_shot.h"
#include "isp/common/common.h"
#include "isp/white_balance/white_balance.h"
#include "kor_test/captured_stderr.h"

namespace {

using ErrorText = kor_test::CapturedStderr;

// Balancing divides by the neutral, so red is doubled, green kept and blue multiplied by 4. The
// three differ so that a site given the wrong colour shows in its value.
const float kNeutral[3] = {0.5f, 1.f, 0.25f};

// The colour (0 red, 1 green, 2 blue) of (row, col) by raw type code, from
// the layouts' names: GRBG, RGGB, BGGR, GBRG.
int Colour(int rawType, int row, int col) {
  // The position in this list is the raw type code, so the type 1 used in many tests below is
  // RGGB.
  static const char* names[4] = {"GRBG", "RGGB", "BGGR", "GBRG"};
  // The letters go row by row through the 2 x 2 cell: site (1, 0) has index 2, which is G in RGGB.
  const char c = names[rawType][(row & 1) * 2 + (col & 1)];
  return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

// Forward, 300 on a red site gives (300 - 64) / 0.5 + 0.5 = 472.5, truncated to 472. For 1000 on a
// blue site the quotient is 3744, limited to white - black = 959.
TEST(RawWhiteBalance, EverySiteTakesTheNeutralOfItsColour) {
  // Black 64, white 1023: 300 -> red 472, green 236, blue 944; 1000 clips
  // blue at 959; below black gives 0, and 0 comes back as black.
  const struct {
    uint16_t in;
    uint16_t out[3];
  } samples[] = {{300, {472, 236, 944}}, {1000, {959, 936, 959}}, {50, {0, 0, 0}}, {64, {0, 0, 0}}};
  for (int type = 0; type < 4; ++type) {
    for (const auto& s : samples) {
      // The 7 is not among the expected values, so a site that is not written fails the check. The
      // odd row count ends the image in the middle of a cell.
      cv::Mat m(5, 6, CV_16UC1, cv::Scalar(s.in)), out(5, 6, CV_16UC1, cv::Scalar(7));
      ASSERT_TRUE(zuv::isp::RawWhiteBalancing(m, out, type, 64, 1023, kNeutral).ok());
      for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
          ASSERT_EQ(out.at<uint16_t>(y, x), s.out[Colour(type, y, x)]) << type << " " << s.in << " " << y << "," << x;
    }
  }
  // The inverse: 0 -> black; 472 red -> 300; 236 green -> 300.
  cv::Mat balanced = (cv::Mat_<uint16_t>(2, 2) << 472, 236, 0, 118);
  // The inverse multiplies and adds black again: 472 x 0.5 + 0.5 + 64 = 300.5, truncated to 300.
  cv::Mat back(2, 2, CV_16UC1);
  ASSERT_TRUE(zuv::isp::InvRawWhiteBalancing(balanced, back, 1, 64, 1023, kNeutral).ok());
  EXPECT_EQ(back.at<uint16_t>(0, 0), 300);
  EXPECT_EQ(back.at<uint16_t>(0, 1), 300);
  EXPECT_EQ(back.at<uint16_t>(1, 0), 64);
  EXPECT_EQ(back.at<uint16_t>(1, 1), 94);  // blue 118 x 0.25 + 0.5 + 64
}

// Checks against values the generator knows independently, then runs the inverse to recover the
// mosaic.
TEST(RawWhiteBalance, GivesTheGeneratorsBalancedCameraValuesForEveryLayout) {
  using korv::RawPattern;
  for (RawPattern p : {RawPattern::kGRBG, RawPattern::kRGGB, RawPattern::kBGGR, RawPattern::kGBRG}) {
    korv::RawShotOptions o;
    o.height = 64;
    o.pattern = p;
    const korv::RawShot shot = korv::MakeRawShot(o);
    ASSERT_EQ(shot.mosaic.type(), CV_16UC1);
    zuv::DngParams params;
    params.rawType = shot.raw_type;
    params.blackLevel = static_cast<float>(shot.black);
    params.whiteLevel = static_cast<float>(shot.white);
    for (int i = 0; i < 3; ++i) params.wbGains[i] = static_cast<float>(shot.camera_model_matrix.neutral[i]);
    // Balanced on a copy, since shot.mosaic is needed unchanged for the round trip below.
    cv::Mat balanced = shot.mosaic.clone();
    ASSERT_TRUE(zuv::isp::RawWhiteBalancingByParams(balanced, balanced, params).ok());  // in place
    int worst = 0;
    for (int y = 0; y < balanced.rows; ++y)
      for (int x = 0; x < balanced.cols; ++x) {
        // The camera image is stored blue, green, red while Colour counts from red, so red (0) is
        // read from channel 2.
        const int truth = shot.camera.at<cv::Vec3w>(y, x)[2 - Colour(shot.raw_type, y, x)];
        worst = std::max(worst, std::abs(truth - balanced.at<uint16_t>(y, x)));
      }
    EXPECT_LE(worst, 1) << korv::RawPatternName(p);

    // Neutrals of at most 1: the way back returns every sample within one,
    // except those limited at white - black on the way there.
    cv::Mat back(balanced.size(), CV_16UC1);
    ASSERT_TRUE(zuv::isp::InvRawWhiteBalancingByParams(balanced, back, params).ok());
    // A sample at the limit white - black may stand for many originals and cannot be recovered, so
    // those are masked out.
    const cv::Mat kept = balanced < shot.white - shot.black;
    // These two guards keep the round trip meaningful: more than half of the samples must take
    // part, and at least one must have been limited.
    ASSERT_GT(cv::countNonZero(kept), kept.total() / 2);
    ASSERT_LT(cv::countNonZero(kept), kept.total()) << "the shot has no clipped sample";
    cv::Mat diff;
    cv::absdiff(back, shot.mosaic, diff);
    double most = 0;
    // The mask confines the maximum to the recoverable samples. With neutrals of at most 1, the
    // multiplication on the way back does not enlarge the rounding error of the way there.
    cv::minMaxLoc(diff, nullptr, &most, nullptr, nullptr, kept);
    EXPECT_LE(most, 1) << korv::RawPatternName(p);
  }
}

// Covers rows that are longer in memory than the view is wide: the step has to be honoured, and
// the samples beside the view must survive.
TEST(RawWhiteBalance, ViewsReadAndWriteOnlyTheirOwnRows) {
  cv::Mat big(20, 16, CV_16UC1);
  cv::randu(big, 0, 1024);
  const cv::Mat before = big.clone();
  // The offset is odd in both directions, yet the layout is counted from the first sample of the
  // view: the reference is a compact copy balanced with the same raw type.
  const cv::Rect roi(3, 5, 9, 11);
  cv::Mat view = big(roi);
  cv::Mat expected(roi.size(), CV_16UC1);
  ASSERT_TRUE(zuv::isp::RawWhiteBalancing(view.clone(), expected, 1, 64, 1023, kNeutral).ok());
  // In place on the view, then from the view into a view of another image.
  ASSERT_TRUE(zuv::isp::RawWhiteBalancing(view, view, 1, 64, 1023, kNeutral).ok());
  EXPECT_EQ(cv::norm(view, expected, cv::NORM_INF), 0);
  // The expected whole image is the original with the balanced block pasted in, so one comparison
  // covers both the view and its surroundings.
  cv::Mat untouched = before.clone();
  expected.copyTo(untouched(roi));
  EXPECT_EQ(cv::norm(big, untouched, cv::NORM_INF), 0) << "samples outside the view changed";

  cv::Mat target(30, 30, CV_16UC1, cv::Scalar(5));
  cv::Mat targetView = target(cv::Rect(10, 2, 9, 11));
  ASSERT_TRUE(zuv::isp::InvRawWhiteBalancing(before(roi), targetView, 1, 64, 1023, kNeutral).ok());
  cv::Mat inverse(roi.size(), CV_16UC1);
  ASSERT_TRUE(zuv::isp::InvRawWhiteBalancing(before(roi).clone(), inverse, 1, 64, 1023, kNeutral).ok());
  EXPECT_EQ(cv::norm(targetView, inverse, cv::NORM_INF), 0);
  // Counting works because the inverse returns at least black, 64, so no written sample can be 5;
  // the 9 x 11 view must account for all 99 changes.
  EXPECT_EQ(cv::countNonZero(target != 5), roi.area()) << "only the output view is written";
}

// Splitting few rows into bands can leave some bands empty or uneven; no row may be skipped
// because of that.
TEST(RawWhiteBalance, FewerRowsThanBandsAreAllBalanced) {
  for (int rows : {1, 3, 7, 9}) {
    cv::Mat m(rows, 4, CV_16UC1, cv::Scalar(300));
    ASSERT_TRUE(zuv::isp::RawWhiteBalancing(m, m, 1, 64, 1023, kNeutral).ok());
    // 300 becomes 472, 236 or 944 depending on the site, so a remaining 300 is a sample that was
    // missed.
    EXPECT_EQ(cv::countNonZero(m == 300), 0) << rows << " rows";
    // The last row is where a wrong split would show. With an odd row count it has an even index
    // and starts with red, hence 472.
    EXPECT_EQ(m.at<uint16_t>(rows - 1, 0), rows % 2 ? 472 : 236);
  }
}

// The host result serves as the reference, so the two implementations must agree bit for bit in
// both directions.
TEST(RawWhiteBalance, OpenclImagesGiveTheHostResult) {
  cv::Mat host(33, 18, CV_16UC1);
  // The range passes white 1023 on purpose, so that limited samples are compared too.
  cv::randu(host, 0, 1100);
  cv::Mat expected(host.size(), CV_16UC1);
  ASSERT_TRUE(zuv::isp::RawWhiteBalancing(host, expected, 2, 64, 1023, kNeutral).ok());
  // The clone detaches the image from the host memory it was mapped from. An empty output is
  // allowed here and created by the call, whereas an empty cv::Mat output is refused.
  cv::UMat in = host.getUMat(cv::ACCESS_READ).clone(), out;  // the output starts empty
  ASSERT_TRUE(zuv::isp::RawWhiteBalancing(in, out, 2, 64, 1023, kNeutral).ok());
  ASSERT_EQ(out.size(), host.size());
  ASSERT_EQ(out.type(), CV_16UC1);
  EXPECT_EQ(cv::norm(out.getMat(cv::ACCESS_READ), expected, cv::NORM_INF), 0);
  // In place, and back.
  ASSERT_TRUE(zuv::isp::InvRawWhiteBalancing(out, out, 2, 64, 1023, kNeutral).ok());
  cv::Mat back(host.size(), CV_16UC1);
  // The host inverse starts from expected, which has just been shown equal to the input of the
  // in-place call.
  ASSERT_TRUE(zuv::isp::InvRawWhiteBalancing(expected, back, 2, 64, 1023, kNeutral).ok());
  EXPECT_EQ(cv::norm(out.getMat(cv::ACCESS_READ), back, cv::NORM_INF), 0);
}

// Runs the refusals in both directions for host images, then for an OpenCL pair and for containers
// that are not images.
TEST(RawWhiteBalance, RefusalsLeaveTheOutputAsItWas) {
  const cv::Mat mosaic(8, 8, CV_16UC1, cv::Scalar(300));
  const struct {
    cv::Mat in, out;
    int code;
    const char* line;
  } cases[] = {
      {cv::Mat(8, 8, CV_8UC1, cv::Scalar(3)), cv::Mat(8, 8, CV_16UC1, cv::Scalar(9)), -10,
       "input output data type not matched. "},
      {mosaic, cv::Mat(8, 8, CV_16UC3, cv::Scalar::all(9)), -10, "input output data type not matched. "},
      {mosaic, cv::Mat(8, 6, CV_16UC1, cv::Scalar(9)), -11, "output not initilized. "},
      {mosaic, cv::Mat(), -10, "input output data type not matched. "},
  };
  // An empty cv::Mat has type 0, which is CV_8UC1, so the last case fails on the type with -10
  // before its size could give -11.
  for (const auto& c : cases) {
    for (bool inverse : {false, true}) {
      // Created anew in each pass so that the text searched below comes from this call alone.
      ErrorText log;
      // Copying a cv::Mat header shares its samples; without the clone, a stray write would alter
      // c.out as well and the comparison would miss it.
      cv::Mat out = c.out.clone();
      const zuv::Status s = inverse ? zuv::isp::InvRawWhiteBalancing(c.in, out, 1, 64, 1023, kNeutral)
                                    : zuv::isp::RawWhiteBalancing(c.in, out, 1, 64, 1023, kNeutral);
      EXPECT_EQ(s.code, c.code) << c.line;
      EXPECT_EQ(s.category, "zuv");
      EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
      EXPECT_EQ(out.size(), c.out.size());
      // The empty output has no samples to compare, so its unchanged size is the whole check.
      if (!c.out.empty()) {
        EXPECT_EQ(cv::norm(out, c.out, cv::NORM_INF), 0) << c.line;
      }
    }
  }
  {
    ErrorText log;
    // Unlike an empty output, an allocated one must not be written when the input has the wrong
    // type.
    cv::UMat in(8, 8, CV_8UC1, cv::Scalar(3)), out(8, 8, CV_16UC1, cv::Scalar(9));
    EXPECT_EQ(zuv::isp::RawWhiteBalancing(in, out, 1, 64, 1023, kNeutral).code, -10);
    EXPECT_EQ(cv::countNonZero(out.getMat(cv::ACCESS_READ) != 9), 0);
  }
  {
    ErrorText log;
    // A std::vector passes as an OpenCV array argument but is none of the supported image
    // containers, hence -3 and not a type mismatch.
    std::vector<uint16_t> samples(64, 300), out(64, 9);
    EXPECT_EQ(zuv::isp::RawWhiteBalancing(samples, out, 1, 64, 1023, kNeutral).code, -3);
    EXPECT_NE(log.text().find("unsupported data type."), std::string::npos) << log.text();
    EXPECT_EQ(out, std::vector<uint16_t>(64, 9));
  }
  {
    ErrorText log;
    EXPECT_EQ(zuv::isp::AutoWhiteBalancing().code, -3);
    EXPECT_NE(log.text().find("not implemented yet."), std::string::npos) << log.text();
  }
}

// Codes run from 0 to 3. Type 7 is logged but still succeeds, and the neutral 0.5 is applied at
// all sites, so 300 becomes 472 throughout.
TEST(RawWhiteBalance, AnUnknownRawTypeBalancesWithTheFirstNeutral) {
  ErrorText log;
  cv::Mat m(4, 4, CV_16UC1, cv::Scalar(300));
  ASSERT_TRUE(zuv::isp::RawWhiteBalancing(m, m, 7, 64, 1023, kNeutral).ok());
  EXPECT_EQ(cv::countNonZero(m != 472), 0);
  EXPECT_NE(log.text().find("unknown raw type."), std::string::npos) << log.text();
}

// Exercises the device path on a machine without a device: the error code and its message must
// come back in the status and reach the log.
TEST(RawWhiteBalance, CudaWithoutADriverReportsTheErrorAndWritesNothing) {
  // Device headers over host memory: nothing may write it without a device.
  static uint16_t fake_in[64], fake_out[64];
  for (auto& v : fake_out) v = 9;
  // Headers built over existing memory neither allocate nor free it, so they can be made without a
  // driver.
  cv::cuda::GpuMat in(8, 8, CV_16UC1, fake_in), out(8, 8, CV_16UC1, fake_out);
  for (bool inverse : {false, true}) {
    ErrorText log;
    const zuv::Status s = inverse ? zuv::isp::InvRawWhiteBalancing(in, out, 1, 64, 1023, kNeutral)
                                  : zuv::isp::RawWhiteBalancing(in, out, 1, 64, 1023, kNeutral);
    // The status carries -1 together with a message, and the same message must appear in the log
    // line.
    EXPECT_EQ(s.code, -1);
    EXPECT_FALSE(s.message.empty());
    EXPECT_NE(log.text().find("cuda error: " + s.message), std::string::npos) << log.text();
  }
  for (uint16_t v : fake_out) ASSERT_EQ(v, 9);
  // The device checks come first.
  cv::cuda::GpuMat small(8, 4, CV_16UC1, fake_out);
  ErrorText log;
  // The size mismatch must be reported as -11 and not as the -1 of a failed launch, which shows
  // that the check precedes the launch.
  EXPECT_EQ(zuv::isp::RawWhiteBalancing(in, small, 1, 64, 1023, kNeutral).code, -11);
  cv::Mat host(8, 8, CV_16UC1);
  EXPECT_EQ(zuv::isp::RawWhiteBalancing(in, host, 1, 64, 1023, kNeutral).code, -10) << "device in, host out";
}

// Averages above black are 100 for red, (200 + 300) / 2 = 250 for green and 50 for blue, so the
// gains 2.5 and 5 bring red and blue to the green mean.
TEST(RawWhiteBalance, GreyWorldMatchesRedAndBlueToGreen) {
  // RGGB cells of red 164, greens 264 and 364, blue 114 over black 64:
  // red gain 250 / 100, blue gain 250 / 50.
  cv::Mat m(4, 6, CV_16UC1);
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      const int c = Colour(1, y, x);
      // The greens differ between even and odd rows so that the gains come out right only if both
      // kinds are averaged.
      m.at<uint16_t>(y, x) = c == 0 ? 164 : c == 2 ? 114 : (y & 1) ? 364 : 264;
    }
  // Copied before the first call, which balances m in place.
  cv::Mat clipped = m.clone();
  zuv::isp::whiteBalance(m, 64, 4095, 1);
  EXPECT_EQ(m.at<uint16_t>(0, 0), 314);   // 2.5 x 100 + 64
  EXPECT_EQ(m.at<uint16_t>(1, 1), 314);   // 5 x 50 + 64
  EXPECT_EQ(m.at<uint16_t>(0, 1), 264);   // greens stay
  EXPECT_EQ(m.at<uint16_t>(1, 0), 364);
  // With white at 300 the red result of 314 exceeds the limit and must stop there.
  zuv::isp::whiteBalance(clipped, 64, 300, 1);
  EXPECT_EQ(clipped.at<uint16_t>(0, 0), 300);

  cv::Mat same = m.clone();
  testing::internal::CaptureStdout();
  // Code 4 is just past the last layout. The function reports it on standard output, hence the
  // capture of stdout, and leaves the image alone.
  zuv::isp::whiteBalance(same, 64, 4095, 4);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("whiteBalance: invailid raw type"), std::string::npos);
  EXPECT_EQ(cv::norm(same, m, cv::NORM_INF), 0);
}

// Worked example for channel 0: 4 gives (4 - 2) x 8 / 5 = 3.2, truncated to 3, while 1 is clamped
// to 2 and gives 0.
TEST(RawWhiteBalance, StretchLevelsMapsTheQuantileBinsOntoTheRange) {
  // Channel 0 holds 1..8 once each: with 10 bins, the 25 % bin is 2 and the
  // 75 % bin 6, so v -> (clamp(v, 2, 7) - 2) x 8 / 5, truncated.
  cv::Mat image(1, 8, CV_16UC3);
  // Channel 1 holds the same values in reverse, so its levels are equal but its order is mirrored;
  // channel 2 is flat.
  for (int x = 0; x < 8; ++x) image.at<cv::Vec3w>(0, x) = cv::Vec3w(x + 1, 8 - x, 5);
  zuv::isp::StretchLevels(image, 0.25f, 0.75f, 10);
  const uint16_t expected[8] = {0, 0, 1, 3, 4, 6, 7, 7};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(image.at<cv::Vec3w>(0, x)[0], expected[x]) << x;
    EXPECT_EQ(image.at<cv::Vec3w>(0, x)[1], expected[7 - x]) << x;  // 8..1: the same, mirrored
    // The levels are taken per channel: a flat channel lies at its own low level and maps to 0,
    // whereas the levels of channel 0 would turn 5 into 4.
    EXPECT_EQ(image.at<cv::Vec3w>(0, x)[2], 0) << x;
  }
}

}  // namespace
