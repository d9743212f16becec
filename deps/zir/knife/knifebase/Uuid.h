#pragma once

// Random bytes from the system generator and random version-4 UUID text.

#include <cstddef>
#include <cstdint>
#include <string>

namespace knife {

// Fills `output` with `count` random bytes; false when the generator failed.
// A null buffer is a fatal check.
bool RandBytes(void* output, size_t count);

// 8 random bytes; a generator failure is fatal.
uint64_t RandUint64();

// "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx", lower case.
std::string GenerateUuid();

// 36 characters, '-' at 8, 13, 18 and 23, hexadecimal digits elsewhere;
// with `lowerCaseOnly` the digits a to f must be lower case.
bool IsValidUuid(const std::string& text, bool lowerCaseOnly);

}  // namespace knife
