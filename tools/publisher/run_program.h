#pragma once
// Runs a helper program (rclone) to its end.
#include <string>
#include <vector>

namespace publisher {

// Runs `program` (a bare name is looked up in PATH) with `arguments` after
// its name, its output going to this process's, and waits for its end: the
// exit status, 128 + the signal for a killed one. Throws PublishError when
// it cannot be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace publisher
