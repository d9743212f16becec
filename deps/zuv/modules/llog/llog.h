#pragma once

// The program-wide log.
//
//   LOG(INFO) << "opened " << path;         one line, console and log file
//   CHECK(size > 0) << "empty frame";       error line, then abort()
//   g_stlog.W("ffmpeg", "%s", text);        printf-style, console only
//   CHECK_EQ(a, b); CHECK_MSG(ok, "%d", n); printf-style checks, then abort()

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "llog/string_printf.h"

enum LogSeverity : int {
  VERBOSE = 0,
  INFO = 1,
  WARNING = 2,
  ERROR = 3,
};

namespace llog_internal {
// The part of `path` after its last '/'.
constexpr const char* StripDirectory(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}
}  // namespace llog_internal

// "[03-07 14:05:09.042]": local wall-clock time with milliseconds.
std::string FormatLogTime();

// One stream log line being built.
class LogMessage {
 public:
  LogMessage(const char* file, const char* function, int line, LogSeverity severity);
  // The form used by CHECK: severity ERROR, fatal.
  LogMessage(const char* condition, const char* file, const char* function, int line);
  ~LogMessage();

  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }
  std::string str() const { return stream_.str(); }
  int severity() const { return severity_; }
  bool fatal() const { return fatal_; }

  static std::string FormatPrefix(const char* file, int line, int severity);
  // The part of `file` after its last backslash.
  static std::string BaseName(const std::string& file);

 private:
  std::ostringstream stream_;
  int severity_;
  bool fatal_;
};

// Turns the stream expression of CHECK into void so it fits a conditional.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

class LogFileSink {
 public:
  static LogFileSink& Get();
  // Opens `path` for appending. Returns true when opening FAILED.
  bool Open(const std::string& path);
  void Write(const LogMessage& message);
  ~LogFileSink();

 private:
  LogFileSink() = default;
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

class LogSettings {
 public:
  static LogSettings& Get();
  // Option 0: lowest severity written ("VERBOSE", "INFO", "WARNING",
  // "ERROR"; other texts change nothing), returns true. Option 1: opens the
  // log file, returns LogFileSink::Open's result. Others: false.
  bool Set(int option, const std::string& value);
  int minLevel = VERBOSE;

 private:
  LogSettings() = default;
};

// printf-style logger on one file descriptor; lines of at most 1023 bytes,
// console only. A null tag reads "kor".
class STLog {
 public:
  explicit constexpr STLog(int fd) : fd_(fd) {}

  void V(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void D(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void I(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void W(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void E(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

  void Write(const char* tag, const char* letter, const char* message);
  void setup(const char* file);
  int fd() const { return fd_; }

  static constexpr size_t kLineSize = 1024;

 private:
  void Formatted(const char* tag, const char* letter, const char* format, va_list args);
  int fd_;
};

extern STLog g_stlog;

namespace kor {

// Logs how long the enclosing scope took: "[name] in [12 ms]".
class PerformanceTrackingObj {
 public:
  explicit PerformanceTrackingObj(const std::string& name);
  ~PerformanceTrackingObj();

 private:
  std::string name_;
  int64_t start_;
};

}  // namespace kor

namespace llog_internal {
template <typename T>
std::string ValueText(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
inline std::string ValueText(const char* value) { return value ? value : "(null)"; }
[[noreturn]] void CheckFailed(const std::string& line);
}  // namespace llog_internal

#define LLOG_FILE ::llog_internal::StripDirectory(__FILE__)

#define LOG(severity) ::LogMessage(LLOG_FILE, __func__, __LINE__, ::severity).stream()

#define CHECK(condition) \
  (condition) ? (void)0 : ::LogMessageVoidify() & ::LogMessage(#condition, LLOG_FILE, __func__, __LINE__).stream()

#define CHECK_EQ(a, b)                                                                                              \
  do {                                                                                                              \
    const auto& llog_a_ = (a);                                                                                      \
    const auto& llog_b_ = (b);                                                                                      \
    if (!(llog_a_ == llog_b_))                                                                                      \
      ::llog_internal::CheckFailed(::StringPrintf("CHECK_EQ(%s, %s) failed<%s, %s>(%s:%s:%d)", #a, #b,             \
                                                  ::llog_internal::ValueText(llog_a_).c_str(),                      \
                                                  ::llog_internal::ValueText(llog_b_).c_str(), LLOG_FILE,           \
                                                  __PRETTY_FUNCTION__, __LINE__));                                  \
  } while (0)

#define CHECK_NE(a, b)                                                                                              \
  do {                                                                                                              \
    const auto& llog_a_ = (a);                                                                                      \
    const auto& llog_b_ = (b);                                                                                      \
    if (!(llog_a_ != llog_b_))                                                                                      \
      ::llog_internal::CheckFailed(::StringPrintf("CHECK_NE(%s, %s) failed<%s, %s>(%s:%d:%s)", #a, #b,             \
                                                  ::llog_internal::ValueText(llog_a_).c_str(),                      \
                                                  ::llog_internal::ValueText(llog_b_).c_str(), LLOG_FILE, __LINE__, \
                                                  __PRETTY_FUNCTION__));                                            \
  } while (0)

#define CHECK_OP(a, b, op)                                                                                          \
  do {                                                                                                              \
    const auto& llog_a_ = (a);                                                                                      \
    const auto& llog_b_ = (b);                                                                                      \
    if (!(llog_a_ op llog_b_))                                                                                      \
      ::llog_internal::CheckFailed(::StringPrintf("CHECK_OP(%s, %s, %s) failed<%s, %s>(%s:%d %s)", #a, #b, #op,    \
                                                  ::llog_internal::ValueText(llog_a_).c_str(),                      \
                                                  ::llog_internal::ValueText(llog_b_).c_str(), LLOG_FILE, __LINE__, \
                                                  __PRETTY_FUNCTION__));                                            \
  } while (0)

#define CHECK_MSG(condition, ...)                                                                                 \
  do {                                                                                                            \
    if (!(condition))                                                                                             \
      ::llog_internal::CheckFailed(::StringPrintf("CHECK_MSG(%s) failed: %s.(%s:%d %s)", #condition,              \
                                                  ::StringPrintf(__VA_ARGS__).c_str(), LLOG_FILE, __LINE__,       \
                                                  __PRETTY_FUNCTION__));                                          \
  } while (0)
