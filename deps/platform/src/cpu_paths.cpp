#include "platform/cpu_paths.h"

#include <cstdlib>
#include <cstring>

namespace kor {
namespace platform {

bool CpuPlainPaths() {
  static const bool plain = [] {
    const char* v = std::getenv("KOR_CPU_PLAIN");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return plain;
}

bool CpuAvx2Path() {
  static const bool avx2 = [] {
    // Also safe when first asked from another library's static constructor.
    __builtin_cpu_init();
    return !CpuPlainPaths() && __builtin_cpu_supports("avx2");
  }();
  return avx2;
}

}  // namespace platform
}  // namespace kor
