#include "helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "generator/camera_rig.h"
#include "llog/llog.h"

namespace kormedia {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of its statement, so the file is on disk before its
// path is returned.
std::string Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
  return path.string();
}

// The match is case-sensitive and holds only at the very end: a trailing space or a further
// extension refuses the name, while a bare ".korv" passes.
TEST(HelpersTest, KorvNames) {
  const struct {
    const char* path;
    bool korv;
  } cases[] = {{"/a/b.korv", true}, {"b.korv", true},      {"", false},          {"/a/b.KORV", false},
               {"/a/b.mp4", false}, {"/a/b.korv ", false}, {"/a/b.korv.x", false}, {".korv", true}};
  for (const auto& c : cases) EXPECT_EQ(c.korv, Helper::isKorvFile(c.path)) << c.path;
}

// Either file of a pair gives the same list, 00 before 10; a name with no partner gives itself
// alone, and an empty one gives no entry.
TEST(HelpersTest, PairedFilesListLensZeroFirst) {
  const fs::path dir = fs::path(testing::TempDir()) / "kormedia_pairs";
  const std::string a00 = Touch(dir / "VID_2024_01_00_003.korv");
  const std::string a10 = Touch(dir / "VID_2024_01_10_003.korv");
  const std::string lone = Touch(dir / "VID_2024_02_00_004.korv");
  const std::string four = Touch(dir / "VID_2024_00_005.korv");
  // Makes the 10 twin exist, so that `four` staying alone comes from its name having four parts,
  // not five, and not from a missing file.
  Touch(dir / "VID_2024_10_005.korv");
  EXPECT_EQ((std::vector<std::string>{a00, a10}), Helper::getPairedFiles(a00));
  EXPECT_EQ((std::vector<std::string>{a00, a10}), Helper::getPairedFiles(a10));
  EXPECT_EQ((std::vector<std::string>{lone}), Helper::getPairedFiles(lone));
  EXPECT_EQ((std::vector<std::string>{four}), Helper::getPairedFiles(four));  // four parts: no partner
  EXPECT_EQ((std::vector<std::string>{"VID_2024_01_00_003.korv"}), Helper::getPairedFiles("VID_2024_01_00_003.korv"));
  EXPECT_TRUE(Helper::getPairedFiles("").empty());
}

// Only a trailing empty part is dropped: "a_" gives one part, but "_a" gives two, the first empty.
TEST(HelpersTest, SplitKeepsInnerEmptyParts) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"a", "", "b"}), Helper::split("a__b", "_"));
  EXPECT_EQ((V{"a"}), Helper::split("a_", "_"));
  EXPECT_EQ((V{"", "a"}), Helper::split("_a", "_"));
  EXPECT_EQ((V{"abc"}), Helper::split("abc", "_"));
  EXPECT_EQ(V{}, Helper::split("", "_"));
  EXPECT_EQ((V{"C:", "x", "y.korv"}), Helper::split("C:\\x\\y.korv", "\\"));
}

// The code follows the end of the folder's name after an underscore, with either slash: _916 gives
// 1, _11 gives 2, anything else 0. "clip916" lacks the underscore and "clip_916_" does not end in
// the number, so both give 0.
TEST(HelpersTest, ZippaAspectRatioFromTheFolderName) {
  const struct {
    const char* path;
    int32_t code;
  } cases[] = {
      {"/v/clip_916/a.korv", 1},   {"C:\\v\\clip_916\\a.korv", 1}, {"/v/clip__11/a.korv", 2},
      {"/v/clip_169/a.korv", 0},   {"/v/clip916/a.korv", 0},       {"/v/clip_916_/a.korv", 0},
      {"a.korv", 0},               {"", 0},                        {"/v/_916/a.korv", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, Helper::getZippaAspectRatio(c.path)) << c.path;
}

TEST(HelpersTest, OutputSizesAndViews) {
  const struct {
    int32_t code;
    bool video;
    int32_t w, h;
  } cases[] = {{0, true, 1920, 1080}, {1, true, 1080, 1920}, {2, true, 1080, 1080}, {7, true, 1920, 1080},
               {0, false, 2560, 1440}, {1, false, 1440, 2560}, {2, false, 2560, 2560}, {-1, false, 1920, 1080}};
  for (const auto& c : cases) {
    // Reset for each case, so a call that writes nothing fails instead of passing on the previous
    // sizes.
    int32_t w = 0, h = 0;
    Helper::getOutputSize(c.code, c.video, &w, &h);
    EXPECT_EQ(c.w, w) << c.code << " " << c.video;
    EXPECT_EQ(c.h, h) << c.code << " " << c.video;
  }
  int32_t ws = 0, hs = 0;
  Helper::getAspectRatio(1, &ws, &hs);
  EXPECT_EQ(9, ws);
  EXPECT_EQ(16, hs);
  // An unlisted code answers 1:1; the 9:16 left in the variables by the call before would fail
  // here.
  Helper::getAspectRatio(5, &ws, &hs);
  EXPECT_EQ(1, ws);
  EXPECT_EQ(1, hs);
  EXPECT_FLOAT_EQ(0.7417649f, Helper::getViewParameters(1)[0]);
  EXPECT_FLOAT_EQ(1.2217305f, Helper::getViewParameters(9)[0]);
  EXPECT_FLOAT_EQ(0.25f, Helper::getViewParameters(2)[5]);
}

TEST(HelpersTest, AccessoryOffsets) {
  EXPECT_EQ("", Helper::convertAccessoryOffset("", 1, 5));
  EXPECT_EQ("garbage", Helper::convertAccessoryOffset("garbage", 0, 5));
  // Lens type 27 already is the waterproof lens of a Kestra7; camera 6 has none.
  const std::string lens27 = korv::MakeRig(160, 27, 3, 1).OffsetText();
  // Capture starts after the first two calls, so only the two lens 27 conversions are counted;
  // both streams are taken, so the count does not depend on which one the log uses.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(lens27, Helper::convertAccessoryOffset(lens27, 1, 5));
  EXPECT_EQ(lens27, Helper::convertAccessoryOffset(lens27, 1, 6));
  std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("use waterproof offset: "); at != std::string::npos;
       at = log.find("use waterproof offset: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(2u, lines) << log;
}

TEST(HelpersTest, LogFileUnderHome) {
  const fs::path home = fs::path(testing::TempDir()) / "kormedia_home";
  // A folder left by an earlier run would let the directory check below pass even if the call made
  // nothing.
  fs::remove_all(home);
  fs::create_directories(home);
  const char* old = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old ? old : "";
  setenv("HOME", home.c_str(), 1);
  const std::string path = Helper::getLogFilePath();
  if (old) setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ((home / "korvani" / "korplugin.log").string(), path);
  EXPECT_TRUE(fs::is_directory(home / "korvani"));
  EXPECT_EQ(0u, Helper::getMediaPartSize(nullptr));
}

}  // namespace
}  // namespace kormedia
