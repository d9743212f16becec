#pragma once

#include <string>

namespace kor {
namespace platform {

// The processor's marketing name ("model name" of /proc/cpuinfo), or an
// empty text when it is not known.
std::string ProcessorName();

}  // namespace platform
}  // namespace kor
