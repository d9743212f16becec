#pragma once

#include <cstdint>

namespace kor {
namespace platform {

uint32_t ProcessId();
// The kernel's id of the calling thread.
uint32_t ThreadId();

}  // namespace platform
}  // namespace kor
