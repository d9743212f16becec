/*
 * Finds the processor's name in /proc/cpuinfo, taking the first model name line that has a colon.
 */
#include "platform/system_info.h"

#include <fstream>

namespace kor {
namespace platform {

std::string ProcessorName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 10, "model name") != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Trims both ends: "model name : X1 " gives "X1".
    auto begin = line.find_first_not_of(" \t", colon + 1);
    if (begin == std::string::npos) return {};
    auto end = line.find_last_not_of(" \t\r");
    return line.substr(begin, end - begin + 1);
  }
  return {};
}

}  // namespace platform
}  // namespace kor
