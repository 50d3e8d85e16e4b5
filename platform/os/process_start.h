#pragma once
// Starting other programs: WinExec, the shell's "open", and the elevated
// start of a package. Started programs get /dev/null as standard input and
// no other descriptor of the launcher's but standard output and error, and
// are never waited for unless asked.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/path.h"

namespace os {

// The launcher's folder, where WinExec finds the launcher's own programs.
void SetApplicationDir(const std::string& dir);
const std::string& ApplicationDir();

// A bare program name looked up in PATH only (never in the application
// folder, which holds downloaded files); empty when it is not there.
std::string FindOnPath(const std::string& program);

// A bare program name looked up only in the system's own program folders
// (/usr/bin, /bin), for programs that run with more rights than the player
// has; empty when it is not there. Tests stand in folders of their own;
// the setter returns the folders it replaces.
std::string FindSystemProgram(const std::string& program);
std::vector<std::string> SetSystemProgramFolders(std::vector<std::string> folders);

// Splits a Windows-style command line into arguments ("quoted parts" keep
// their blanks; the quotes are removed).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// WinExec: starts one of the launcher's own programs (the loader, the
// launcher, a game client) without waiting. A relative program path names
// the file in the application folder (the current folder while none is set)
// and is never looked up in PATH; '\' in the program's path counts as '/'.
// The child inherits the current folder. Returns false when the program
// cannot be found or started.
bool WinExec(std::string_view commandLine);

// Where a started program stands among this process's processes.
enum class ProcessGroup {
  NewSession,  // a session of its own: it does not end with ours
  Own,         // a process group of its own in our session, signalled as one
  Inherit,     // our process group
};

// What a start sets beyond the program and its arguments. The launcher's
// own starts set only the folder; the tests and benchmarks, which run
// programs to look at what they print and how they end, also set the
// child's environment, its process group and where its output goes.
struct StartOptions {
  NativePath workingDir;  // the current folder when empty
  // Set in the child's environment, in place of inherited ones of the same name.
  std::map<std::string, std::string> environment;
  // Files that receive standard output and standard error, created or
  // emptied ("/dev/null" drops it); the child shares ours when empty.
  std::string outputPath;
  std::string errorPath;
  ProcessGroup group = ProcessGroup::NewSession;
};

// A program started with its arguments whose end can be awaited. One that
// is let go before it ended is collected later like a WinExec start, so it
// never stays a zombie.
class ChildProcess {
 public:
  // Starts `program` (a name without '/' is looked up in PATH only) with
  // `args` (argv[0] included, passed as they are) in `workingDir` (the
  // current folder when empty). nullopt when it cannot be started; `error`
  // then receives the errno.
  static std::optional<ChildProcess> Start(const NativePath& program, const std::vector<std::string>& args,
                                           const NativePath& workingDir, int* error = nullptr);
  static std::optional<ChildProcess> Start(const NativePath& program, const std::vector<std::string>& args,
                                           const StartOptions& options, int* error = nullptr);
  // Starts `program` with an administrator's rights, asked for the way the
  // system asks: the shell's "runas" on Windows (ShellExecuteExW, which
  // shows the consent prompt), pkexec from the system's own folders on
  // Linux (FindSystemProgram), which asks for a password. `args` as for
  // Start (argv[0] included). nullopt when it cannot be started or the
  // player declined (`error` then ECANCELED on Windows).
  static std::optional<ChildProcess> StartElevated(const NativePath& program, const std::vector<std::string>& args,
                                                   const NativePath& workingDir, int* error = nullptr);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int Pid() const { return pid_; }
  // Waits up to `timeoutMs` (0: only looks; kNoTimeLimit: until it ends) for
  // the end. The exit status once it has ended (128 + the signal for a
  // killed one), nullopt while it runs.
  static constexpr int kNoTimeLimit = -1;
  std::optional<int> Wait(int timeoutMs);
  // SIGTERM, for one that has not ended yet.
  void Terminate();
  // `signal` to the child, or to the process group it leads (started with a
  // group or session of its own), while it has not been collected: until
  // then its id names no other process or group.
  void Signal(int signal);
  void SignalGroup(int signal);

 private:
  explicit ChildProcess(int pid) : pid_(pid) {}
  void Release();
  int pid_ = -1;
  std::optional<int> exitStatus_;
};

// Collects the programs started here that have ended, waiting up to
// `timeoutMs` for the others; returns how many still run.
size_t CollectStartedPrograms(int timeoutMs);

// Hands a web address to the desktop's opener (xdg-open, or the program the
// VEQ_OPENER environment setting names; a bare name is looked up in PATH
// only, never in the application folder). Only http:// and https:// addresses
// are passed on; false for anything else.
bool OpenWebAddress(const std::string& address);
bool IsWebAddress(std::string_view address);

}  // namespace os
