//------------------------------------------------------------------------------
//  Log.cc
//------------------------------------------------------------------------------
#include "Core/Log.h"
#include "Core/Containers/Array.h"
#include "Core/private/callstack.h"
#include "platform/debug_output.h"
#include <atomic>
#include <cstdio>
#include <mutex>

namespace Oryol {

namespace {

struct LogState {
    std::atomic<int32_t> level{int32_t(Log::Level::Debug)};
    std::mutex lock;
    Array<Ptr<Logger>> loggers;
};

LogState& state() {
    static LogState s;
    return s;
}

} // anonymous namespace

void
Log::AddLogger(const Ptr<Logger>& logger) {
    if (logger) {
        LogState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        s.loggers.Add(logger);
    }
}

int
Log::NumLoggers() {
    return state().loggers.Size();
}

Ptr<Logger>
Log::GetLogger(int index) {
    return state().loggers[index];
}

void
Log::SetLogLevel(Level level) {
    state().level = int32_t(level);
}

Log::Level
Log::GetLogLevel() {
    return Level(state().level.load());
}

#define ORYOL_LOG_FUNC(NAME, LEVEL) \
void Log::NAME(const char* fmt, ...) { \
    if (state().level.load() >= int32_t(LEVEL)) { \
        va_list args; \
        va_start(args, fmt); \
        vprint(LEVEL, fmt, args); \
        va_end(args); \
    } \
} \
void Log::V##NAME(const char* fmt, va_list args) { \
    if (state().level.load() >= int32_t(LEVEL)) { \
        vprint(LEVEL, fmt, args); \
    } \
}

ORYOL_LOG_FUNC(Debug, Level::Debug)
ORYOL_LOG_FUNC(Info, Level::Info)
ORYOL_LOG_FUNC(Warn, Level::Warn)
ORYOL_LOG_FUNC(Error, Level::Error)

void
Log::vprint(Level level, const char* fmt, va_list args) {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.loggers.Empty()) {
        va_list argsCopy;
        va_copy(argsCopy, args);
        std::vprintf(fmt, args);
        std::fflush(nullptr);
        char buf[4096];
        std::vsnprintf(buf, sizeof(buf), fmt, argsCopy);
        buf[sizeof(buf) - 1] = 0;
        va_end(argsCopy);
        kor::platform::DebugOutput(buf);
    }
    else {
        for (int i = 0; i < s.loggers.Size(); i++) {
            Ptr<Logger> logger = s.loggers[i];
            va_list argsCopy;
            va_copy(argsCopy, args);
            logger->VPrint(level, fmt, argsCopy);
            va_end(argsCopy);
        }
    }
}

void
Log::AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) {
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.loggers.Empty()) {
        char callstack[4096];
        callstack[0] = 0;
        dumpCallStack(callstack, sizeof(callstack));
        const char* m = msg ? msg : "none";
        std::printf("\n\n*** ORYOL ASSERT: %s\n  msg=%s\n  file=%s\n  line=%d\n  func=%s\n  callstack:\n%s\n",
                    cond, m, file, line, func, callstack);
        std::fflush(nullptr);
        char buf[4096];
        std::snprintf(buf, sizeof(buf), "*** ORYOL ASSERT: %s\n  msg=%s\n  file=%s\n  line=%d\n  func=%s\n  callstack:\n%s\n",
                      cond, m, file, line, func, callstack);
        buf[sizeof(buf) - 1] = 0;
        kor::platform::DebugOutput(buf);
    }
    else {
        for (int i = 0; i < s.loggers.Size(); i++) {
            Ptr<Logger> logger = s.loggers[i];
            logger->AssertMsg(cond, msg, file, line, func);
        }
    }
}

void
Log::dumpCallStack(char* buf, int bufSize) {
    if (!buf || bufSize <= 0) {
        return;
    }
    buf[0] = 0;
    _priv::OryolStackWalker walker(buf, bufSize);
    walker.ShowCallstack();
}

} // namespace Oryol
