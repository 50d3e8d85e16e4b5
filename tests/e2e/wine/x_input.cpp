/*
 * Finds a program's window on an X display and clicks at a point on it. ShownWindow and Click each
 * open their own Connection, which closes itself on every return path, so nothing is kept between
 * calls. Without VEQ_HAVE_XTEST, stubs answer without touching a display.
 */
#include "tests/e2e/wine/x_input.h"

#ifdef VEQ_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#endif

namespace x_input {

#ifdef VEQ_HAVE_XTEST

namespace {

// A connection to the display for one question.
class Connection {
 public:
  explicit Connection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  // A copy would close the same display twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

bool Available() { return true; }

std::optional<Area> ShownWindow(const std::string& display, int minWidth) {
  Connection x(display);
  if (x.get() == nullptr) return std::nullopt;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x.get(), DefaultRootWindow(x.get()), &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Area> widest;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.get(), children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    // With minWidth 300, widths 200, 640, 640 and 800 give 640 from the second window, kept on the
    // tie, then 800.
    if (attributes.width < minWidth || (widest && attributes.width <= widest->width)) continue;
    widest = Area{attributes.x, attributes.y, attributes.width, attributes.height};
  }
  if (children != nullptr) XFree(children);
  return widest;
}

bool Click(const std::string& display, int x, int y) {
  Connection connection(display);
  Display* d = connection.get();
  if (d == nullptr) return false;
  // -1 means the screen the pointer is on. The move comes first because the button events carry no
  // position.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  // Sends the queued requests and waits until the server has processed them.
  XSync(d, False);
  return true;
}

#else

bool Available() { return false; }
std::optional<Area> ShownWindow(const std::string&, int) { return std::nullopt; }
bool Click(const std::string&, int, int) { return false; }

#endif

}  // namespace x_input
