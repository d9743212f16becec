#include "process_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace kormedia_test {

namespace {

// The other test processes on the same server open and close windows all
// the time: one listed by XQueryTree may be gone when its property is
// asked for. Xlib's default handler ends the process on that BadWindow.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

struct ProcessWindows::Connection {
  Display* display = nullptr;
};

ProcessWindows::ProcessWindows() : connection_(new Connection) { connection_->display = XOpenDisplay(nullptr); }

ProcessWindows::~ProcessWindows() {
  if (connection_->display) XCloseDisplay(connection_->display);
}

bool ProcessWindows::ok() const { return connection_->display != nullptr; }

int ProcessWindows::Count() const {
  Display* display = connection_->display;
  if (!display) return -1;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  XSync(display, False);
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  struct Restore {
    Display* display;
    XErrorHandler previous;
    ~Restore() {
      XSync(display, False);
      XSetErrorHandler(previous);
    }
  } restore{display, previous};
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) return -1;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  int ours = 0;
  for (unsigned int i = 0; i < n && pidAtom != None; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data) {
      // 32-bit properties come as longs.
      if (items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == getpid()) ++ours;
      XFree(data);
    }
  }
  if (children) XFree(children);
  return ours;
}

}  // namespace kormedia_test
