#include "widgets/testing/private_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace atelier::testing {

namespace {

// Reads the display number Xvfb writes to its -displayfd once it accepts
// clients; empty after `timeoutMs` or when the server ends first.
std::string ReadDisplayNumber(int fd, int timeoutMs) {
  std::string number;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int n = poll(&ready, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    if (c == '\n') return number;
    if (c < '0' || c > '9') return {};
    number += c;
  }
}

// Ends the server: SIGTERM, and SIGKILL when it has not gone within
// `graceMs`, so that a server that ignores the request cannot hold the test
// process at its exit.
void StopServer(pid_t server, int graceMs) {
  kill(server, SIGTERM);
  for (int waited = 0; waited < graceMs; waited += 20) {
    const pid_t done = waitpid(server, nullptr, WNOHANG);
    if (done == server || (done < 0 && errno != EINTR)) return;
    usleep(20 * 1000);
  }
  kill(server, SIGKILL);
  while (waitpid(server, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
  if (std::getenv("KOR_SHARED_DISPLAY")) return;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return;
  }
  if (child == 0) {
    // The server ends with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    close(pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  const std::string number = ReadDisplayNumber(pipeFds[0], 20000);
  close(pipeFds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "window tests: no private X server (Xvfb missing?); using DISPLAY as it is\n");
    StopServer(child, 5000);
    return;
  }
  server_ = child;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
  if (server_ <= 0) return;
  StopServer(server_, 10000);
}

}  // namespace atelier::testing
