#pragma once
// The window system's side of a window on an X display: where a program's
// window is shown, and pointer input as a player gives it (through the
// XTEST extension, so the program gets the X server's own events).
#include <optional>
#include <string>

namespace x_input {

// False where the build found no XTEST library (libxtst-dev).
bool Available();

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The widest window shown on the screen of `display` (":N") that is at
// least `minWidth` wide, in screen coordinates; nothing when none is.
std::optional<Area> ShownWindow(const std::string& display, int minWidth);

// Moves the pointer to the screen point (x, y), presses the first button
// there and lets it go. False when the display cannot be opened.
bool Click(const std::string& display, int x, int y);

}  // namespace x_input
