#pragma once
// A program started by a test: its own working folder and environment,
// standard output and error captured in files, killed if still running when
// the object goes away.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"

namespace testing_support {

// Whether the child leads a process group of its own, so that it can be
// killed together with everything it started in that group.
enum class ProcessGroup { Inherit, Own };

// Headless launchers and loaders started by tests run their timers this
// many times faster (VEQ_CLOCK_SPEED), unless the test passes its own value
// in the child's environment: kRealClockSpeed for a test that measures how
// long those timers really take.
inline constexpr const char* kTestClockSpeed = "20";
inline constexpr const char* kRealClockSpeed = "1";

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               const std::map<std::string, std::string>& extraEnv = {}, ProcessGroup group = ProcessGroup::Inherit);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status, or nullopt when it did not end within `timeoutMs`.
  std::optional<int> Wait(int timeoutMs);
  bool Running();
  void Kill();
  // SIGKILL to the child's whole process group (ProcessGroup::Own only),
  // then waits for the child.
  void KillGroup();
  std::string StdOut() const;
  std::string StdErr() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ownGroup_ = false;
  std::optional<int> exitStatus_;
  // Holds the captured output; removed after the child is killed.
  os::TempFolder output_;
  std::string outPath_, errPath_;
};

// Processes whose program or working folder lies in `folder` (with a
// trailing '/'), however they were started.
std::vector<pid_t> ProcessesInFolder(const std::string& folder);

// The installed layout of the launcher in `dir`: the built programs and the
// pictures, as `cmake --install` lays them out.
void InstallLauncherInto(const std::string& dir);

}  // namespace testing_support
