#pragma once

// UTF-16, UTF-8 and the local 8-bit code page (the locale's character set)
// into caller buffers, for texts from system interfaces.
//
//   char name[128];
//   atelier::util::WideToUtf8(wide, 0, name, sizeof name);

#include <cstddef>

namespace atelier {
namespace util {

// Converts `length` UTF-16 units of `text` (up to its terminator when
// `length` is 0). With a buffer: writes at most capacity - 1 bytes and a
// terminator, and returns the bytes written; a text that does not fit
// gives an empty string and 0. Without a buffer (or capacity 0): returns
// the capacity needed, terminator included. A null text gives 0.
size_t WideToUtf8(const char16_t* text, size_t length, char* out, size_t capacity);
// The same into a new buffer the caller frees with delete[]; null for a
// null text.
char* WideToUtf8Alloc(const char16_t* text, size_t length);
// The mirror: `length` bytes of UTF-8 (up to the terminator when 0), a
// byte-order mark at the start skipped; the same buffer rules in units.
size_t Utf8ToWide(const char* text, size_t length, char16_t* out, size_t capacity);

// The local code page to and from UTF-16, and to and from UTF-8 through
// UTF-16, with the same length and buffer rules. A character the code page
// cannot hold becomes "?".
size_t LocalToWide(const char* text, size_t length, char16_t* out, size_t capacity);
size_t WideToLocal(const char16_t* text, size_t length, char* out, size_t capacity);
size_t LocalToUtf8(const char* text, size_t length, char* out, size_t capacity);
size_t Utf8ToLocal(const char* text, size_t length, char* out, size_t capacity);

}  // namespace util
}  // namespace atelier
