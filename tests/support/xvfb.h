#pragma once
// A private X server for a test: Xvfb on a display number it picks itself.
#include <sys/types.h>

#include <string>

namespace testing_support {

// Starts Xvfb (one 1920 × 1080 screen, 24 bits, 96 dpi, no TCP) on a free
// display; with `fbDir` its screen is kept in a file there. The display's
// number, or -1 when Xvfb did not start; `pid` is its process.
int StartXvfb(const std::string& fbDir, pid_t& pid);

}  // namespace testing_support
