#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/file_helpers.h"

extern char** environ;

namespace testing_support {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::map<std::string, std::string>& extraEnv,
                           ProcessGroup group)
    : ownGroup_(group == ProcessGroup::Own), outPath_(output_.path() + "stdout"), errPath_(output_.path() + "stderr") {

  std::map<std::string, std::string> childEnv = {{"VEQ_CLOCK_SPEED", kTestClockSpeed}};
  for (const auto& [k, v] : extraEnv) childEnv[k] = v;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (childEnv.count(key) == 0) env.push_back(entry);
  }
  for (const auto& [k, v] : childEnv) env.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argvStore = {program};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup_) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
  if (ownGroup_) {
    KillGroup();
  } else {
    Kill();
  }
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
  if (exitStatus_) return exitStatus_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ChildProcess::Running() { return !Wait(0).has_value(); }

void ChildProcess::Kill() {
  if (pid_ > 0 && Running()) {
    ::kill(pid_, SIGKILL);
    Wait(5000);
  }
}

void ChildProcess::KillGroup() {
  // Once the leader is reaped its id may name another process's group.
  if (pid_ > 0 && ownGroup_ && Running()) ::kill(-pid_, SIGKILL);
  Kill();
}

std::string ChildProcess::StdOut() const { return ReadBytes(outPath_); }
std::string ChildProcess::StdErr() const { return ReadBytes(errPath_); }

std::vector<pid_t> ProcessesInFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const char* link : {"exe", "cwd"}) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(entry.path() / link, linkError).string() + "/";
      if (!linkError && target.rfind(folder, 0) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

void InstallLauncherInto(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::copy_file(VEQ_LAUNCHER_EXE, dir + "VEQ_KAJ_Launcher.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(VEQ_LOADER_EXE, dir + "VEQ_Loader.exe", fs::copy_options::overwrite_existing);
  CopyTree(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/LancherRes", dir + "LancherRes");
}

}  // namespace testing_support
