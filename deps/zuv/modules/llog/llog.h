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
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "llog/string_printf.h"

// glog (which Ceres includes) defines LOG, CHECK and the rest under the same
// names. It is taken in here, before this header's macros, so that in either
// include order its own include guard makes every later #include of it a
// no-op and the definitions below are the ones in force.
#if defined(__has_include)
#if __has_include(<glog/logging.h>) && !defined(LLOG_WITHOUT_GLOG)
#include <glog/logging.h>
#include "llog/private/glog_undef.h"
#endif
#endif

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

// The two sides' texts when `test` fails on them, nothing when it holds.
template <typename A, typename B, typename Test>
std::optional<std::pair<std::string, std::string>> FailedValues(const A& a, const B& b, Test test) {
  if (test(a, b)) return std::nullopt;
  return std::make_pair(ValueText(a), ValueText(b));
}

// A failed printf-style check: its line plus what was streamed after it,
// written by CheckFailed when the statement ends.
class CheckOpMessage {
 public:
  explicit CheckOpMessage(std::string line) : line_(std::move(line)) {}
  CheckOpMessage(const CheckOpMessage&) = delete;
  CheckOpMessage& operator=(const CheckOpMessage&) = delete;
  ~CheckOpMessage() { CheckFailed(line_ + extra_.str()); }
  std::ostream& stream() { return extra_; }

 private:
  std::string line_;
  std::ostringstream extra_;
};

template <typename T>
T CheckNotNull(T&& value, const char* text, const char* file, const char* function, int line) {
  if (value == nullptr) ::LogMessage(text, file, function, line).stream();
  return std::forward<T>(value);
}
}  // namespace llog_internal

#define LLOG_FILE ::llog_internal::StripDirectory(__FILE__)

#define LOG(severity) ::LogMessage(LLOG_FILE, __func__, __LINE__, ::severity).stream()

#define CHECK(condition) \
  (condition) ? (void)0 : ::LogMessageVoidify() & ::LogMessage(#condition, LLOG_FILE, __func__, __LINE__).stream()

// The printf-style comparison checks evaluate each side once and take a
// streamed message, which is appended to their line.
#define LLOG_CHECK_COMPARE_(a, b, op, ...)                                                                   \
  while (const auto llog_values_ = ::llog_internal::FailedValues(                                            \
             (a), (b), [](const auto& llog_x_, const auto& llog_y_) { return bool(llog_x_ op llog_y_); })) \
  ::llog_internal::CheckOpMessage(::StringPrintf(__VA_ARGS__)).stream()

#define LLOG_A_ llog_values_->first.c_str()
#define LLOG_B_ llog_values_->second.c_str()

#define CHECK_EQ(a, b)                                                                                              \
  LLOG_CHECK_COMPARE_(a, b, ==, "CHECK_EQ(%s, %s) failed<%s, %s>(%s:%s:%d)", #a, #b, LLOG_A_, LLOG_B_, LLOG_FILE, \
                      __PRETTY_FUNCTION__, __LINE__)

#define CHECK_NE(a, b)                                                                                              \
  LLOG_CHECK_COMPARE_(a, b, !=, "CHECK_NE(%s, %s) failed<%s, %s>(%s:%d:%s)", #a, #b, LLOG_A_, LLOG_B_, LLOG_FILE, \
                      __LINE__, __PRETTY_FUNCTION__)

#define CHECK_OP(a, b, op)                                                                                      \
  LLOG_CHECK_COMPARE_(a, b, op, "CHECK_OP(%s, %s, %s) failed<%s, %s>(%s:%d %s)", #a, #b, #op, LLOG_A_, LLOG_B_, \
                      LLOG_FILE, __LINE__, __PRETTY_FUNCTION__)

#define CHECK_MSG(condition, ...)                                                                                 \
  do {                                                                                                            \
    if (!(condition))                                                                                             \
      ::llog_internal::CheckFailed(::StringPrintf("CHECK_MSG(%s) failed: %s.(%s:%d %s)", #condition,              \
                                                  ::StringPrintf(__VA_ARGS__).c_str(), LLOG_FILE, __LINE__,       \
                                                  __PRETTY_FUNCTION__));                                          \
  } while (0)

// The usual comparison, debug and verbose forms, on the program log. Each
// takes a streamed message like CHECK.
#define CHECK_LT(a, b) CHECK((a) < (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))
#define CHECK_NOTNULL(value) \
  ::llog_internal::CheckNotNull((value), "'" #value "' Must be non NULL", LLOG_FILE, __func__, __LINE__)

#define LOG_IF(severity, condition) !(condition) ? (void)0 : ::LogMessageVoidify() & LOG(severity)

// Verbose level 0 is written as VERBOSE; higher levels are off.
#define VLOG_IS_ON(level) ((level) <= 0)
#define VLOG(level) LOG_IF(VERBOSE, VLOG_IS_ON(level))

#ifdef NDEBUG
// Compiled but never evaluated.
#define DCHECK(condition) \
  while (false) CHECK(condition)
#else
#define DCHECK(condition) CHECK(condition)
#endif
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
