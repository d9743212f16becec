#pragma once

// Engine log lines and assertion reports as lines of the program log.
//
//   zetrender::SetUpOryolLogger();     // once per process; later calls do nothing
//   Oryol::Log::Warn("no %s\n", "shader");   // -> a W line with the text "no shader\n"

#include <cstdarg>

#include "Core/Log.h"

namespace zetrender {

// Engine debug, info, warning and error become V, I, W and E; any other
// level I. The line's location is this bridge, not the engine code.
class OryolLogger : public Oryol::Logger {
 public:
  void VPrint(Oryol::Log::Level level, const char* fmt, va_list args) override;
  // "ASSERT <cond> fail: <msg>. [<file>#<line> <func>]" at level E; the
  // engine decides whether the process stops.
  void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) override;
};

// Creates and registers the bridge the first time it is called; safe from
// several threads at once. A failed attempt is retried by the next call.
void SetUpOryolLogger();

}  // namespace zetrender
