#pragma once
// The process list, as the launcher asks it: is a program of this name running?
#include <string>

namespace os {

// True when some process runs the executable `exeName` (a base name such as
// "VEQ_English.exe"), compared without regard to letter case. A process
// matches by its executable's base name or by the base name of its argv[0];
// when neither can be read, by its kernel name (comm), which the kernel cuts
// at 15 characters.
bool IsProcessRunning(const std::string& exeName);

// The name test on its own, for one process's three names.
bool ProcessNameMatches(const std::string& exeName, const std::string& comm,
                        const std::string& exePath, const std::string& argv0);

}  // namespace os
