// Helper programs of the Windows build: started by the platform layer
// (CreateProcessW), which finds a bare name in PATH.
#include "tools/publisher/run_program.h"

#include <cstring>

#include "platform/os/process_start.h"
#include "tools/publisher/publish_error.h"

namespace publisher {

int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  os::StartOptions options;
  options.group = os::ProcessGroup::Inherit;
  int error = 0;
  std::optional<os::ChildProcess> child = os::ChildProcess::Start(os::NativePath(program), args, options, &error);
  if (!child) throw PublishError("cannot run " + program + ": " + std::strerror(error) + " (install rclone)");
  return child->Wait(os::ChildProcess::kNoTimeLimit).value_or(1);
}

}  // namespace publisher
