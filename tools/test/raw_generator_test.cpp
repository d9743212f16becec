// The raw files of the generator as outside tools read them, its brackets
// and its ground truth.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "generator/generator.h"
#include "generator/raw_file.h"
#include "generator/raw_shot.h"
#include "kor_test/shell.h"

namespace {

using kor_test::Shell;

// The directory is made once, on the first call, and later calls return the same path, so the
// tests of one process share it and must use distinct file names. mkdtemp overwrites the X's in
// place, which is why the template is a writable array.
std::string Scratch() {
  static const std::string dir = [] {
    char name[] = "/tmp/korv_raw_test_XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

// KORV_GENERATE names the program to run; without it the shell looks up korv_generate on the PATH.
// Error output is folded into the returned text so that a failed assertion can print it.
std::string Generator(const std::string& args, int* status) {
  const char* program = std::getenv("KORV_GENERATE");
  return Shell(std::string(program ? program : "korv_generate") + " " + args + " 2>&1", status);
}

// The truth file sits beside its picture, with the suffix added to the full name. A missing or
// broken file makes parse throw, which fails the test.
nlohmann::json Truth(const std::string& path) {
  std::ifstream in(path + ".truth.json");
  return nlohmann::json::parse(in);
}

TEST(RawGenerator, BracketFilesAreValidDngsWithTheirExposures) {
  const std::string out = Scratch() + "/bracket.dng";
  int status = -1;
  const std::string log = Generator("--out " + out + " --kind raw-scene --height 128 --bracket -3,0,3", &status);
  ASSERT_EQ(status, 0) << log;
  // Three stops are a factor of 8: 0.01 / 8 = 0.00125 and 0.01 * 8 = 0.08. They are strings
  // because they are compared with printed text.
  const char* shutter[] = {"0.00125", "0.01", "0.08"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = korv::BracketPath(out, i);
    SCOPED_TRACE(path);
    // Spells the name out, so that a change in BracketPath alone cannot go unnoticed.
    EXPECT_EQ(path, Scratch() + "/bracket_" + std::to_string(i) + ".dng");
    // The search text below includes exiftool's column padding, so its spaces must stay as they
    // are.
    const std::string validate = Shell("exiftool -validate -warning -a '" + path + "' 2>&1");
    EXPECT_NE(validate.find("Validate                        : OK"), std::string::npos) << validate;
    const std::string id = Shell("raw-identify -v '" + path + "' 2>&1");
    EXPECT_NE(id.find("Camera: Korvani KESTRA"), std::string::npos) << id;
    EXPECT_NE(id.find("DNG Version: 1.4.0.0"), std::string::npos);
    EXPECT_NE(id.find("ISO speed: 100"), std::string::npos);
    EXPECT_NE(id.find("Filter pattern: RGGB"), std::string::npos);
    // -n prints the plain number instead of a fraction and -s3 drops the tag name, leaving the
    // value and a newline.
    const std::string time = Shell("exiftool -n -s3 -ExposureTime '" + path + "'");
    EXPECT_EQ(time, std::string(shutter[i]) + "\n");
    const nlohmann::json t = Truth(path);
    EXPECT_EQ(t["bracket_index"], i);
    EXPECT_EQ(t["noise_seed"], 1 + i) << "independent noise per exposure";
    // Gives 0.03125, 0.25 and 2 for i = 0, 1 and 2.
    EXPECT_DOUBLE_EQ(t["k"].get<double>(), 0.25 * std::pow(2.0, 3 * (i - 1)));
    for (const char* sidecar : {".linear.tiff", ".camera.tiff", ".developed.png"}) {
      EXPECT_FALSE(cv::imread(path + sidecar, cv::IMREAD_UNCHANGED).empty()) << sidecar;
    }
  }
  // The middle exposure clips at both ends; the short one keeps the sky.
  const nlohmann::json middle = Truth(korv::BracketPath(out, 1)), shortest = Truth(korv::BracketPath(out, 0));
  EXPECT_GE(middle["low_clip_fraction"].get<double>(), 0.05);
  EXPECT_GE(middle["high_clip_fraction"].get<double>(), 0.05);
  EXPECT_LT(shortest["high_clip_fraction"].get<double>(), 0.01);
}

TEST(RawGenerator, SidecarsAreThePerfectDemosaicOfTheMosaic) {
  korv::RawShotOptions o;
  o.rig = false;
  o.height = 64;
  o.pattern = korv::RawPattern::kGBRG;
  const korv::RawShot shot = korv::MakeRawShot(o);
  // at<uint16_t> below does not convert, so the type has to be settled first.
  ASSERT_EQ(shot.mosaic.type(), CV_16UC1);
  ASSERT_EQ(shot.camera.size(), shot.mosaic.size());
  // At every site, the sample minus black over the neutral of its colour is
  // the camera value of that colour (rounded, at most white - black;
  // clipped sites aside).
  const uint8_t colours[4] = {1, 2, 0, 1};
  int checked = 0;
  for (int y = 0; y < shot.mosaic.rows; ++y) {
    for (int x = 0; x < shot.mosaic.cols; ++x) {
      // Row parity picks the pair and column parity the entry: y = 1, x = 0 gives index 2, colour
      // 0, which is red in GBRG.
      const int c = colours[(y & 1) * 2 + (x & 1)];
      const double v = shot.mosaic.at<uint16_t>(y, x);
      // A clipped sample no longer tells how bright the site was, so it cannot be compared.
      if (v >= shot.white) continue;
      const double balanced =
          std::min(shot.white - shot.black, (v - shot.black) / shot.camera_model_matrix.neutral[c]);
      // OpenCV stores blue first, hence 2 - c. Rounding accounts for up to 0.5, and the last 0.01
      // is slack for floating point.
      ASSERT_NEAR(shot.camera.at<cv::Vec3w>(y, x)[2 - c], balanced, 0.51) << y << "," << x;
      ++checked;
    }
  }
  // Without this, a mosaic that is mostly clipped would pass with hardly a site compared.
  EXPECT_GT(checked, shot.mosaic.total() / 2);
  // A white radiance gives the neutral: balanced white is grey.
  const cv::Vec3d white = shot.camera_model_matrix.color_matrix1 * (korv::SrgbToXyz() * cv::Vec3d(1, 1, 1));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(white[i], shot.camera_model_matrix.neutral[i], 1e-3);
  // Green is the reference of the balance: its samples only lose the black level.
  EXPECT_DOUBLE_EQ(shot.camera_model_matrix.neutral[1], 1.0);
}

TEST(RawGenerator, BracketObjectMovesOrStaysAndNoiseIsSeeded) {
  korv::RawShotOptions o;
  o.rig = false;
  o.height = 64;
  o.object_x = 10;
  const cv::Mat a = korv::MakeRawShot(o).mosaic;
  o.object_x = 20;
  const cv::Mat b = korv::MakeRawShot(o).mosaic;
  EXPECT_GT(cv::norm(a, b, cv::NORM_INF), 0) << "the object moved";
  o.noise_sigma = 5;
  o.noise_seed = 3;
  // Both shots use identical options. NORM_INF is the largest single difference, so 0 means that
  // every sample agrees.
  const cv::Mat n1 = korv::MakeRawShot(o).mosaic, n2 = korv::MakeRawShot(o).mosaic;
  EXPECT_EQ(cv::norm(n1, n2, cv::NORM_INF), 0) << "the same seed gives the same noise";
  o.noise_seed = 4;
  EXPECT_GT(cv::norm(n1, korv::MakeRawShot(o).mosaic, cv::NORM_INF), 0);
}

TEST(RawGenerator, RefusesWhatItCannotWrite) {
  // Starts at 0, a value that none of the checks accept, so a status left unset would fail the
  // first one.
  int status = 0;
  Generator("--out " + Scratch() + "/x.dng --kind raw-dng --height 64 --bits 8 --signed", &status);
  EXPECT_EQ(status, 1);
  // This refusal has its own exit status, 2, where the other three give 1.
  Generator("--out " + Scratch() + "/x.dng --kind raw-dng --height 64 --bits 10", &status);
  EXPECT_EQ(status, 2);
  Generator("--out " + Scratch() + "/x.dng --kind raw-dng --height 64 --damage cut-trailer", &status);
  EXPECT_EQ(status, 1);
  Generator("--out " + Scratch() + "/x.korv --kind video --height 64 --damage cfa-3x3", &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
