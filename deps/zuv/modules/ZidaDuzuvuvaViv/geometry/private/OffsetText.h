#pragma once

// Token handling of the offset text: split at every "_" (empty pieces are
// tokens too), numbers read the way atoi / atof read them in the C locale
// and written with '.' whatever the process locale.

#include <string>
#include <vector>

namespace kor {
namespace detail {

// Never empty: a text without "_" is one token.
std::vector<std::string> splitOffsetText(const std::string& text);
// Leading blanks, sign and digits; 0 without digits; clamped to the int range.
int tokenToInt(const std::string& token);
float tokenToFloat(const std::string& token);
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace detail
}  // namespace kor
