/*
 * Writes timestamped log lines along two paths. A LogMessage gathers streamed text behind its
 * prefix and, when destroyed, hands the whole line to the single LogFileSink, which drops it if it
 * is below LogSettings::minLevel, prints it and copies it to the log file if one is open. STLog
 * formats printf-style into fixed buffers and writes straight to a descriptor, so neither the
 * level filter nor the log file applies to it. A failed check takes one of these paths and then
 * aborts.
 */
#include "llog/llog.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"

// Starts on descriptor 1, so setup() on this object only prints its notice; setup() acts on a
// logger whose descriptor is still 2.
STLog g_stlog(1);

namespace {

const char* LevelLetter(int severity) {
  switch (severity) {
    case VERBOSE: return "V";
    case INFO: return "I";
    case WARNING: return "W";
    default: return "E";
  }
}

}  // namespace

std::string FormatLogTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  // The reentrant form fills the caller's own tm, so threads that log at once don't share a result
  // buffer.
  localtime_r(&seconds, &local);
  char date[64] = {};
  strftime(date, sizeof date, "%m-%d %T", &local);
  char text[96];
  // Microseconds are cut, not rounded, to milliseconds: 45678 gives 45, printed as ".045".
  snprintf(text, sizeof text, "[%s.%03d]", date, static_cast<int>(now.tv_usec / 1000));
  return text;
}

// ---- LogMessage -------------------------------------------------------------

LogMessage::LogMessage(const char* file, const char* /*function*/, int line, LogSeverity severity)
    : severity_(severity), fatal_(false) {
  stream_ << FormatPrefix(file, line, severity_);
}

LogMessage::LogMessage(const char* condition, const char* file, const char* /*function*/, int line)
    : severity_(ERROR), fatal_(true) {
  // The text streamed after the check lands behind the closing bracket, as in "[Check failed (x >
  // 0) f.cpp:9]more".
  stream_ << FormatPrefix(file, line, severity_) << "[Check failed (" << condition << ") " << BaseName(file) << ":"
          << line << "]";
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  // The sink flushes its file before it returns. abort() need not flush stdio buffers, so a check
  // line has to be written before it.
  LogFileSink::Get().Write(*this);
  if (fatal_) abort();
}

// Splits at the last backslash only: "a/b\c\widget.x" gives "widget.x", and a name without a
// backslash comes back whole.
std::string LogMessage::BaseName(const std::string& file) {
  const auto slash = file.find_last_of('\\');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string LogMessage::FormatPrefix(const char* file, int line, int severity) {
  // The line number is padded to four digits but never cut: 11 gives "0011" and 12345 stays
  // "12345".
  const std::string location = StringPrintf("%s:%04d", BaseName(file ? file : "").c_str(), line);
  return StringPrintf("%s  %lu %lu %s %s:  ", FormatLogTime().c_str(),
                      static_cast<unsigned long>(kor::platform::ProcessId()),
                      static_cast<unsigned long>(kor::platform::ThreadId()), LevelLetter(severity), location.c_str());
}

// ---- LogFileSink ------------------------------------------------------------

LogFileSink& LogFileSink::Get() {
  static LogFileSink sink;
  return sink;
}

LogFileSink::~LogFileSink() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) fclose(file_);
  file_ = nullptr;
}

// Returns true on failure and false on success. A failed open leaves the file in use so far in
// place.
bool LogFileSink::Open(const std::string& path) {
  FILE* file = fopen(path.c_str(), "a+");
  if (!file) {
    fputs(" open log file err........\n", stderr);
    return true;
  }
  FILE* old = nullptr;
  {
    // Only the pointer swap needs the lock. Once it is done no writer can reach the old file, so
    // it can be closed outside the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    old = file_;
    file_ = file;
  }
  if (old) fclose(old);
  return false;
}

void LogFileSink::Write(const LogMessage& message) {
  if (message.severity() < LogSettings::Get().minLevel) return;
  const std::string text = message.str();
  // Held across console and file output, so that lines from several threads don't mix and Open()
  // can't swap the file in mid-line.
  std::lock_guard<std::mutex> lock(mutex_);
  if (message.severity() >= WARNING) {
    fwrite(text.data(), 1, text.size(), stderr);
  } else {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  }
  if (file_) {
    fwrite(text.data(), 1, text.size(), file_);
    // Flushed line by line, so the file can be read while it is still open and keeps its last line
    // if the process aborts.
    fflush(file_);
  }
}

// ---- LogSettings ------------------------------------------------------------

LogSettings& LogSettings::Get() {
  static LogSettings settings;
  return settings;
}

// The result depends on the option: 0 gives true even for an unknown level name, which leaves
// minLevel alone; 1 passes on Open()'s result, where true means failure; other options give false.
bool LogSettings::Set(int option, const std::string& value) {
  switch (option) {
    case 0: {
      // The index is stored as the level, so the order must match the severity values.
      static const char* const kNames[] = {"VERBOSE", "INFO", "WARNING", "ERROR"};
      for (int level = 0; level < 4; ++level) {
        if (value == kNames[level]) minLevel = level;
      }
      return true;
    }
    case 1:
      return LogFileSink::Get().Open(value);
    default:
      return false;
  }
}

// ---- STLog ------------------------------------------------------------------

#define STLOG_LEVEL(NAME)                                             \
  void STLog::NAME(const char* tag, const char* format, ...) {        \
    va_list args;                                                     \
    va_start(args, format);                                           \
    Formatted(tag, #NAME, format, args);                              \
    va_end(args);                                                     \
  }
// The macro argument is both the method name and, through #NAME, the letter printed in the line.
STLOG_LEVEL(V)
STLOG_LEVEL(D)
STLOG_LEVEL(I)
STLOG_LEVEL(W)
STLOG_LEVEL(E)
#undef STLOG_LEVEL

void STLog::Formatted(const char* tag, const char* letter, const char* format, va_list args) {
  char message[kLineSize] = {};
  vsnprintf(message, sizeof message, format, args);
  Write(tag ? tag : "kor", letter, message);
}

void STLog::Write(const char* tag, const char* letter, const char* message) {
  char line[kLineSize] = {};
  int wanted = snprintf(line, sizeof line, "%s  %lu %lu %s %s:  %s\n", FormatLogTime().c_str(),
                        static_cast<unsigned long>(kor::platform::ProcessId()),
                        static_cast<unsigned long>(kor::platform::ThreadId()), letter, tag ? tag : "kor",
                        message ? message : "");
  if (wanted < 0) return;
  // snprintf returns the length it wanted, not what it stored. A line that doesn't fit is sent as
  // kLineSize - 1 bytes and loses its end, newline included.
  const size_t length = wanted >= static_cast<int>(kLineSize) ? kLineSize - 1 : static_cast<size_t>(wanted);
  int target = fd_;
  // Warnings and errors move to stderr only while the logger is on stdout; any other descriptor
  // gets every letter.
  if (fd_ == 1 && (letter[0] == 'W' || letter[0] == 'E')) target = 2;
  const ssize_t written = ::write(target, line, length);
  if (written < static_cast<ssize_t>(length)) {
    const int err = errno;
    dprintf(2, "log write not complete, %d/%d(%s)\n", static_cast<int>(written), static_cast<int>(length),
            strerror(err));
  }
}

void STLog::setup(const char* file) {
  if (fd_ != 2) {
    dprintf(2, "log instance have inited\n");
    return;
  }
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) {
    const int err = errno;
    dprintf(2, "STLog::setup(file=%s) failed: %s\n", file, strerror(err));
    return;
  }
  fd_ = fd;
}

// ---- checks and timers ------------------------------------------------------

namespace llog_internal {
void CheckFailed(const std::string& line) {
  // The line goes in as an argument, not as the format, so a % in the checked expression is
  // printed as it is.
  g_stlog.E(nullptr, "%s", line.c_str());
  abort();
}
}  // namespace llog_internal

namespace kor {

PerformanceTrackingObj::PerformanceTrackingObj(const std::string& name)
    : name_(name),
      start_(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count()) {}

PerformanceTrackingObj::~PerformanceTrackingObj() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // Whole milliseconds, cut off: 1999999 ns prints as 1 ms. As an INFO line it is dropped when
  // minLevel is WARNING or higher.
  LOG(INFO) << "[" << name_ << "]" << " in [" << (now - start_) / 1000000 << " ms]";
}

}  // namespace kor
