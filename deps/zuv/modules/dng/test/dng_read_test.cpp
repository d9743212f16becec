// Reading the generator's DNG files: every sample as the file holds it
// (checked against the in-memory shot and LibRaw's raw_image) and every
// raw parameter; damaged files fail with one line.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/core.hpp>

#include "dng/dng/Dng.h"
#include "dng/test/raw_files.h"

namespace {

using dng_test::Generate;
using dng_test::Same;

// One row of the sweep below: set adjusts the generator's options for the case, scene is handed on
// to Generate, and the last two fields are the depth and channel count expected of the image after
// reading.
struct ReadCase {
  const char* name;
  void (*set)(korv::RawFileOptions*);
  bool scene;
  int want_depth;
  int want_channels;
};

// The lambdas capture nothing, so they convert to the plain function pointer in ReadCase. Compare
// grbg8 with table8: both ask for 8-bit samples, but the one with a linearization table is
// expected as CV_16U.
const ReadCase kReadCases[] = {
    {"rggb12", [](korv::RawFileOptions*) {}, false, CV_16U, 1},
    {"grbg8", [](korv::RawFileOptions* o) { o->shot.pattern = korv::RawPattern::kGRBG, o->shot.bits = 8; }, false,
     CV_8U, 1},
    {"bggr14", [](korv::RawFileOptions* o) { o->shot.pattern = korv::RawPattern::kBGGR, o->shot.bits = 14; }, true,
     CV_16U, 1},
    {"gbrg16", [](korv::RawFileOptions* o) { o->shot.pattern = korv::RawPattern::kGBRG, o->shot.bits = 16; }, false,
     CV_16U, 1},
    {"long32", [](korv::RawFileOptions* o) { o->shot.bits = 32; }, false, CV_32S, 1},
    {"signed16", [](korv::RawFileOptions* o) { o->shot.signed_samples = true; }, false, CV_16S, 1},
    {"upside_down", [](korv::RawFileOptions* o) { o->shot.orientation = 3; }, false, CV_16U, 1},
    {"odd_origin", [](korv::RawFileOptions* o) { o->shot.active_left = 1, o->shot.active_top = 3; }, false, CV_16U, 1},
    {"odd_origin_upside_down",
     [](korv::RawFileOptions* o) { o->shot.active_left = 1, o->shot.active_top = 1, o->shot.orientation = 3; }, true,
     CV_16U, 1},
    {"table", [](korv::RawFileOptions* o) { o->shot.linearization = true; }, false, CV_16U, 1},
    {"table8", [](korv::RawFileOptions* o) { o->shot.linearization = true, o->shot.bits = 8; }, false, CV_16U, 1},
    {"linear_raw", [](korv::RawFileOptions* o) { o->shot.linear_raw = true; }, true, CV_16U, 3},
    {"noise_ev", [](korv::RawFileOptions* o) { o->shot.noise_sigma = 12, o->shot.ev = -3; }, false, CV_16U, 1},
};

TEST(DngRead, EveryGeneratedFormReadsToItsTruth) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    korv::RawFileOptions raw;
    // These are set before c.set runs, so a case could still override them. The part before the
    // first space is what the camera model check further down expects.
    raw.user_comment = "KESTRA fw 1.0";
    raw.user_comment_set = true;
    c.set(&raw);
    const dng_test::RawFile file = Generate(std::string(c.name) + ".dng", raw, korv::Damage::kNone, c.scene);
    const korv::RawShot& shot = file.shot;
    zuv::Dng dng;
    ASSERT_EQ(dng.Read(file.path), 0);
    const cv::Mat image = dng.GetImage();
    EXPECT_EQ(image.depth(), c.want_depth);
    EXPECT_EQ(image.channels(), c.want_channels);
    if (c.want_channels == 3) {
      cv::Mat bgr;
      cv::Mat channels[3];
      cv::split(shot.mosaic, channels);
      // The shot keeps a linear image's planes in the opposite order to the one GetImage returns,
      // so the outer two are exchanged before comparing.
      std::swap(channels[0], channels[2]);
      cv::merge(channels, 3, bgr);
      EXPECT_TRUE(Same(image, bgr)) << "a linear image is handed out as B, G, R";
      EXPECT_EQ(dng.GetBayerPattern(), zuv::Invalid);
    } else {
      EXPECT_TRUE(Same(image, shot.mosaic)) << "the samples are those of the shot";
      EXPECT_EQ(dng.GetBayerPattern(), shot.raw_type) << "the layout of the matrix's (0, 0)";
      // One-channel images share the object's pixels.
      EXPECT_EQ(dng.GetImage().data, image.data);
    }
    // The second reference covers unsigned one-channel images only. The 8-bit ones are widened to
    // 16 bits first, so that both sides have the same type.
    if (c.want_depth == CV_8U || c.want_depth == CV_16U) {
      if (c.want_channels == 1) {
        cv::Mat libraw = dng_test::LibRawImage(file.path), expected;
        // LibRaw's raw_image stays as stored, whereas Read has already turned an image of
        // orientation 3, so the reference is turned to match.
        if (raw.shot.orientation == 3) cv::rotate(libraw, libraw, cv::ROTATE_180);
        image.convertTo(expected, CV_16U);
        EXPECT_TRUE(Same(expected, libraw)) << "the samples are LibRaw's raw_image";
      }
    }
    // Zero is expected for the upside-down cases too: the turn has been applied to the pixels, and
    // reporting it as well would make a consumer turn the image twice.
    EXPECT_EQ(dng.GetOrientation(), 0);
    const zuv::DngParams p = dng.GetRawParams();
    EXPECT_EQ(p.blackLevel, static_cast<float>(shot.black));
    EXPECT_EQ(p.whiteLevel, static_cast<float>(shot.white));
    // The gains are compared with the neutral itself, not with its reciprocal. These checks and
    // those of the matrix allow four units in the last place, while the levels above must match
    // exactly.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p.wbGains[i], static_cast<float>(shot.camera_model_matrix.neutral[i]));
    for (int i = 0; i < 9; ++i) {
      EXPECT_FLOAT_EQ(p.colorMatrix[i], static_cast<float>(shot.camera_model_matrix.color_matrix1.val[i]));
    }
    EXPECT_EQ(p.cameraModel, "KESTRA");
    EXPECT_EQ(dng.GetIso(), 100u);
    EXPECT_TRUE(dng.IsLowIso());
    // Both sides divide the same two numbers, so the expected time follows the shot instead of
    // being a constant repeated here.
    EXPECT_DOUBLE_EQ(dng.GetExposureTime(), static_cast<double>(shot.exposure_num) / shot.exposure_den);
  }
}

TEST(DngRead, OddActiveOriginMovesTheLayoutOfTheMatrix) {
  // The file's CFAPattern is RGGB at the active area's (1, 1): the matrix's
  // (0, 0) is a blue site, so the matrix is BGGR.
  korv::RawFileOptions raw;
  // Both offsets are odd, so MatrixRawType flips row and column: a stored 0 1 1 2 reads as 2 1 1 0
  // from the matrix's corner.
  raw.shot.active_left = 1;
  raw.shot.active_top = 1;
  const dng_test::RawFile file = Generate("origin11.dng", raw);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  EXPECT_EQ(dng.GetBayerPattern(), zuv::BGGR);
  // The generator's own answer is checked as well, because the sweep above uses raw_type as its
  // truth.
  EXPECT_EQ(file.shot.raw_type, zuv::BGGR);
}

TEST(DngRead, UpsideDownTurnsImageAndLayout) {
  korv::RawFileOptions raw;
  raw.shot.orientation = 3;
  const dng_test::RawFile file = Generate("turned.dng", raw);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  EXPECT_EQ(dng.GetBayerPattern(), zuv::BGGR) << "RGGB turned by 180 degrees";
  cv::Mat stored = file.shot.stored, turned;
  // The copied Mat shares its pixels with the shot, but the result goes to a separate Mat, so the
  // shot is not altered.
  cv::rotate(stored, turned, cv::ROTATE_180);
  EXPECT_TRUE(Same(dng.GetImage(), turned));
  EXPECT_EQ(dng.GetOrientation(), 0);
}

TEST(DngRead, QuarterTurnIsNotSupportedAndStaysAsStored) {
  korv::RawFileOptions raw;
  raw.shot.orientation = 6;
  const dng_test::RawFile file = Generate("quarter.dng", raw);
  zuv::Dng dng;
  // The capture must exist before Read, since the line that Read logs is the one being counted.
  dng_test::ErrorLines log;
  // A quarter turn is reported but is no failure: Read still returns 0, the pixels stay as stored
  // and the orientation reads as 0.
  ASSERT_EQ(dng.Read(file.path), 0);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Not Supported"), std::string::npos);
  EXPECT_TRUE(Same(dng.GetImage(), file.shot.stored));
  EXPECT_EQ(dng.GetImage().rows, 64) << "stored turned by a quarter";
  EXPECT_EQ(dng.GetOrientation(), 0);
}

TEST(DngRead, CameraModelIsTheCommentUpToItsFirstSpace) {
  // The rows cover a comment with a space, one without, which is kept whole, and an empty one,
  // which gives an empty model and no error.
  const struct {
    const char* comment;
    const char* model;
  } cases[] = {{"A B", "A"}, {"AB", "AB"}, {"", ""}};
  for (const auto& c : cases) {
    korv::RawFileOptions raw;
    raw.user_comment = c.comment;
    raw.user_comment_set = true;
    const dng_test::RawFile file = Generate(std::string("comment_") + c.model + ".dng", raw, korv::Damage::kNone, true, 32);
    zuv::Dng dng;
    ASSERT_EQ(dng.Read(file.path), 0);
    EXPECT_EQ(dng.GetCameraModel(), c.model) << c.comment;
  }
}

TEST(DngRead, DamagedFilesFailWithOneLine) {
  // In this table 100006 goes with data that lack a TIFF header or a DNGVersion, and 100009 with
  // files that fail later in loading. line is only a part of the message, as the full text also
  // names the file.
  const struct {
    korv::Damage damage;
    int code;
    const char* line;
  } cases[] = {
      {korv::Damage::kRawCutShort, 100009, "Error loading DNG file:"},
      {korv::Damage::kRawTiff, 100006, "no DNGVersion"},
      {korv::Damage::kRawJpeg, 100006, "no TIFF header"},
      {korv::Damage::kRawCfa3x3, 100009, "CFA repeat pattern of 3 x 3"},
      {korv::Damage::kRawAbsurdSize, 100009, "larger than 1 GiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(korv::DamageName(c.damage));
    const dng_test::RawFile file =
        Generate(std::string("damaged_") + korv::DamageName(c.damage) + ".dng", korv::RawFileOptions(), c.damage);
    zuv::Dng dng;
    dng_test::ErrorLines log;
    EXPECT_EQ(dng.Read(file.path), c.code);
    const auto lines = log.lines();
    // An ASSERT, because lines[0] is read next and would not exist if nothing had been logged.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(file.path), std::string::npos);
  }
  zuv::Dng dng;
  dng_test::ErrorLines log;
  // A file that cannot be opened shares its code with one whose content fails to load, so only the
  // message tells them apart.
  EXPECT_EQ(dng.Read(dng_test::ScratchDir() + "/missing.dng"), 100009);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("Error loading DNG file:" + dng_test::ScratchDir() + "/missing.dng"), std::string::npos);
}

// Sizes in entries of floating-point types: NaN and infinity are no sizes.
TEST(DngRead, FloatingPointSizesThatAreNoSize) {
  // Builds the entry from the raw bytes of the double, so that NaN and infinity reach the reader
  // unchanged.
  const auto size = [](double v) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &v, 8);
    return dng_test::Entry{256, 12, 1, bytes};  // ImageWidth, DOUBLE
  };
  // The expected lines agree with ToInteger: NaN of either sign becomes 0, which is no size, while
  // infinity is clamped to the upper bound, here the largest int64_t, and then exceeds the size
  // limit.
  const struct {
    double width;
    const char* line;
  } cases[] = {
      {std::nan(""), "bad image size"},
      {-std::nan(""), "bad image size"},
      {HUGE_VAL, "the image (9223372036854775807 x 32) is larger than 1 GiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string path = dng_test::ScratchDir() + "/float_width.dng";
    dng_test::WriteAll(path, dng_test::SmallDng({size(c.width)}));
    zuv::Dng dng;
    dng_test::ErrorLines log;
    EXPECT_EQ(dng.Read(path), 100009);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(c.line), std::string::npos) << log.lines()[0];
  }
}

TEST(DngRead, MissingNeutralAndProfileFallBack) {
  const dng_test::RawFile file = Generate("no_neutral.dng", korv::RawFileOptions(), korv::Damage::kRawNoNeutral);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(file.path), 0);
  const auto gains = dng.GetWhiteBalanceGains();
  // Gains of exactly 1 are what Negative::Neutral returns when AsShotNeutral is absent.
  EXPECT_EQ(gains[0], 1.f);
  EXPECT_EQ(gains[1], 1.f);
  EXPECT_EQ(gains[2], 1.f);
}

TEST(DngRead, RowsThatAreNoBayerLayoutGiveInvalid) {
  const dng_test::RawFile file = Generate("not_bayer.dng", korv::RawFileOptions());
  // Row 1 repeats row 0 (R G / R G): patch the CFAPattern entry's inline value.
  std::vector<uint8_t> bytes = dng_test::ReadAll(file.path);
  const uint8_t entry[] = {0x8e, 0x82, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0, 1, 1, 2};
  // Searching for the whole entry, not just its four values, makes a chance match elsewhere in the
  // file unlikely.
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
  // Stops the test before it writes through the end iterator if the generator ever lays the entry
  // out differently.
  ASSERT_NE(at, bytes.end());
  // These are the last two inline values, the second row: 0 1 1 2 becomes 0 1 0 1, which matches
  // none of the rows in kLayouts.
  at[10] = 0;
  at[11] = 1;
  const std::string patched = dng_test::ScratchDir() + "/not_bayer_patched.dng";
  dng_test::WriteAll(patched, bytes);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(patched), 0);
  // Logging is captured only after Read, so the single line must come from GetBayerPattern. Read
  // itself accepts such a file.
  dng_test::ErrorLines log;
  EXPECT_EQ(dng.GetBayerPattern(), zuv::Invalid);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("unkown bayer pattern!"), std::string::npos);
}

TEST(DngRead, GettersBeforeReadGiveDefaultsAndOneLine) {
  zuv::Dng dng;
  dng_test::ErrorLines log;
  const zuv::DngParams p = dng.GetRawParams();
  // One call fills many fields but must log once, not once for each of them.
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(p.rawType, zuv::RGGB);
  EXPECT_EQ(p.whiteLevel, 0.f);
  EXPECT_TRUE(dng.GetImage().empty());
  try {
    dng.Write(dng_test::ScratchDir() + "/never.dng");
    // Reached only when Write returns normally; without it a missing exception would let the test
    // pass.
    ADD_FAILURE() << "Write before Read must throw";
  } catch (const zuv::DngException& e) {
    EXPECT_EQ(e.ErrorCode(), 100000);
  }
  zuv::DngParams defaults;
  // A fresh DngParams holds raw type 1, the index of 0 1 1 2 in kLayouts.
  EXPECT_EQ(defaults.rawType, 1);
  EXPECT_EQ(defaults.whiteLevel, 0.f);
}

TEST(DngRead, LargeRigPhotoMatchesLibRaw) {
  const char* path = std::getenv("DNG_FIXTURE_LENS3072");
  // An unset variable fails the test instead of skipping it, so the photo has to be provided
  // wherever the suite runs.
  ASSERT_NE(path, nullptr);
  zuv::Dng dng;
  ASSERT_EQ(dng.Read(path), 0);
  const cv::Mat image = dng.GetImage();
  EXPECT_EQ(image.cols, 3072);
  EXPECT_EQ(image.rows, 6144);
  // LibRaw's image is compared without any turn, so the photo is expected to come out exactly as
  // stored.
  EXPECT_TRUE(Same(image, dng_test::LibRawImage(path)));
}

}  // namespace
