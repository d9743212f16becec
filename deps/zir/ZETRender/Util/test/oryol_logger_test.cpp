// The engine log bridge: engine messages and assertion reports as program
// log lines, read back from the program's log file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Log.h"
#include "Core/Ptr.h"
#include "Util/OryolLogger.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

// The non-empty lines the program log writes while it lives, from its log
// file (engine messages keep their own trailing newline).
class LogLines {
 public:
  // One file per process and use: ctest runs the tests as parallel processes.
  LogLines()
      : path_(testing::TempDir() + "oryol_logger_" + std::to_string(getpid()) + "_" + std::to_string(counter_++) +
              ".log") {
    std::remove(path_.c_str());
    EXPECT_FALSE(LogSettings::Get().Set(1, path_));
  }
  std::vector<std::string> Read() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// "<time>  <pid> <tid> <letter> <file>:<line>:  <text>": the letter, the
// file and the text.
struct Parsed {
  std::string letter, file, text;
};
Parsed Parse(const std::string& line) {
  std::istringstream in(line);
  std::string date, time, pid, tid, letter, location;
  in >> date >> time >> pid >> tid >> letter >> location;
  const size_t text = line.find(":  ", line.find(location));
  return {letter, location.substr(0, location.find(':')), text == std::string::npos ? "" : line.substr(text + 3)};
}

void EngineMessage(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  OryolLogger().VPrint(static_cast<Oryol::Log::Level>(level), fmt, args);
  va_end(args);
}

TEST(OryolLoggerTest, LevelsMapAndTextIsUnchanged) {
  LogLines log;
  const struct {
    int level;
    const char* letter;
  } cases[] = {{4, "V"}, {3, "I"}, {2, "W"}, {1, "E"}, {0, "I"}, {5, "I"}};
  for (const auto& c : cases) EngineMessage(c.level, "level %d: %s %5.2f|", c.level, "text", 1.5);
  const auto lines = log.Read();
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = Parse(lines[i]);
    EXPECT_EQ(p.letter, cases[i].letter) << lines[i];
    EXPECT_EQ(p.file, "OryolLogger.cpp") << lines[i];
    EXPECT_EQ(p.text, "level " + std::to_string(cases[i].level) + ": text  1.50|") << lines[i];
  }
}

TEST(OryolLoggerTest, AssertionReport) {
  LogLines log;
  OryolLogger logger;
  logger.AssertMsg("size > 0", "empty mesh", "Gfx/Mesh.cc", 42, "Setup");
  logger.AssertMsg("ok", nullptr, "a.cc", 7, "f");
  const auto lines = log.Read();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Parse(lines[0]).letter, "E");
  EXPECT_EQ(Parse(lines[0]).text, "ASSERT size > 0 fail: empty mesh. [Gfx/Mesh.cc#42 Setup]");
  EXPECT_EQ(Parse(lines[1]).text, "ASSERT ok fail: . [a.cc#7 f]");
}

// Last: it registers the bridge with the engine for the rest of the process.
TEST(OryolLoggerTest, SetUpFromEightThreadsRegistersOneLogger) {
  const int before = Oryol::Log::NumLoggers();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(SetUpOryolLogger);
  for (auto& t : threads) t.join();
  SetUpOryolLogger();
  ASSERT_EQ(Oryol::Log::NumLoggers(), before + 1);
  // the engine holds the only reference
  EXPECT_EQ(Oryol::Log::GetLogger(before)->GetRefCount(), 2);  // the list's and the one just returned

  LogLines log;
  Oryol::Log::SetLogLevel(Oryol::Log::Level::Debug);
  Oryol::Log::Warn("engine says %d\n", 7);
  Oryol::Log::Debug("detail\n");
  const auto lines = log.Read();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Parse(lines[0]).letter, "W");
  EXPECT_EQ(Parse(lines[0]).text, "engine says 7");
  EXPECT_EQ(Parse(lines[1]).letter, "V");
}

}  // namespace
}  // namespace zetrender
