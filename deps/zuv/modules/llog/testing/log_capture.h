#pragma once

// Test helper: the program log's lines written while a capture lives, read
// back from a log file of the capture's own (the log sink is pointed at it).
//
//   kor::testing::LogCapture log;
//   run();
//   EXPECT_EQ(log.Texts('W', "OpenGL has ").size(), 2u);

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "llog/llog.h"

namespace kor {
namespace testing {

class LogCapture {
 public:
  LogCapture() {
    const char* tmp = std::getenv("TEST_TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/log_capture_" + std::to_string(::getpid()) + "_" +
            std::to_string(reinterpret_cast<uintptr_t>(this)) + ".log";
    std::remove(path_.c_str());
    opened_ = !LogFileSink::Get().Open(path_);
  }
  ~LogCapture() { std::remove(path_.c_str()); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool opened() const { return opened_; }

  // (level letter V/I/W/E, text after the location) of every line so far.
  std::vector<std::pair<char, std::string>> Lines() const {
    std::vector<std::pair<char, std::string>> lines;
    std::ifstream file(path_);
    static const std::regex line(R"(^\S+ \S+\s+\d+ \d+ ([VIWE]) \S+:\s+(.*)$)");
    std::string text;
    std::smatch match;
    while (std::getline(file, text)) {
      if (std::regex_match(text, match, line)) lines.emplace_back(match[1].str()[0], match[2].str());
    }
    return lines;
  }

  // The texts of the lines of `level` that begin with `start`.
  std::vector<std::string> Texts(char level, const std::string& start) const {
    std::vector<std::string> found;
    for (const auto& [l, text] : Lines()) {
      if (l == level && text.compare(0, start.size(), start) == 0) found.push_back(text);
    }
    return found;
  }

 private:
  std::string path_;
  bool opened_ = false;
};

}  // namespace testing
}  // namespace kor
