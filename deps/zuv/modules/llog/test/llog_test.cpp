/*
 * Tests the stream log, its file sink, the printf-style log, the checks and the timer by what they
 * write. Console output is captured and matched against patterns, file output is read back from
 * temporary files, and failing checks run as death tests in child processes. The sink, the
 * settings and g_stlog are shared by the whole process, so a test that changes them affects the
 * later ones.
 */
#include "llog/llog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/process.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "[MM-DD hh:mm:ss.mmm]  <pid> <tid> <L> "
std::string PrefixPattern(char letter) {
  return "\\[\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]  " + std::to_string(kor::platform::ProcessId()) + " " +
         std::to_string(kor::platform::ThreadId()) + " " + letter + " ";
}

// The directory iterator's own descriptor is counted too. That does no harm when two results are
// compared, since both include it.
size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace

TEST(LogMessage, PrefixLayout) {
  // The forward slash stands before the last backslash, so it is cut away with the rest of the
  // path.
  const std::string prefix = LogMessage::FormatPrefix("a/b\\c\\widget.x", 11, INFO);
  EXPECT_TRUE(std::regex_match(prefix, std::regex(PrefixPattern('I') + "widget\\.x:0011:  "))) << prefix;
  EXPECT_NE(std::string::npos, LogMessage::FormatPrefix("f.cpp", 12345, ERROR).find(" E f.cpp:12345:  "));
  EXPECT_EQ("widget.x", LogMessage::BaseName("a/b\\c\\widget.x"));
  EXPECT_EQ("plain", LogMessage::BaseName("plain"));
}

TEST(LogMessage, StreamLineAndRouting) {
  CaptureStdout();
  CaptureStderr();
  LOG(VERBOSE) << "verbose " << 1;
  LOG(INFO) << "info " << 2;
  LOG(WARNING) << "warning " << 3;
  LOG(ERROR) << "error " << 4;
  const std::string out = GetCapturedStdout();
  const std::string err = GetCapturedStderr();
  // The prefix holds this process and thread id, so the lines must be logged by the thread that
  // builds the pattern.
  EXPECT_TRUE(std::regex_search(out, std::regex(PrefixPattern('V') + "llog_test\\.cpp:\\d{4}:  verbose 1\n")));
  EXPECT_TRUE(std::regex_search(out, std::regex(PrefixPattern('I') + "llog_test\\.cpp:\\d{4}:  info 2\n")));
  EXPECT_EQ(std::string::npos, out.find("warning"));
  EXPECT_TRUE(std::regex_search(err, std::regex(PrefixPattern('W') + "llog_test\\.cpp:\\d{4}:  warning 3\n")));
  EXPECT_TRUE(std::regex_search(err, std::regex(PrefixPattern('E') + "llog_test\\.cpp:\\d{4}:  error 4\n")));
  EXPECT_EQ(std::string::npos, err.find("info"));
}

TEST(LogMessage, MinLevel) {
  auto& settings = LogSettings::Get();
  EXPECT_TRUE(settings.Set(0, "WARNING"));
  EXPECT_EQ(WARNING, settings.minLevel);
  // An unknown level name still returns true; only the unchanged minLevel shows that it was
  // ignored.
  EXPECT_TRUE(settings.Set(0, "DEBUG"));
  EXPECT_EQ(WARNING, settings.minLevel);
  EXPECT_FALSE(settings.Set(7, "INFO"));
  CaptureStdout();
  LOG(INFO) << "hidden";
  EXPECT_EQ("", GetCapturedStdout());
  // Puts the lowest level back, because later tests expect their INFO lines to appear.
  settings.Set(0, "VERBOSE");
  EXPECT_EQ(VERBOSE, settings.minLevel);
}

TEST(LogFileSink, FileGetsLinesOnlyAfterOpenAndAppends) {
  const fs::path dir = fs::temp_directory_path() / ("llog_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path first = dir / "2026_12_21.log";
  const fs::path second = dir / "second.log";
  { std::ofstream(first) << "earlier content\n"; }

  CaptureStdout();
  LOG(INFO) << "before open";
  EXPECT_FALSE(LogFileSink::Get().Open(first.string()));
  LOG(INFO) << "after open";
  // Errors go to the file as well as to stderr; the file doesn't depend on the console stream
  // chosen.
  LOG(ERROR) << "an error";
  // Reopening closes the first file; later lines go to the second only.
  EXPECT_FALSE(LogSettings::Get().Set(1, second.string()));
  LOG(INFO) << "to second";
  GetCapturedStdout();

  const std::string text = ReadFile(first);
  // Position 0 shows that opening appended to the existing content instead of cutting it off.
  EXPECT_EQ(0u, text.find("earlier content\n"));
  EXPECT_EQ(std::string::npos, text.find("before open"));
  EXPECT_NE(std::string::npos, text.find("after open\n"));
  EXPECT_NE(std::string::npos, text.find(" E llog_test.cpp:"));
  EXPECT_EQ(std::string::npos, text.find("to second"));
  EXPECT_NE(std::string::npos, ReadFile(second).find("to second\n"));

  CaptureStderr();
  // Opening for append creates a missing file but not a missing directory, so this fails and
  // returns true.
  EXPECT_TRUE(LogFileSink::Get().Open((dir / "missing" / "x.log").string()));
  EXPECT_EQ(" open log file err........\n", GetCapturedStderr());
  fs::remove_all(dir);
}

TEST(LogFileSink, ReopeningClosesTheEarlierFile) {
  const fs::path file = fs::temp_directory_path() / ("llog_reopen_" + std::to_string(getpid()) + ".log");
  ASSERT_FALSE(LogFileSink::Get().Open(file.string()));
  // Counted after the first Open(), so one log file is already included. Twenty more opens must
  // leave the number as it is; a leak would add one each time.
  const size_t open = OpenDescriptors();
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(LogFileSink::Get().Open(file.string()));
  EXPECT_EQ(open, OpenDescriptors());
  fs::remove(file);
}

TEST(LogDeathTest, CheckLineIsInTheFileBeforeTheProcessEnds) {
  const fs::path file = fs::temp_directory_path() / ("llog_check_" + std::to_string(getpid()) + ".log");
  // The pattern below must match the whole file, so nothing from an earlier run may be left in it.
  fs::remove(file);
  EXPECT_DEATH(
      {
        LogFileSink::Get().Open(file.string());
        int x = 0;
        CHECK(x > 0) << "more";
      },
      "Check failed");
  // The whole line, in the console layout, written by the ended process.
  const std::string text = ReadFile(file);
  EXPECT_TRUE(std::regex_match(text, std::regex("\\[\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]  \\d+ \\d+ E "
                                                "llog_test\\.cpp:\\d{4,}:  \\[Check failed \\(x > 0\\) "
                                                "llog_test\\.cpp:[1-9]\\d*\\]more\n")))
      << text;
  fs::remove(file);
}

TEST(LogDeathTest, CheckWritesNoticeAndAborts) {
  int x = 0;
  // The dots in the pattern stand for the square brackets of the check line.
  EXPECT_DEATH(CHECK(x > 0) << "more", " E llog_test\\.cpp:0[0-9]+:  .Check failed \\(x > 0\\) llog_test\\.cpp:[0-9]+.more");
  CHECK(x == 0) << "not evaluated";  // passes, writes nothing
}

TEST(LogDeathTest, PrintfChecks) {
  int a = 1, b = 2;
  // The tag is "kor" because CheckFailed passes a null tag.
  EXPECT_DEATH(CHECK_EQ(a, b), "E kor:  CHECK_EQ\\(a, b\\) failed<1, 2>\\(llog_test\\.cpp:.*:[0-9]+\\)");
  EXPECT_DEATH(CHECK_NE(a, a), "CHECK_NE\\(a, a\\) failed<1, 1>\\(llog_test\\.cpp:[0-9]+:");
  EXPECT_DEATH(CHECK_OP(a, b, >), "CHECK_OP\\(a, b, >\\) failed<1, 2>\\(llog_test\\.cpp:[0-9]+ ");
  EXPECT_DEATH(CHECK_MSG(a == b, "need %d", 7), "CHECK_MSG\\(a == b\\) failed: need 7\\.\\(llog_test\\.cpp:[0-9]+ ");
  // Each side is evaluated once; a streamed message follows the line.
  int calls = 0;
  // The increment happens in the child process, so calls is still 0 here afterwards. The passing
  // CHECK_NE below raises it to 1, and a second evaluation would make it 2.
  EXPECT_DEATH(CHECK_EQ(++calls, 2) << " then " << calls, "CHECK_EQ\\(\\+\\+calls, 2\\) failed<1, 2>\\(.*\\) then 1");
  CHECK_EQ(a, 1);
  CHECK_OP(b, a, >);
  CHECK_NE(++calls, 0) << "not evaluated";
  EXPECT_EQ(1, calls);
}

TEST(STLog, TagLetterAndStream) {
  CaptureStdout();
  CaptureStderr();
  g_stlog.I("ffmpeg", "value %d", 5);
  // g_stlog is on descriptor 1, yet a W line must turn up on stderr; the null tag becomes "kor".
  g_stlog.W(nullptr, "careful");
  const std::string out = GetCapturedStdout();
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(out, std::regex(PrefixPattern('I') + "ffmpeg:  value 5\n"))) << out;
  EXPECT_TRUE(std::regex_match(err, std::regex(PrefixPattern('W') + "kor:  careful\n"))) << err;
}

TEST(STLog, LongLinesAreCutTo1023Bytes) {
  // The 2000 characters are cut to 1023 when the message is formatted. The prefix then pushes the
  // line past its buffer, so it is cut again and ends in 'x' without a newline.
  const std::string big(2000, 'x');
  CaptureStdout();
  g_stlog.D("t", "%s", big.c_str());
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(1023u, out.size());
  EXPECT_NE('\n', out.back());
  // The message itself was cut to 1023 bytes before the line was built.
  EXPECT_LT(out.size() - out.find("xxx"), 1023u);
}

TEST(STLog, FailedWriteIsReported) {
  // Writing to it returns -1, and that value appears in the notice as the number of bytes written.
  STLog closed(1000000);  // no such descriptor
  CaptureStderr();
  closed.I("t", "lost");
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(err, std::regex("log write not complete, -1/\\d+\\(Bad file descriptor\\)\n"))) << err;
}

TEST(STLog, SetupOnlyActsOnStandardError) {
  CaptureStderr();
  g_stlog.setup("/tmp/never_opened.log");
  EXPECT_EQ("log instance have inited\n", GetCapturedStderr());
  // The refused call must leave the logger on stdout.
  EXPECT_EQ(1, g_stlog.fd());

  const fs::path file = fs::temp_directory_path() / ("stlog_" + std::to_string(getpid()) + ".log");
  STLog log(2);
  log.setup(file.c_str());
  // After setup() the descriptor is no longer 1, so the error line isn't moved to stderr and goes
  // to the file.
  log.E("t", "to file");
  // STLog writes without a buffer, so the line can be read while the descriptor is still open.
  EXPECT_NE(std::string::npos, ReadFile(file).find("E t:  to file\n"));
  fs::remove(file);

  STLog failing(2);
  CaptureStderr();
  failing.setup("/nonexistent/dir/x.log");
  EXPECT_NE(std::string::npos, GetCapturedStderr().find("STLog::setup(file=/nonexistent/dir/x.log) failed: "));
  // A failed setup() keeps stderr, so the logger stays usable and setup() could be tried again.
  EXPECT_EQ(2, failing.fd());
}

TEST(PerformanceTracking, LogsElapsedMilliseconds) {
  CaptureStdout();
  { kor::PerformanceTrackingObj timer("decode"); }
  const std::string out = GetCapturedStdout();
  EXPECT_TRUE(std::regex_search(out, std::regex(":  \\[decode\\] in \\[\\d+ ms\\]\n"))) << out;
}
