#pragma once

// Standard Base64 with "=" padding.

#include <cstddef>
#include <string>

namespace knife {

std::string Base64Encode(const void* bytes, size_t count);
inline std::string Base64Encode(const std::string& bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Decodes up to the end, the first "=" or the first character outside the
// alphabet (so a line break ends decoding).
std::string Base64Decode(const std::string& text);

}  // namespace knife
