/*
 * Writes text to standard error and flushes it at once, ignoring null.
 */
#include "platform/debug_output.h"

#include <cstdio>

namespace kor {
namespace platform {

void DebugOutput(const char* text) {
  if (!text) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace platform
}  // namespace kor
