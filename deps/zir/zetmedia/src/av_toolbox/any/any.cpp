/*
 * Builds the log line for a failed any_cast, with both type names in readable form.
 */
#include "av_toolbox/any/any.h"

#include <cxxabi.h>

#include <cstdlib>
#include <string>

#include "llog/llog.h"

namespace kor {
namespace any_internal {
namespace {

std::string ReadableName(const std::type_info& type) {
  int status = 0;
  // The demangled name is allocated with malloc, or null on failure; then the raw name serves, and
  // free accepts both.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string text = (status == 0 && name) ? name : type.name();
  std::free(name);
  return text;
}

}  // namespace

void LogBadCast(const std::type_info& wanted, const std::type_info& held) {
  LOG(ERROR) << "any_cast badcast. name: " << ReadableName(wanted) << ", " << ReadableName(held);
}

}  // namespace any_internal
}  // namespace kor
