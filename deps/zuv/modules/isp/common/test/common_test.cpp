// The raw toolbox: filter words, the sRGB conversion, the grey preview on
// host, OpenCL and CUDA images, the Bayer planes (against LibRaw's
// 4channels) and the S-curves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <opencv2/core/cuda.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "generator/generator.h"
#include "isp/common/GammaLut.h"
#include "isp/common/common.h"
#include "kor_test/captured_stderr.h"
#include "kor_test/shell.h"

namespace {

using ErrorText = kor_test::CapturedStderr;

// Walks 4 x 4 sites so that the 2 x 2 pattern is seen to repeat. For type 1, site (3, 1) shifts
// the word by 14 bits and leaves 2, blue.
TEST(RawCommon, FilterWordsGiveTheLayoutOfEveryCell) {
  // Colours of (0,0) (0,1) (1,0) (1,1) by raw type, repeated every 2 x 2.
  const struct {
    int type;
    uint32_t word;
    int colours[4];
  } cases[] = {{0, 0x61616161u, {1, 0, 2, 1}}, {1, 0x94949494u, {0, 1, 1, 2}},
               {2, 0x16161616u, {2, 1, 1, 0}}, {3, 0x49494949u, {1, 2, 0, 1}}};
  for (const auto& c : cases) {
    uint32_t filter = 0;
    ASSERT_TRUE(zuv::isp::GetFilterFromRawType(c.type, filter).ok());
    EXPECT_EQ(filter, c.word);
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(zuv::isp::FC(row, col, filter), c.colours[(row & 1) * 2 + (col & 1)]) << c.type << " " << row << col;
      }
    }
  }
  // Starting from 7 shows that a refused raw type resets the word to 0 and does not leave the old
  // value.
  uint32_t filter = 7;
  ErrorText log;
  const zuv::Status s = zuv::isp::GetFilterFromRawType(4, filter);
  EXPECT_EQ(s.code, -10);
  EXPECT_EQ(s.category, "zuv");
  EXPECT_EQ(filter, 0u);
  EXPECT_NE(log.text().find("unknown raw type."), std::string::npos);
}

// Covers an identity conversion, both limits on the result, and the refusals. The cameras are
// built as a mixing matrix times XYZ-to-sRGB, so the function's sRGB-to-camera product comes out
// as the mixing matrix itself.
TEST(RawCommon, SrgbConversionThroughTheCameraMatrix) {
  // A camera whose matrix is XYZ-to-sRGB itself sees sRGB: every pixel stays.
  const cv::Matx33f to_xyz(0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f, 0.0721750f, 0.0193339f,
                           0.1191920f, 0.9503041f);
  const cv::Matx33f inverse = to_xyz.inv();
  cv::Mat image(16, 16, CV_16UC3);
  cv::randu(image, 0, 60000);
  const cv::Mat before = image.clone();
  ASSERT_TRUE(zuv::isp::ConvertCameraRGB2SRGB(image, 65535, inverse.val).ok());
  // One level of difference is allowed for float rounding in the matrix product and its inverse.
  EXPECT_LE(cv::norm(image, before, cv::NORM_INF), 1.0);

  // A camera that sees red as (2, -1, 0) of sRGB: where sRGB red goes over
  // maxValue it is capped, negative greens become 0.
  cv::Mat red(1, 2, CV_16UC3, cv::Scalar(0, 0, 3000));
  red.at<cv::Vec3w>(0, 1) = cv::Vec3w(0, 3000, 0);
  // The rows sum to 1, so normalizing leaves them alone. The inverse gives sRGB red = 2 * camera
  // red - green: 2 * 3000 - 0 = 6000 for the first pixel, 0 - 3000 for the second.
  const cv::Matx33f mixing(0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1);  // camera red = (sRGB red + green) / 2
  const cv::Matx33f camera = mixing * inverse;
  ASSERT_TRUE(zuv::isp::ConvertCameraRGB2SRGB(red, 4000, camera.val).ok());
  EXPECT_EQ(red.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 0, 4000)) << "6000 capped at 4000";
  EXPECT_EQ(red.at<cv::Vec3w>(0, 1), cv::Vec3w(0, 3000, 0)) << "-3000 red becomes 0";

  // Refusals leave the image as it was.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
  const float white_to_zero[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  cv::Mat kept = before.clone();
  for (const float* m : {singular, white_to_zero}) {
    EXPECT_EQ(zuv::isp::ConvertCameraRGB2SRGB(kept, 65535, m).code, -10);
    EXPECT_EQ(cv::norm(kept, before, cv::NORM_INF), 0);
  }
  ErrorText log;
  cv::Mat grey(4, 4, CV_16UC1);
  EXPECT_EQ(zuv::isp::ConvertCameraRGB2SRGB(grey, 65535, inverse.val).code, -10);
  EXPECT_NE(log.text().find("input should be CV_16UC3"), std::string::npos);
}

TEST(RawCommon, GreyPreviewBinsCellsToLuma) {
  // A grey cell of v bins to v - 1 (the weights sum to 65535), whatever the
  // layout, then goes through the gamma and S-curve table.
  std::vector<uint8_t> table;
  zuv::isp::MakeGammaLut(table, 255, true);
  // If these entries were equal, the test could not tell a result of v - 1 from v.
  ASSERT_NE(table[1], table[2]);
  for (int type = 0; type < 4; ++type) {
    // Cells of 2 give 2 * 65535 >> 16 = 1, hence table[1] below.
    cv::Mat mosaic(4, 8, CV_16UC1, cv::Scalar(2));
    // Columns 4 to 7 become preview columns 2 and 3. Their luma of 299 lies past index 255 and
    // takes the last entry.
    mosaic(cv::Rect(4, 0, 4, 4)).setTo(300);  // over white: the last entry
    cv::Mat grey(2, 4, CV_8UC1);
    ASSERT_TRUE(zuv::isp::FastGoodGray(mosaic, grey, type, 255, false).ok());
    EXPECT_EQ(grey.at<uint8_t>(0, 0), table[1]) << type;
    EXPECT_EQ(grey.at<uint8_t>(1, 3), 255) << type;
  }
  // Full size: the bilinear upscale of the half-size preview.
  cv::Mat mosaic(64, 64, CV_16UC1);
  // randu excludes its upper bound, so samples reach at most 4095, the white level used below.
  cv::randu(mosaic, 0, 4096);
  cv::Mat half(32, 32, CV_8UC1), full(64, 64, CV_8UC1), up;
  ASSERT_TRUE(zuv::isp::FastGoodGray(mosaic, half, 1, 4095, false).ok());
  ASSERT_TRUE(zuv::isp::FastGoodGray(mosaic, full, 1, 4095, true).ok());
  cv::resize(half, up, full.size(), 0, 0, cv::INTER_LINEAR);
  // Equality is exact because the full-size path resizes the same 8-bit half-size preview.
  EXPECT_EQ(cv::norm(full, up, cv::NORM_INF), 0);
  // OpenCL images give the host's result.
  cv::UMat umosaic = mosaic.getUMat(cv::ACCESS_READ), ugrey(32, 32, CV_8UC1);
  ASSERT_TRUE(zuv::isp::FastGoodGray(umosaic, ugrey, 1, 4095, false).ok());
  EXPECT_EQ(cv::norm(ugrey.getMat(cv::ACCESS_READ), half, cv::NORM_INF), 0);
}

// Each case breaks one condition: the output size for either mode, the output type, the input
// type. The log line is checked along with the code because all of them return -10.
TEST(RawCommon, GreyPreviewRefusesWhatDoesNotFit) {
  cv::Mat mosaic(8, 8, CV_16UC1, cv::Scalar(100));
  const struct {
    cv::Mat in, out;
    bool full;
    const char* line;
  } cases[] = {
      {mosaic, cv::Mat(8, 8, CV_8UC1), false, "Size not matching"},
      {mosaic, cv::Mat(4, 4, CV_8UC1), true, "Size not matching"},
      {mosaic, cv::Mat(4, 4, CV_16UC1), false, "input.type == CV_16UC1 && output.type == CV_8UC1"},
      {cv::Mat(8, 8, CV_8UC1), cv::Mat(4, 4, CV_8UC1), false, "input.type == CV_16UC1 && output.type == CV_8UC1"},
  };
  for (const auto& c : cases) {
    ErrorText log;
    // The case entry is const, so the call gets a writable copy of the output.
    cv::Mat out = c.out.clone();
    EXPECT_EQ(zuv::isp::FastGoodGray(c.in, out, 1, 4095, c.full).code, -10) << c.line;
    EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
  }
  // Mixed kinds are turned away before the type and size checks and without a log line, so only
  // the code is compared.
  cv::UMat uout(4, 4, CV_8UC1);
  EXPECT_EQ(zuv::isp::FastGoodGray(mosaic, uout, 1, 4095, false).code, -10) << "host mosaic, OpenCL output";
}

// Sizes and types are valid, so the call gets as far as the first device copy. The test relies on
// that copy failing, and wants the same error text in the status and in the log.
TEST(RawCommon, GreyPreviewOnCudaReportsTheFailedCopy) {
  // Device matrices over no device memory: the copy fails without a driver.
  static uint16_t fake_in[64];
  static uint8_t fake_out[16];
  cv::cuda::GpuMat in(8, 8, CV_16UC1, fake_in), out(4, 4, CV_8UC1, fake_out);
  ErrorText log;
  const zuv::Status s = zuv::isp::FastGoodGray(in, out, 1, 4095, false);
  EXPECT_EQ(s.code, -1);
  EXPECT_FALSE(s.message.empty());
  EXPECT_NE(log.text().find(s.message), std::string::npos);
}

// Writes a generated raw file, lets LibRaw's 4channels tool split it, and compares its four TIFF
// files with SplitBayerPlanes on the same scene held in memory.
TEST(RawCommon, BayerPlanesAreLibRawsFourChannels) {
  // mkdtemp replaces the X characters in place, so the name must be a writable array.
  char name[] = "/tmp/zuv_isp_common_XXXXXX";
  const std::string dir = mkdtemp(name);
  korv::GeneratorOptions o;
  o.out = dir + "/planes.dng";
  o.kind = korv::FileKind::kRawScene;
  o.height = 64;
  o.truth = false;
  korv::GenerateResult result;
  ASSERT_TRUE(korv::Generate(o, &result)) << result.error;
  // Height and seed repeat those of the file above; the in-memory mosaic has to match it sample
  // for sample.
  const korv::RawShot shot = korv::MakeRawShot([&] {
    korv::RawShotOptions s;
    s.rig = false;
    s.height = 64;
    s.seed = o.seed;
    return s;
  }());
  int status = -1;
  kor_test::Shell("cd '" + dir + "' && 4channels -B planes.dng >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0);
  std::vector<cv::Mat> planes;
  ASSERT_TRUE(zuv::isp::SplitBayerPlanes(shot.mosaic, planes).ok());
  // The order follows the plane index, sites (0,0), (0,1), (1,0), (1,1), so it fits a scene with
  // the RGGB layout.
  const char* names[] = {"R", "G", "G2", "B"};
  for (int k = 0; k < 4; ++k) {
    const cv::Mat libraw = cv::imread(dir + "/planes.dng." + names[k] + ".tiff", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(libraw.type(), CV_16UC1) << names[k];
    EXPECT_EQ(cv::norm(libraw, planes[k], cv::NORM_INF), 0) << names[k];
  }
  // And back, exactly; planes of the right shape are reused.
  const uchar* first = planes[0].data;
  cv::Mat merged;
  ASSERT_TRUE(zuv::isp::MergeBayerPlanes(planes, merged).ok());
  EXPECT_EQ(cv::norm(merged, shot.mosaic, cv::NORM_INF), 0);
  ASSERT_TRUE(zuv::isp::SplitBayerPlanes(merged, planes).ok());
  EXPECT_EQ(planes[0].data, first);
}

// One odd height and one wrong depth for the split; one wider plane and a single plane for the
// merge. The value 9 lets the last check see that neither refused merge replaced the mosaic.
TEST(RawCommon, BayerPlanesRefuseOddMosaicsAndUnequalPlanes) {
  std::vector<cv::Mat> planes;
  EXPECT_EQ(zuv::isp::SplitBayerPlanes(cv::Mat(5, 8, CV_16UC1), planes).code, -10);
  EXPECT_EQ(zuv::isp::SplitBayerPlanes(cv::Mat(8, 8, CV_8UC1), planes).code, -10);
  cv::Mat mosaic(6, 6, CV_16UC1, cv::Scalar(9));
  const std::vector<cv::Mat> unequal = {cv::Mat(3, 3, CV_16UC1), cv::Mat(3, 3, CV_16UC1), cv::Mat(3, 4, CV_16UC1),
                                        cv::Mat(3, 3, CV_16UC1)};
  EXPECT_EQ(zuv::isp::MergeBayerPlanes(unequal, mosaic).code, -10);
  EXPECT_EQ(zuv::isp::MergeBayerPlanes({cv::Mat(3, 3, CV_16UC1)}, mosaic).code, -10);
  EXPECT_EQ(mosaic.at<uint16_t>(5, 5), 9) << "a refused merge keeps the mosaic";
}

// Pins the table's ends and two rounded entries, then checks both ways of applying a curve: by
// table on 8-bit pixels and by formula on floats.
TEST(RawCommon, SCurveTables) {
  std::vector<uint8_t> table;
  zuv::isp::MakeSCurveLut(table);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 1);
  EXPECT_EQ(table[128], 129);
  EXPECT_EQ(table[255], 255);
  // A table of zeros is plainly not an S-curve, so finding it unchanged proves that only the size
  // is tested.
  std::vector<uint8_t> zeros(256, 0);
  zuv::isp::MakeSCurveLut(zeros);
  EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0), 256) << "a 256-entry table is kept";

  // The three channel values hit entries 1, 128 and 255; only the middle one changes, to 129.
  cv::Mat image(3, 5, CV_8UC3, cv::Scalar(1, 128, 255));
  zuv::isp::ApplyLutInPlace(image, table);
  EXPECT_EQ(image.at<cv::Vec3b>(2, 4), cv::Vec3b(1, 129, 255));
  const cv::Mat before = image.clone();
  ErrorText log;
  zuv::isp::ApplyLutInPlace(image, std::vector<uint8_t>(10, 7));
  EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0) << "a short table is refused";
  EXPECT_NE(log.text().find("ApplyLutInPlace"), std::string::npos);

  // 0, 0.5 and 1 are the fixed points of the curve, so the values should come back within float
  // error.
  cv::Mat values = (cv::Mat_<float>(1, 3) << 0.f, 0.5f, 1.f);
  zuv::isp::ApplySCurve(values);
  EXPECT_NEAR(values.at<float>(0), 0.f, 1e-6);
  EXPECT_NEAR(values.at<float>(1), 0.5f, 1e-6);
  EXPECT_NEAR(values.at<float>(2), 1.f, 1e-6);
}

TEST(RawCommon, BandsCoverEveryItemOnce) {
  // 0 leaves all bands empty, 1 and 7 are fewer than the bands, 10 leaves the last three empty,
  // and 1001 ends in a short band of 119 after seven of 126.
  for (int n : {0, 1, 7, 10, 1001}) {
    std::vector<int> seen(n, 0);
    zuv::isp::ForEachBand(n, [&](int begin, int end) {
      // The threads count without a lock, which works because bands do not overlap. A missed item
      // would stay at 0 and a repeated one pass 1, and either lowers the count of ones.
      for (int i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n) << n;
  }
}

}  // namespace
