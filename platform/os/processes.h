#pragma once
// The process list, as the launcher asks it: is a program of this name running?
#include <optional>
#include <string>
#include <vector>

namespace os {

// True when some process runs the executable `exeName` (a base name such as
// "VEQ_English.exe"), compared without regard to letter case. A process
// matches by its executable's base name, by the base name of its argv[0], or
// by its kernel name (comm: a script's name), which the kernel cuts at 15
// characters; a longer name matches a cut kernel name only when the
// executable and the arguments cannot be read. A Windows program running
// under wine, whose process shows wine's loader or preloader as its program,
// matches by the program's path among the loader's first arguments, in
// Linux or Windows form (Z:\games\VEQ_English.exe).
bool IsProcessRunning(const std::string& exeName);

// The lowest process id of the processes that IsProcessRunning would count.
std::optional<int> FindProcessByName(const std::string& exeName);

// The process exists and has not ended (a zombie has ended).
bool IsProcessAlive(int pid);

// The name test on its own, for one process's three names.
bool ProcessNameMatches(const std::string& exeName, const std::string& comm,
                        const std::string& exePath, const std::string& argv0);
// The same with the arguments (argv[0] first), which show the program a
// loader runs.
bool ProcessNameMatches(const std::string& exeName, const std::string& comm, const std::string& exePath,
                        const std::vector<std::string>& argv);

}  // namespace os
