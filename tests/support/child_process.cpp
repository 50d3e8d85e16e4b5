/*
 * Starts a program for a test with its output sent to files in a temporary folder, and makes sure
 * it is killed and collected at the end. Running, Kill and KillGroup all rest on Wait, which is
 * also what collects the child. Two free functions serve the same tests: one finds processes by
 * folder through /proc, the other lays out an installed launcher.
 */
#include "tests/support/child_process.h"

#include <signal.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/file_helpers.h"

namespace testing_support {
namespace {

os::ChildProcess StartChild(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                            const std::map<std::string, std::string>& extraEnv, os::ProcessGroup group,
                            const std::string& outputDir) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  os::StartOptions options;
  options.workingDir = os::NativePath(cwd);
  options.environment = {{"VEQ_CLOCK_SPEED", kTestClockSpeed}};
  // Applied after the default, so a test's own VEQ_CLOCK_SPEED replaces it.
  for (const auto& [k, v] : extraEnv) options.environment[k] = v;
  options.outputPath = outputDir + "stdout";
  options.errorPath = outputDir + "stderr";
  options.group = group;
  std::optional<os::ChildProcess> child = os::ChildProcess::Start(os::NativePath(program), argv, options);
  if (!child) throw std::runtime_error("cannot start " + program);
  return std::move(*child);
}

}  // namespace

// output_ is declared before child_ and so exists when StartChild needs its path; changing the
// member order would break this.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::map<std::string, std::string>& extraEnv,
                           os::ProcessGroup group)
    : ownGroup_(group == os::ProcessGroup::Own),
      child_(StartChild(program, args, cwd, extraEnv, group, output_.path())) {}

ChildProcess::~ChildProcess() {
  if (ownGroup_) {
    KillGroup();
  } else {
    Kill();
  }
}

bool ChildProcess::Running() { return !Wait(0).has_value(); }

void ChildProcess::Kill() {
  if (Running()) {
    child_.Signal(SIGKILL);
    Wait(5000);
  }
}

void ChildProcess::KillGroup() {
  // Once the leader is collected its id may name another process's group.
  if (ownGroup_ && Running()) child_.SignalGroup(SIGKILL);
  // Also collects the leader, and is all that happens when the child has no group of its own.
  Kill();
}

std::string ChildProcess::StdOut() const { return ReadBytes(output_.path() + "stdout"); }
std::string ChildProcess::StdErr() const { return ReadBytes(output_.path() + "stderr"); }

std::vector<pid_t> ProcessesInFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* link : {"exe", "cwd"}) {
      std::error_code linkError;
      // The added slash lets a process working in the folder itself match: /tmp/a becomes /tmp/a/.
      // The folder's own slash keeps /tmp/ab from matching.
      const std::string target = fs::read_symlink(entry.path() / link, linkError).string() + "/";
      if (!linkError && target.rfind(folder, 0) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        // One matching link is enough; going on could list the same pid twice.
        break;
      }
    }
  }
  return found;
}

// File names are appended directly, so dir must end in a slash. Programs already there are
// overwritten.
void InstallLauncherInto(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::copy_file(VEQ_LAUNCHER_EXE, dir + "VEQ_KAJ_Launcher.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(VEQ_LOADER_EXE, dir + "VEQ_Loader.exe", fs::copy_options::overwrite_existing);
  CopyTree(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/LancherRes", dir + "LancherRes");
}

}  // namespace testing_support
