#pragma once

// The top-level windows this process has on the X server, hidden ones
// included (GLFW marks its windows with _NET_WM_PID). Kept apart from the
// tests: Xlib's macros clash with GoogleTest's names.

#include <memory>

namespace kormedia_test {

class ProcessWindows {
 public:
  ProcessWindows();  // connects to $DISPLAY
  ~ProcessWindows();
  bool ok() const;
  // -1 when the server cannot be asked.
  int Count() const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace kormedia_test
