#pragma once
// A new launcher reaches the player as an ordinary file-list entry for
// LoadUpdate\VEQ_KAJ_Launcher.exe; the loader copies it over the launcher on
// its next start and removes it.
#include <string_view>

namespace logic {

// True when `fileName` (as a file list writes it, '\' or '/' separators)
// names the waiting launcher copy below the launcher folder.
bool IsLauncherUpdateCopy(std::string_view fileName);

}  // namespace logic
