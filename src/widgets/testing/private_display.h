// An X server of the test process's own.
//
// Window tests run side by side, and on one shared X server their windows
// lie on top of one another: a window another test maps under the pointer
// sends ours a leave event, which cancels a press in progress (a QML
// MouseArea then reports no click), and a window another test activates
// takes the focus, which ends a line edit's editing. A private server keeps
// each test's windows to themselves.
#pragma once

#include <sys/types.h>

#include <string>

namespace atelier::testing {

class PrivateDisplay {
 public:
  // Starts `Xvfb -displayfd` (screen 1280x1024x24, as xvfb-run's) and points
  // DISPLAY at it. Without Xvfb, or when KOR_SHARED_DISPLAY is set, DISPLAY
  // stays as it was and `active()` is false.
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool active() const { return server_ > 0; }
  const std::string& display() const { return display_; }  // ":N" when active

 private:
  pid_t server_ = -1;
  std::string display_;
};

}  // namespace atelier::testing
