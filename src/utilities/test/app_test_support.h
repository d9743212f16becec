#pragma once

// Helpers of the application-core tests: the process's own per-user
// folders, scratch folders and a child-process runner.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <ostream>

#include <QString>

// Readable Qt texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace atelier {
namespace test {

// Points HOME and the XDG folders at `root` (made here).
inline void UseOwnHome(const std::string& root) {
  std::filesystem::create_directories(root);
  setenv("HOME", root.c_str(), 1);
  for (const char* name : {"config", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(root + "/" + name);
  }
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  chmod((root + "/runtime").c_str(), 0700);
}

// A fresh folder (non-ASCII name) under HOME, removed with the object.
class Scratch {
 public:
  explicit Scratch(const std::string& name = "scratch") {
    static int serial = 0;
    path_ = std::string(std::getenv("HOME")) + "/" + name + "_ü" + std::to_string(++serial);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a finished child left behind.
struct ChildResult {
  int exit_code = -1;  // -1 when it died by a signal
  int signal = 0;
  std::string out, err;
};

// Runs `program` with `args`, the environment of this process plus `env`,
// and waits for it; standard output and error are collected through files.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}) {
  char out_name[] = "/tmp/atelier_child_out_XXXXXX";
  char err_name[] = "/tmp/atelier_child_err_XXXXXX";
  const int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ChildResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  close(out_fd);
  close(err_fd);
  result.out = ReadFile(out_name);
  result.err = ReadFile(err_name);
  unlink(out_name);
  unlink(err_name);
  return result;
}

}  // namespace test
}  // namespace atelier
