/*
 * Forwards engine log calls and assertion reports to the program log, each as one line with a
 * mapped severity. Nothing is forwarded until the set-up function has registered the logger with
 * the engine.
 */
#include "Util/OryolLogger.h"

#include <mutex>
#include <string>

#include "Core/Ptr.h"
#include "llog/llog.h"

namespace zetrender {
namespace {

LogSeverity ProgramLevel(Oryol::Log::Level level) {
  switch (level) {
    case Oryol::Log::Level::Debug: return VERBOSE;
    case Oryol::Log::Level::Info: return INFO;
    case Oryol::Log::Level::Warn: return WARNING;
    case Oryol::Log::Level::Error: return ERROR;
    default: return INFO;
  }
}

}  // namespace

void OryolLogger::VPrint(Oryol::Log::Level level, const char* fmt, va_list args) {
  std::string text;
  StringAppendV(&text, fmt, args);
  ::LogMessage(LLOG_FILE, __func__, __LINE__, ProgramLevel(level)).stream() << text;
}

void OryolLogger::AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) {
  // Streaming a null char pointer is undefined behaviour, so each missing piece is replaced by an
  // empty string.
  LOG(ERROR) << "ASSERT " << (cond ? cond : "") << " fail: " << (msg ? msg : "") << ". [" << (file ? file : "") << "#"
             << line << " " << (func ? func : "") << "]";
}

void SetUpOryolLogger() {
  static std::once_flag once;
  // If the registration throws, call_once leaves the flag unset, which is what allows a later
  // retry.
  std::call_once(once, [] {
    Oryol::Ptr<Oryol::Logger> logger(new OryolLogger());
    Oryol::Log::AddLogger(logger);
  });
}

}  // namespace zetrender
