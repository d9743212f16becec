/*
 * Splits offset text into tokens, turns tokens into numbers and appends formatted text to a
 * string. Reading floats and writing both happen inside a ClassicNumberScope, so what one process
 * writes another can read.
 */
#include "ZidaDuzuvuvaViv/geometry/private/OffsetText.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "llog/classic_numbers.h"

namespace kor {
namespace detail {

std::vector<std::string> splitOffsetText(const std::string& text) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    // "a__b" gives "a", "", "b", and a trailing "_" gives a last empty token, so positions stay
    // fixed.
    const size_t pos = text.find('_', start);
    if (pos == std::string::npos) {
      tokens.push_back(text.substr(start));
      return tokens;
    }
    tokens.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

int tokenToInt(const std::string& token) {
  // strtoll itself stops at the long long limits, so longer digit strings clamp too.
  const long long v = std::strtoll(token.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Offset texts are stored and exchanged: their numbers always use '.', also
// in a process whose locale writes a decimal comma.
float tokenToFloat(const std::string& token) {
  ClassicNumberScope classic;
  return static_cast<float>(std::strtod(token.c_str(), nullptr));
}

void appendf(std::string& out, const char* format, ...) {
  ClassicNumberScope classic;
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args; formatting again needs its own copy.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // n leaves out the terminator: 255 characters still fit, 256 do not.
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, copy);
    out.append(big.data(), static_cast<size_t>(n));
  }
  va_end(copy);
}

}  // namespace detail
}  // namespace kor
