#pragma once

// Runs a shell command for the plug-in's tests: its standard output and,
// when asked, its exit status.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace kormedia_test {

inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int rc = pclose(pipe);
  if (status) *status = WEXITSTATUS(rc);
  return out;
}

}  // namespace kormedia_test
