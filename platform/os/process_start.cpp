#include "platform/os/process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/os/codepage.h"
#include "platform/os/process_start_backend.h"
#include "platform/os/text_file.h"

extern char** environ;

namespace os {
namespace {

std::string& AppDir() {
  static std::string dir;
  return dir;
}

// Where the programs that must not be replaceable by the player are looked
// up (pkexec, which asks for an administrator's password).
std::vector<std::string>& SystemProgramFolders() {
  static std::vector<std::string> folders = {"/usr/bin/", "/bin/"};
  return folders;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string SearchPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && IsExecutableFile(dir + "/" + program)) return dir + "/" + program;
    start = end + 1;
  }
  return std::string();
}

// One of the launcher's own programs (the loader, the launcher, a game
// client, a package): a relative name is the file of that name in the
// application folder (the current folder while none is set), never one found
// through PATH.
std::string OwnProgram(const std::string& program) {
  if (program.empty() || program.front() == '/') return program;
  if (!AppDir().empty()) return AppDir() + program;
  return program.find('/') == std::string::npos ? "./" + program : program;
}

// A helper the system provides: a bare name is looked up in PATH only, so a
// file the updates put into the application folder is never taken for it.
std::string HelperProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return SearchPath(program);
}

// Children started without waiting are reaped when the next one starts, so
// none stays a zombie for long; nothing else waits for them.
std::mutex& ChildrenMutex() {
  static std::mutex m;
  return m;
}
std::vector<pid_t>& StartedChildren() {
  static std::vector<pid_t> children;
  return children;
}

void ReapFinishedChildren() {
  std::lock_guard lock(ChildrenMutex());
  auto& children = StartedChildren();
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                 children.end());
}

// Owns the spawn attribute objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  explicit SpawnSetup(const StartOptions& options) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Started programs never read the launcher's standard input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Opened before the change of folder, so a relative name means ours.
    const int outputFlags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!options.outputPath.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputPath.c_str(), outputFlags, 0644);
    }
    if (!options.errorPath.empty()) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorPath.c_str(), outputFlags, 0644);
    }
    // Nothing else the launcher has open reaches the child, whoever opened
    // it without close-on-exec (a library's socket, say).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    switch (options.group) {
      case ProcessGroup::NewSession:
        // The launcher's starts do not end with the launcher's session.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        break;
      case ProcessGroup::Own:
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        break;
      case ProcessGroup::Inherit:
        break;
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Our environment with `changes` set in it, as "NAME=value" entries.
std::vector<std::string> ChangedEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (changes.count(std::string(entry.substr(0, entry.find('=')))) == 0) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> NullTerminated(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The child's id, or the errno of the failed start.
int SpawnProcess(const std::string& program, const std::vector<std::string>& args, const StartOptions& options,
                 pid_t& pid) {
  ReapFinishedChildren();
  std::vector<char*> argv = NullTerminated(args);
  SpawnSetup setup(options);
  if (options.environment.empty()) {
    return posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  }
  const std::vector<std::string> environment = ChangedEnvironment(options.environment);
  std::vector<char*> envp = NullTerminated(environment);
  return posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
}

void CollectLater(pid_t pid) {
  std::lock_guard lock(ChildrenMutex());
  StartedChildren().push_back(pid);
}

bool Spawn(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = 0;
  if (SpawnProcess(program, args, StartOptions{}, pid) != 0) return false;
  CollectLater(pid);
  return true;
}

}  // namespace

namespace process_backend {

int StartChild(const NativePath& program, const std::vector<std::string>& args, const StartOptions& options,
               int& pid) {
  const std::string resolved = HelperProgram(program.str());
  if (resolved.empty() || args.empty()) return ENOENT;
  pid_t started = 0;
  const int result = SpawnProcess(resolved, args, options, started);
  if (result == 0) pid = started;
  return result;
}

// pkexec runs the program (by its full path) as root; it asks for the
// password itself.
int StartElevatedChild(const NativePath& program, const std::vector<std::string>& args, const NativePath& workingDir,
                       int& pid) {
  const std::string pkexec = FindSystemProgram("pkexec");
  if (pkexec.empty() || args.empty()) return ENOENT;
  std::vector<std::string> elevated = {pkexec, program.str()};
  elevated.insert(elevated.end(), args.begin() + 1, args.end());
  StartOptions options;
  options.workingDir = workingDir;
  return StartChild(NativePath(pkexec), elevated, options, pid);
}

size_t ChildrenLeft() {
  ReapFinishedChildren();
  std::lock_guard lock(ChildrenMutex());
  return StartedChildren().size();
}

}  // namespace process_backend

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  if (pid_ > 0 && !exitStatus_) CollectLater(pid_);
  pid_ = -1;
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
  if (exitStatus_ || pid_ <= 0) return exitStatus_;
  const bool noLimit = timeoutMs == kNoTimeLimit;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    int raw = 0;
    // Without a limit the wait blocks, so the end is seen the moment it comes.
    const pid_t done = ::waitpid(pid_, &raw, noLimit ? 0 : WNOHANG);
    if (done == pid_) {
      exitStatus_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return exitStatus_;
    }
    if (done < 0 && errno != EINTR) {
      // Collected elsewhere: it has ended, its status is lost.
      exitStatus_ = -1;
      return exitStatus_;
    }
    if (noLimit) continue;  // interrupted
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Terminate() { Signal(SIGTERM); }

void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && !exitStatus_) ::kill(pid_, signal);
}

void ChildProcess::SignalGroup(int signal) {
  if (pid_ > 0 && !exitStatus_) ::kill(-pid_, signal);
}

std::string FindOnPath(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return std::string();
  return SearchPath(program);
}

std::string FindSystemProgram(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return std::string();
  for (const std::string& folder : SystemProgramFolders()) {
    if (IsExecutableFile(folder + program)) return folder + program;
  }
  return std::string();
}

std::vector<std::string> SetSystemProgramFolders(std::vector<std::string> folders) {
  for (std::string& folder : folders) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  }
  return std::exchange(SystemProgramFolders(), std::move(folders));
}

void SetApplicationDir(const std::string& dir) {
  AppDir() = dir;
  if (!AppDir().empty() && AppDir().back() != '/') AppDir().push_back('/');
}

const std::string& ApplicationDir() { return AppDir(); }

bool WinExec(std::string_view commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return false;
  // The program's path and its arguments reach Linux in UTF-8.
  args[0] = ToNative(AnsiPath(args[0])).str();
  for (size_t i = 1; i < args.size(); ++i) args[i] = AnsiToUtf8(args[i]).value_or(args[i]);
  const std::string program = OwnProgram(args[0]);
  if (program.empty() || !IsExecutableFile(program)) return false;
  return Spawn(program, args);
}

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  const char* configured = std::getenv("VEQ_OPENER");
  const std::string opener = HelperProgram(configured != nullptr && *configured ? configured : "xdg-open");
  if (opener.empty()) return false;
  return Spawn(opener, {opener, address});
}

}  // namespace os
