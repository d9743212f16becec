#pragma once

// Runs a shell command for a test (ffprobe, ffmpeg, exiv2, protoc, ...).
//
//   int status = 0;
//   const std::string out = kor_test::Shell("ffprobe -v error -show_streams 'a.mp4' 2>&1", &status);

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <string>

namespace kor_test {

// What `command` writes to its standard output; "" when it cannot be started.
// `status`, when given, gets the command's exit status (left untouched when
// the command could not be started).
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int rc = ::pclose(pipe);
  if (status) *status = WEXITSTATUS(rc);
  return out;
}

// A file name beside `path` for a command's scratch output, its own to this
// call: tests of several processes (or threads) reading the same fixture at
// once never share one.
inline std::string ScratchPath(const std::string& path, const std::string& suffix) {
  static std::atomic<unsigned> next{0};
  return path + "." + std::to_string(::getpid()) + "." + std::to_string(next++) + suffix;
}

}  // namespace kor_test
