#pragma once

namespace kor {
namespace platform {

// The debugger's output channel; here it is standard error.
void DebugOutput(const char* text);

}  // namespace platform
}  // namespace kor
