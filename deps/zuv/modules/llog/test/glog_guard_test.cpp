/*
 * Checks that the program's logging macros win over glog's, whichever header a unit includes
 * first. Two helper units, one for each include order, log and check through these macros; the
 * tests point the sink at a temporary file and look for the expected lines in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "llog/llog.h"

// Defined in the helper units and declared here by hand, so the signatures must be kept equal.
void LogAfterCeres(const char* text);
void LogBeforeCeres(const char* text);
void CheckGreaterAfterCeres(int a, int b);
void CheckGreaterBeforeCeres(int a, int b);
int* CheckNotNullBeforeCeres(int* pointer);
double RotateXAfterCeres(double angle);
double RotateXBeforeCeres(double angle);

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path LogPath(const char* name) {
  const fs::path path = fs::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()) + ".log");
  // The sink appends, so a leftover file would mix old lines into the result.
  fs::remove(path);
  return path;
}

}  // namespace

// Both include orders of glog and the program log write LOG lines to the
// program's log file (glog's own logger would write to its own files).
TEST(GlogGuard, LogLinesReachTheProgramLogInBothOrders) {
  const fs::path path = LogPath("glog_guard");
  ASSERT_FALSE(LogSettings::Get().Set(1, path.string()));
  LogAfterCeres("line from the glog-first unit");
  LogBeforeCeres("line from the glog-after unit");
  const std::string text = ReadFile(path);
  // 0007 and 0008 are the source lines of the LOG statements in the helper units; adding a line
  // above them there breaks this test.
  EXPECT_NE(std::string::npos, text.find(" I glog_first_unit.cpp:0007:  line from the glog-first unit\n")) << text;
  EXPECT_NE(std::string::npos, text.find(" I glog_after_unit.cpp:0008:  line from the glog-after unit\n")) << text;
  fs::remove(path);
}

TEST(GlogGuard, CeresCodeRunsBesideTheProgramMacros) {
  // Turning the x axis by an angle about z gives y = sin(angle), which is 1 at a quarter turn.
  EXPECT_NEAR(1.0, RotateXAfterCeres(M_PI / 2), 1e-12);
  EXPECT_NEAR(1.0, RotateXBeforeCeres(M_PI / 2), 1e-12);
  int value = 3;
  EXPECT_EQ(&value, CheckNotNullBeforeCeres(&value));
  CheckGreaterAfterCeres(2, 1);
  CheckGreaterBeforeCeres(2, 1);
}

// A failed comparison check is the program's check line, in its log file.
TEST(GlogGuardDeathTest, ComparisonChecksAreTheProgramChecks) {
  const fs::path path = LogPath("glog_guard_check");
  // The statement runs in a child process, so the child opens the log file and the parent's sink
  // keeps its own. All three children append to one path, which the parent reads at the end.
  EXPECT_DEATH(
      {
        LogSettings::Get().Set(1, path.string());
        CheckGreaterAfterCeres(1, 2);
      },
      "");
  EXPECT_DEATH(
      {
        LogSettings::Get().Set(1, path.string());
        CheckGreaterBeforeCeres(1, 2);
      },
      "");
  EXPECT_DEATH(
      {
        LogSettings::Get().Set(1, path.string());
        CheckNotNullBeforeCeres(nullptr);
      },
      "");
  const std::string text = ReadFile(path);
  // The location appears twice: padded in the prefix and plain inside the brackets.
  EXPECT_NE(std::string::npos,
            text.find(" E glog_first_unit.cpp:0009:  [Check failed ((a) > (b)) glog_first_unit.cpp:9]after ceres\n"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find(" E glog_after_unit.cpp:0010:  [Check failed ((a) > (b)) glog_after_unit.cpp:10]before ceres\n"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find(" E glog_after_unit.cpp:0012:  [Check failed ('pointer' Must be non NULL) glog_after_unit.cpp:12]\n"))
      << text;
  fs::remove(path);
}
