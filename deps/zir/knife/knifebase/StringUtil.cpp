/*
 * Case conversion works on a copy, one byte at a time, so multi-byte characters are not treated as
 * units. The ignore-case tests lower both strings and then run the plain ones.
 */
#include "knifebase/StringUtil.h"

#include <cctype>

namespace knife {

std::string ToLower(const std::string& text) {
  std::string out = text;
  // The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
  // char may hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ToUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap for a longer suffix.
  return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  return StartsWith(ToLower(text), ToLower(prefix));
}

bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix) {
  return EndsWith(ToLower(text), ToLower(suffix));
}

}  // namespace knife
