// The raw-to-8-bit pipeline: a generator DNG developed against the truth
// radiance through the same tone table, and the refusals that leave the
// mosaic unbalanced.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dng/dng/Dng.h"
#include "generator/raw_file.h"
#include "generator/raw_shot.h"
#include "isp/common/GammaLut.h"
#include "isp/common/common.h"
#include "isp/white_balance/white_balance.h"

namespace {

// When the DNG can't be read back, mosaic stays empty and params keep their defaults, so both
// tests assert on mosaic before using the rest.
struct Developed {
  korv::RawShot shot;
  cv::Mat mosaic;
  zuv::DngParams params;
};

// A generator DNG of the plain scene read back through the DNG reader.
Developed ReadGenerated(korv::RawPattern pattern, int height) {
  korv::RawFileOptions file;
  file.shot.rig = false;
  file.shot.height = height;
  file.shot.pattern = pattern;
  Developed d{korv::MakeRawShot(file.shot), {}, {}};
  // ctest runs this program's tests side by side: a file of this process
  // alone, as another's rewrite under a reader maps it away (SIGBUS)
  const std::string path = testing::TempDir() + "/simple_raw_" + korv::RawPatternName(pattern) + "_" +
                           std::to_string(height) + "_" + std::to_string(::getpid()) + ".dng";
  {
    // The inner scope ends the stream's life before the reader opens the path, so all bytes are
    // flushed to the file by then.
    const std::vector<uint8_t> bytes = korv::EncodeRawDng(d.shot, file);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  zuv::Dng dng;
  if (dng.Read(path) != 0) return d;
  // The clone owns its pixels, so they outlast the local reader and the file removed below.
  d.mosaic = dng.GetImage().clone();
  d.params = dng.GetRawParams();
  std::remove(path.c_str());
  return d;
}

TEST(SimpleRawToJpg, DevelopsTheGeneratorsRadianceThroughTheToneTable) {
  for (korv::RawPattern pattern : {korv::RawPattern::kGRBG, korv::RawPattern::kRGGB, korv::RawPattern::kBGGR,
                                   korv::RawPattern::kGBRG}) {
    Developed d = ReadGenerated(pattern, 256);
    ASSERT_FALSE(d.mosaic.empty());
    // The output is allocated up front at the mosaic's size, as the call refuses an 8-bit
    // one-channel output rather than remaking it.
    cv::Mat out(d.mosaic.size(), CV_8UC3, cv::Scalar::all(0));
    ASSERT_TRUE(zuv::isp::SimpleRawToJpg(d.mosaic, out, d.params).ok());
    // The truth: range x exposure x radiance through the gamma and S-curve
    // table, on unclipped pixels 10 from the edges.
    const int range = static_cast<int>(d.params.whiteLevel - d.params.blackLevel);
    std::vector<uint8_t> table;
    // The index used below can equal range itself, so the table needs at least range + 1 entries.
    zuv::isp::MakeGammaLut(table, static_cast<uint16_t>(range), true);
    double squared = 0;
    long count = 0;
    for (int y = 10; y < out.rows - 10; ++y)
      for (int x = 10; x < out.cols - 10; ++x) {
        const cv::Vec3w cam = d.shot.camera.at<cv::Vec3w>(y, x);
        // One channel at either end of the scale drops the whole pixel: with black 64 and white
        // 16383, range is 16319 and a channel of 16318 is already too high.
        if (std::max({cam[0], cam[1], cam[2]}) >= range - 1 || std::min({cam[0], cam[1], cam[2]}) == 0) continue;
        const cv::Vec3f l = d.shot.radiance.at<cv::Vec3f>(y, x);
        for (int c = 0; c < 3; ++c) {
          // Rounding and clamping keep the table index within 0 .. range: at range 1000, a product
          // of 1200 reads entry 1000.
          const double v = std::min<double>(range, std::max(0.0, std::round(range * d.shot.k * l[c])));
          const double e = table[static_cast<int>(v)] - out.at<cv::Vec3b>(y, x)[c];
          squared += e * e;
        }
        count += 3;
      }
    // More than half of all pixels, border included, must survive the filter, which also keeps the
    // division below away from zero.
    ASSERT_GT(count, 3L * out.total() / 2);
    // The 28 dB floor allows a mean squared error of about 103, or roughly 10 grey levels RMS.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / count));
    EXPECT_GE(psnr, 28) << korv::RawPatternName(pattern);
    std::printf("%s: %.1f dB\n", korv::RawPatternName(pattern), psnr);
  }
}

TEST(SimpleRawToJpg, RefusesBeforeBalancingAndBalancesOnEveryCall) {
  Developed d = ReadGenerated(korv::RawPattern::kRGGB, 64);
  ASSERT_FALSE(d.mosaic.empty());
  const cv::Mat original = d.mosaic.clone();
  testing::internal::CaptureStderr();
  {
    // Both matrices hold 12,000,000 pixels, so comparing totals would not tell them apart; rows
    // and columns must match.
    cv::Mat big(4000, 3000, CV_16UC1, cv::Scalar(1000)), turned(3000, 4000, CV_8UC3, cv::Scalar::all(7));
    EXPECT_EQ(zuv::isp::SimpleRawToJpg(big, turned, d.params).code, -10);
    EXPECT_EQ(cv::countNonZero(big != 1000), 0);
    // countNonZero takes one channel only, hence the reshape.
    EXPECT_EQ(cv::countNonZero(turned.reshape(1) != 7), 0);
  }
  const cv::Mat full(d.mosaic.size(), CV_8UC3, cv::Scalar::all(7));
  cv::Mat wide(d.mosaic.rows, d.mosaic.cols + 2, CV_8UC3, cv::Scalar::all(7));
  // The view has exactly the mosaic's size and type, so continuity is all that sets it apart from
  // an accepted output.
  cv::Mat view = wide.colRange(1, d.mosaic.cols + 1);  // not continuous
  zuv::DngParams unset;                                // white 0
  const struct {
    const char* name;
    cv::Mat out;
    zuv::DngParams params;
  } cases[] = {{"view", view, d.params}, {"white 0", full.clone(), unset}, {"8-bit out", cv::Mat(), d.params}};
  for (const auto& c : cases) {
    // An empty table entry stands for the one-channel output built here; other entries share their
    // pixels with out, so a stray write would show.
    cv::Mat out = c.out.empty() ? cv::Mat(d.mosaic.size(), CV_8UC1, cv::Scalar(7)) : c.out;
    EXPECT_EQ(zuv::isp::SimpleRawToJpg(d.mosaic, out, c.params).code, -10) << c.name;
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0) << c.name;
    EXPECT_EQ(cv::norm(d.mosaic, original, cv::NORM_INF), 0) << c.name;
  }
  cv::UMat device(d.mosaic.size(), CV_16UC1);
  cv::Mat out = full.clone();
  EXPECT_EQ(zuv::isp::SimpleRawToJpg(device, out, d.params).code, -2);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("invalid input/output, consider initialization. "), std::string::npos) << log;
  EXPECT_NE(log.find("not implemented"), std::string::npos) << log;

  // Each call balances the caller's mosaic once more.
  cv::Mat once(d.mosaic.size(), CV_16UC1), twice(d.mosaic.size(), CV_16UC1);
  // The references start from the untouched copy. With black 64 and neutral 0.5, a sample of 1064
  // becomes 2000 and then 3872, as black is subtracted again.
  ASSERT_TRUE(zuv::isp::RawWhiteBalancingByParams(original, once, d.params).ok());
  ASSERT_TRUE(zuv::isp::RawWhiteBalancingByParams(once, twice, d.params).ok());
  ASSERT_TRUE(zuv::isp::SimpleRawToJpg(d.mosaic, out, d.params).ok());
  EXPECT_EQ(cv::norm(d.mosaic, once, cv::NORM_INF), 0);
  // The mosaic is already balanced here, so a caller who develops the same raw twice must keep a
  // copy.
  ASSERT_TRUE(zuv::isp::SimpleRawToJpg(d.mosaic, out, d.params).ok());
  EXPECT_EQ(cv::norm(d.mosaic, twice, cv::NORM_INF), 0);
}

}  // namespace
