#pragma once
// What each system's backend of process_start.h gives the shared part
// (child_process.cpp).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/os/process_start.h"

namespace os::process_backend {

// Starts `program` (a bare name looked up in PATH only) with `args`: 0 and
// the child's id in `pid`, or the errno of the failed start.
int StartChild(const NativePath& program, const std::vector<std::string>& args, const StartOptions& options,
               int& pid);
// The same with an administrator's rights (see ChildProcess::StartElevated).
int StartElevatedChild(const NativePath& program, const std::vector<std::string>& args, const NativePath& workingDir,
                       int& pid);
// Collects the programs let go that have ended; how many still run.
size_t ChildrenLeft();

}  // namespace os::process_backend
