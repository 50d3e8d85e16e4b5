#pragma once
// A program started by a test: its own working folder and environment,
// standard output and error captured in files, killed if still running when
// the object goes away. The start and the wait are os::ChildProcess's.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process_start.h"
#include "platform/os/temp_folder.h"

namespace testing_support {

// Headless launchers and loaders started by tests run their timers this
// many times faster (VEQ_CLOCK_SPEED), unless the test passes its own value
// in the child's environment: kRealClockSpeed for a test that measures how
// long those timers really take.
inline constexpr const char* kTestClockSpeed = "20";
inline constexpr const char* kRealClockSpeed = "1";

class ChildProcess {
 public:
  // Starts `program` with `args` after it as argv[0] in `cwd`; throws when it
  // cannot be started. With os::ProcessGroup::Own the child leads a process
  // group of its own, so that it can be killed with everything it started in
  // that group.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               const std::map<std::string, std::string>& extraEnv = {},
               os::ProcessGroup group = os::ProcessGroup::Inherit);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status, or nullopt when it did not end within `timeoutMs`.
  std::optional<int> Wait(int timeoutMs) { return child_.Wait(timeoutMs); }
  bool Running();
  void Kill();
  // SIGKILL to the child's whole process group (os::ProcessGroup::Own
  // only), then waits for the child.
  void KillGroup();
  std::string StdOut() const;
  std::string StdErr() const;
  pid_t pid() const { return child_.Pid(); }

 private:
  // Holds the captured output; removed after the child is killed.
  os::TempFolder output_;
  bool ownGroup_ = false;
  os::ChildProcess child_;
};

// Processes whose program or working folder lies in `folder` (with a
// trailing '/'), however they were started.
std::vector<pid_t> ProcessesInFolder(const std::string& folder);

// The installed layout of the launcher in `dir`: the built programs and the
// pictures, as `cmake --install` lays them out.
void InstallLauncherInto(const std::string& dir);

}  // namespace testing_support
