/*
 * Checks the rules that read meaning out of file names: video and DNG extensions, the _00_ and
 * _10_ tokens of lens 0 and lens 1, and the rewriting of a lens 1 name to its lens 0 partner.
 * These rules are tried on plain strings whose files need not exist; only the last test touches
 * the disk.
 */
#include "models/file_name_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace atelier {
namespace {

using namespace FileNameRules;

TEST(FileNameRulesTest, VideoAndLensNames) {
  // The lens and video answers are independent: .Korv fails as a video, yet the name still holds
  // the lens 1 token. In these rows dual is true exactly when the name is a video and has either
  // lens.
  struct Case {
    const char* name;
    bool video, lens0, lens1, dual;
  };
  const Case cases[] = {
      {"VID_1_00_001.korv", true, true, false, true},
      {"VID_1_10_001.KORV", true, false, true, true},
      {"VID_1_10_001.Korv", false, false, true, false},  // only the six spellings
      {"VID_1_00_001.mov", true, true, false, true},
      {"clip.Mp4", false, false, false, false},
      {"/media/a_00_b/clip.mp4", true, true, false, true},  // the token may sit in a folder
      {"_00_x.mp4", true, false, false, false},              // nothing before the token
      {"a_00_", false, false, false, false},                 // nothing after it
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsVideoFileName(c.name), c.video);
    EXPECT_EQ(IsLens0Name(c.name), c.lens0);
    EXPECT_EQ(IsLens1Name(c.name), c.lens1);
    EXPECT_EQ(IsDualLensVideo(c.name), c.dual);
  }
}

TEST(FileNameRulesTest, Lens0PartnerRewritesTheLastToken) {
  EXPECT_EQ(GetLens0Name("IMG_10_a_10_b"), "IMG_10_a_00_b");
  EXPECT_EQ(GetLens0Name("/d/VID_1_10_001.korv"), "/d/VID_1_00_001.korv");
  // A name without the _10_ token comes back unchanged.
  EXPECT_EQ(GetLens0Name("IMG_00_b"), "IMG_00_b");
  EXPECT_EQ(GetLens0Name(""), "");
}

TEST(FileNameRulesTest, DngNamesAndExtensions) {
  for (const char* yes : {"x.DNG", "x.dng", "x.Dng", "/a.b/IMG_1.dng"}) EXPECT_TRUE(IsDngName(yes)) << yes;
  for (const char* no : {"x.dng.jpg", "", "dng", "x.dngx"}) EXPECT_FALSE(IsDngName(no)) << no;

  EXPECT_EQ(ReplaceExtension("/a/b.dng", "korp"), "/a/b.korp");
  // Without a dot the whole name is replaced. The new extension is passed without its dot.
  EXPECT_EQ(ReplaceExtension("b", "korp"), "korp");
  EXPECT_EQ(ReplaceExtension("/a.d/b", "korp"), "/a.korp");  // the last dot of the whole string
  EXPECT_EQ(ReplaceExtension("b.", "korp"), "b.korp");
}

TEST(FileNameRulesTest, ExistingFileIsARegularFile) {
  // The non-ASCII letters in folder and file name check that such paths survive the trip through
  // string().
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "file_name_rules_ü";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "VID_ä_00_1.korv";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // checks.
  std::ofstream(file) << "x";
  EXPECT_TRUE(IsExistingFile(file.string()));
  EXPECT_FALSE(IsExistingFile(dir.string()));
  EXPECT_FALSE(IsExistingFile((dir / "missing").string()));
  EXPECT_FALSE(IsExistingFile(""));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace atelier
