#pragma once
//------------------------------------------------------------------------------
//  Core/Log.h
//  The engine's log facade. Without registered loggers it prints to
//  standard output and the debugger channel; with loggers it hands every
//  message and assertion to them.
//------------------------------------------------------------------------------
#include <cstdarg>
#include <cstdint>
#include "Core/RefCounted.h"
#include "Core/Ptr.h"

namespace Oryol {

class Logger;

class Log {
public:
    /// log levels
    enum class Level : int32_t {
        None = 0,
        Error = 1,
        Warn = 2,
        Info = 3,
        Debug = 4,
    };

    /// registers a logger (null does nothing); loggers are never removed
    static void AddLogger(const Ptr<Logger>& logger);
    /// number of registered loggers
    static int NumLoggers();
    /// a registered logger by index
    static Ptr<Logger> GetLogger(int index);

    static void SetLogLevel(Level level);
    static Level GetLogLevel();

    static void Debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static void VDebug(const char* fmt, va_list args);
    static void VInfo(const char* fmt, va_list args);
    static void VWarn(const char* fmt, va_list args);
    static void VError(const char* fmt, va_list args);

    /// reports a failed assertion; the caller aborts afterwards
    static void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func);

    /// writes the calling thread's call stack into buf (always terminated)
    static void dumpCallStack(char* buf, int bufSize);

private:
    static void vprint(Level level, const char* fmt, va_list args);
};

/// base class of loggers registered with Log::AddLogger
class Logger : public RefCounted {
public:
    virtual ~Logger() {}
    virtual void VPrint(Log::Level level, const char* fmt, va_list args) {}
    virtual void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) {}
};

} // namespace Oryol
