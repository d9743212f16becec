#pragma once

// Whole-file reading and writing, binary. Failures are false with empty
// outputs; nothing throws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace knife {

bool WriteFile(const std::string& path, const void* bytes, size_t count);
bool AppendFile(const std::string& path, const void* bytes, size_t count);

bool ReadFile(const std::string& path, std::string* out);
bool ReadFile(const std::string& path, std::vector<uint8_t>* out);
// Reads at most `maxBytes`.
bool ReadFile(const std::string& path, size_t maxBytes, std::string* out);
bool ReadFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* out);

}  // namespace knife
