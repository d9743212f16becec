#pragma once

// Counting lines in captured test output.

#include <string>

namespace zetrender {
namespace test {

// How often `what` occurs in `text`.
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace test
}  // namespace zetrender
