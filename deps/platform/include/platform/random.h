#pragma once

#include <cstddef>

namespace kor {
namespace platform {

// Fills `buffer` with `size` bytes from the system's cryptographic random
// generator. Returns false when the generator failed.
bool RandomBytes(void* buffer, size_t size);

}  // namespace platform
}  // namespace kor
