// Engine log: level filter, loggers, assertion reports.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "Core/Assertion.h"
#include "Core/Log.h"

using namespace Oryol;

namespace {

// Keeps each message as "level:text", with the level as its number, so a test can compare whole
// strings.
class RecordingLogger : public Logger {
public:
    void VPrint(Log::Level level, const char* fmt, va_list args) override {
        // Text of 256 characters or more is cut to 255 plus the terminator.
        char buf[256];
        vsnprintf(buf, sizeof(buf), fmt, args);
        lines.push_back(std::to_string(int(level)) + ":" + buf);
        // keep the text visible for death tests of this process
        fputs(buf, stderr);
    }
    // The condition goes to both streams: stdout serves the tests that capture output, stderr
    // serves EXPECT_DEATH, which matches the dying process's standard error. msg may be null and
    // is replaced before it reaches %s.
    void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) override {
        fprintf(stdout, "logger assert cond=%s msg=%s\n", cond, msg ? msg : "(null)");
        // An abort may follow at once and need not flush buffered output.
        fflush(stdout);
        fprintf(stderr, "cond=%s\n", cond);
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(LogDeathTest, FailedAssertionAborts) {
    int x = 1;
    // Either alternative will do: the first is the banner text, the second is what RecordingLogger
    // prints if one is registered.
    EXPECT_DEATH(o_assert(x == 2), "ORYOL ASSERT: x == 2|cond=x == 2");
}

TEST(LogTest, BannerFormatWithoutLogger) {
    // run the reporting part only (no abort) and inspect standard output
    if (Log::NumLoggers() != 0) GTEST_SKIP() << "a logger is registered already";
    testing::internal::CaptureStdout();
    Log::AssertMsg("a == b", nullptr, "file.cc", 12, "void f()");
    const std::string out = testing::internal::GetCapturedStdout();
    // The null message must come out as "none".
    EXPECT_NE(out.find("*** ORYOL ASSERT: a == b\n  msg=none\n  file=file.cc\n  line=12\n  func=void f()\n  callstack:\n"),
              std::string::npos);
    const size_t cs = out.find("callstack:\n");
    // The header is 11 characters long, so a size above cs + 12 means at least two characters
    // follow it.
    EXPECT_GT(out.size(), cs + 12) << "call stack is empty";
}

TEST(LogTest, LevelFilterAndLongMessages) {
    if (Log::NumLoggers() != 0) GTEST_SKIP() << "a logger is registered already";
    Log::SetLogLevel(Log::Level::Warn);
    testing::internal::CaptureStdout();
    Log::Info("info line\n");
    Log::Debug("debug line\n");
    Log::Warn("warn line\n");
    Log::Error("error line\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "warn line\nerror line\n");
    // The level is shared by the whole process, so it is opened again for the Info call below and
    // for later tests.
    Log::SetLogLevel(Log::Level::Debug);

    std::string big(5000, 'm');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Log::Info("%s", big.c_str());
    out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.size(), 5000u);
    // the debugger channel (standard error here) gets it cut to 4095
    EXPECT_EQ(err.find(std::string(4095, 'm')), 0u);
    // With the check above, this pins the cut: a run of 4095 is there, a run of 4096 is not.
    EXPECT_EQ(err.find(std::string(4096, 'm')), std::string::npos);
}

TEST(LogTest, LoggerReceivesMessagesAndAssertions) {
    Ptr<RecordingLogger> logger(new RecordingLogger());
    // The raw pointer stays usable after the local Ptr is cleared because the log's list holds a
    // reference.
    RecordingLogger* raw = logger.get();
    const int before = Log::NumLoggers();
    Log::AddLogger(Ptr<Logger>(logger.get()));
    Log::AddLogger(Ptr<Logger>());
    // Two calls raise the count by one, since the empty Ptr is not added.
    EXPECT_EQ(Log::NumLoggers(), before + 1);
    // the list keeps the logger alive
    logger = nullptr;
    EXPECT_EQ(raw->GetRefCount(), 1 + 0);
    Log::Warn("value %d\n", 7);
    ASSERT_FALSE(raw->lines.empty());
    // Warn has the number 2, hence the prefix.
    EXPECT_EQ(raw->lines.back(), "2:value 7\n");
    testing::internal::CaptureStdout();
    Log::AssertMsg("cond", nullptr, "f.cc", 1, "fn");
    const std::string out = testing::internal::GetCapturedStdout();
    // The exact match shows that the logger's report replaces the banner and that Log::AssertMsg
    // returns to its caller.
    EXPECT_EQ(out, "logger assert cond=cond msg=(null)\n");
}
