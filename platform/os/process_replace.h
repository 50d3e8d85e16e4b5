#pragma once
// The program's own place, and handing the process over to another program.
#include <string>
#include <vector>

#include "platform/os/path.h"

namespace os {

// The folder of the running executable, with a trailing '/'. Throws
// std::runtime_error when the system does not say.
std::string ExecutableDir();

// Whether a program's file may be replaced while the program runs. On Linux
// a rename gives the name to the new file and the running program keeps the
// old one; Windows refuses to replace a program in use.
bool RunningProgramsCanBeReplaced();

// Replaces the running process with `program`,
// given `args` as its argument vector (args[0] included). The process keeps
// its id, its standard streams and its parent, so whoever waits for it gets
// the new program's exit status. Every other descriptor is closed on the
// way, locks included. Standard output and error are flushed first. Returns
// only on failure, with `error` saying why.
bool ReplaceProcess(const NativePath& program, const std::vector<std::string>& args,
                    std::string* error = nullptr);
bool ReplaceProcess(const AnsiPath& program, const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace os
