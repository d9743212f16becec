// The system block that opens each start's log, under X with the software
// renderer, against what glxinfo and /proc say.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <QCoreApplication>

#include "kor_test/shell.h"
#include "llog/llog.h"
#include "utilities/helpers.h"
#include "utilities/path_resolver.h"
#include "utilities/test/app_test_support.h"

namespace atelier {
namespace {

// The value after "key:" in a "key: value" listing.
std::string ValueOf(const std::string& listing, const std::string& key) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // The key may stand anywhere in a line, and the first line with a colon after it wins.
    // /proc/cpuinfo repeats "model name" for each processor, so the first one is taken.
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const size_t colon = line.find(':', at + key.size());
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    // A value of blanks only gives "" just as a missing key does, so a caller that needs a value
    // has to check for empty.
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

std::vector<std::string> Messages(const std::string& log) {
  std::vector<std::string> messages;
  const std::regex prefix(R"(^\[[^\]]*\]\s+\d+\s+\d+ [VIWE] [^:]+:\d+:  (.*)$)");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, prefix)) messages.push_back(m[1].str());
  }
  return messages;
}

TEST(SystemInfoTest, BlockOpensTheDaysLog) {
  const std::string path = util::PathResolver::GetLogFilePath().toLocal8Bit().toStdString();
  // The sink is opened before the block is logged, so that the block lands in this file. The
  // indexes below count from the file's first message, so anything logged ahead of the block would
  // shift them.
  ASSERT_FALSE(LogFileSink::Get().Open(path));
  util::Helpers::logSystemInfo();
  const std::vector<std::string> lines = Messages(test::ReadFile(path));
  ASSERT_GE(lines.size(), 10u) << test::ReadFile(path);

  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Korvani Atelier, Commit: [0-9a-f]{40}, Version: 3\\.4\\.3")))
      << lines[0];
  EXPECT_EQ(lines[1], std::string("Qt Version: ") + QT_VERSION_STR);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(Build at: [A-Z][a-z]{2} \d\d \d{4} \d\d:\d\d:\d\d)")))
      << lines[2];
  EXPECT_EQ(lines[3], "Installation Location: " + QCoreApplication::applicationDirPath().toStdString());
  EXPECT_EQ(lines[4], "Available Video Adapters:");
  const std::string renderer = ValueOf(kor_test::Shell("glxinfo -B 2>/dev/null"), "OpenGL renderer string");
  ASSERT_FALSE(renderer.empty());
  EXPECT_EQ(lines[5], "\tAdapter 1 name: " + renderer);
  EXPECT_TRUE(std::regex_match(lines[6], std::regex("\t  Dedicated VRAM: \\d+"))) << lines[6];
  EXPECT_EQ(lines[7], "\t  Shared VRAM: 0");
  size_t next = 8;
  // At least one output is required and its format checked; the loop then steps over further
  // outputs by their prefix alone.
  EXPECT_TRUE(std::regex_match(lines[next], std::regex(R"(\t  output 1: pos = \{ -?\d+,-?\d+ \}, size = \{ \d+,\d+\})")))
      << lines[next];
  while (next < lines.size() && lines[next].rfind("\t  output", 0) == 0) ++next;
  // With one output next is 9, so at least 12 messages are needed here.
  ASSERT_LT(next + 2, lines.size());
  EXPECT_TRUE(std::regex_match(lines[next], std::regex(R"(Linux Version: \S+ \(.+; 64bit\))"))) << lines[next];
  const std::string cpu = ValueOf(test::ReadFile("/proc/cpuinfo"), "model name");
  EXPECT_EQ(lines[next + 1], "CPU Name: " + cpu);
  size_t memory = next + 2;
  // The speed line is optional: the memory line follows the CPU name directly when it is absent.
  if (lines[memory].rfind("CPU Speed: ", 0) == 0) {
    EXPECT_TRUE(std::regex_match(lines[memory], std::regex(R"(CPU Speed: \d+MHz)"))) << lines[memory];
    ++memory;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[memory], m, std::regex(R"(Physical Memory: (\d+)MB Total (\d+)MB Free )")))
      << lines[memory];
  const long total_kib = std::stol(ValueOf(test::ReadFile("/proc/meminfo"), "MemTotal"));
  // Integer division drops the fraction: 16316412 kB gives 15933, while rounding would give 15934.
  // The tolerance of 1 accepts both.
  EXPECT_NEAR(std::stol(m[1].str()), total_kib / 1024, 1);
  EXPECT_LE(std::stol(m[2].str()), std::stol(m[1].str()));
}

TEST(SystemInfoTest, WithoutGraphicsOneWarningReplacesTheAdapter) {
  const test::ChildResult child = test::RunChild(ATELIER_CHILD, {"sysinfo"});
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_NE(child.out.find("Available Video Adapters:"), std::string::npos);
  EXPECT_EQ(child.out.find("Adapter 1 name"), std::string::npos);
  // The whole list is compared, so a second prefixed message on the child's stderr would fail too.
  EXPECT_EQ(Messages(child.err), std::vector<std::string>{"Failed to create an OpenGL context: no GUI application"});
  EXPECT_NE(child.out.find("Physical Memory: "), std::string::npos);
}

}  // namespace
}  // namespace atelier
