#pragma once
// The one place where a program picks its user-interface backend: the
// window when a display can be opened, headless when asked for or when there
// is no display.
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/ui/backend.h"

namespace ui {

struct BackendRequest {
  // --headless; the environment setting VEQ_BACKEND=headless asks the same
  // (the test suite sets it, so no test opens a window unless it asks).
  bool headless = false;
  ScreenMetrics screen;     // the headless backend's screen
  bool verbose = false;     // echo console lines
  // Standard output is a terminal: the headless progress line is rewritten
  // in place there.
  bool progressOnTerminal = false;
};

// Makes the backend; `out` and `err` receive its lines. When a window was
// wanted but no display could be opened, `note` (if given) says why.
std::unique_ptr<Backend> ChooseBackend(const BackendRequest& request, std::ostream& out, std::ostream& err,
                                       std::string* note = nullptr);

// True when the environment names a display SDL may open: DISPLAY or
// WAYLAND_DISPLAY set and not empty, or SDL_VIDEODRIVER naming a driver.
bool DisplayAvailable();

}  // namespace ui
