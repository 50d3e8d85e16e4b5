/*
 * Recognises the one relative path under which a new launcher is delivered, by comparing the
 * path's components in order with the two expected names, letter case included.
 */
#include "launcher/logic/manifests/launcher_update.h"

#include <array>

namespace logic {

bool IsLauncherUpdateCopy(std::string_view fileName) {
  constexpr std::array<std::string_view, 2> kCopy = {"LoadUpdate", "VEQ_KAJ_Launcher.exe"};
  size_t matched = 0;
  size_t start = 0;
  while (start <= fileName.size()) {
    size_t end = fileName.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = fileName.size();
    const std::string_view part = fileName.substr(start, end - start);
    // "LoadUpdate//x" and "./LoadUpdate/x" name the same file.
    if (!part.empty() && part != ".") {
      // Testing matched first keeps the index in range and rejects anything deeper.
      if (matched == kCopy.size() || part != kCopy[matched]) return false;
      ++matched;
    }
    start = end + 1;
  }
  return matched == kCopy.size();
}

}  // namespace logic
