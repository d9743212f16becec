#pragma once

// Byte-wise case conversion and prefix and suffix tests.

#include <string>

namespace knife {

std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
// An empty prefix or suffix matches; one longer than the text does not.
bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix);
bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix);

}  // namespace knife
