#pragma once

// Test helper: switches the process to a comma-decimal locale ("de_DE.UTF-8")
// for its lifetime. The build makes that locale in the build tree; tests that
// use this helper get LOCPATH pointing there (see llog's CMakeLists.txt).

#include <clocale>
#include <string>

namespace kor {
namespace testing {

class CommaLocale {
 public:
  CommaLocale() {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && std::localeconv()->decimal_point[0] == ',';
  }
  ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // False unless printf now writes a decimal comma; the test must then fail.
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace testing
}  // namespace kor
