#include "platform/os/process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/os/codepage.h"
#include "platform/os/text_file.h"

extern char** environ;

namespace os {
namespace {

std::string& AppDir() {
  static std::string dir;
  return dir;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare name: the application folder first, then PATH, as Windows looks.
std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (!AppDir().empty() && IsExecutableFile(AppDir() + program)) return AppDir() + program;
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
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Started programs never read the launcher's standard input and do not
    // end with the launcher's session.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool Spawn(const std::string& program, const std::vector<std::string>& args) {
  ReapFinishedChildren();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  SpawnSetup setup;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0) {
    return false;
  }
  std::lock_guard lock(ChildrenMutex());
  StartedChildren().push_back(pid);
  return true;
}

}  // namespace

size_t CollectStartedPrograms(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ReapFinishedChildren();
    size_t left = 0;
    {
      std::lock_guard lock(ChildrenMutex());
      left = StartedChildren().size();
    }
    if (left == 0 || std::chrono::steady_clock::now() >= end) return left;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void SetApplicationDir(const std::string& dir) {
  AppDir() = dir;
  if (!AppDir().empty() && AppDir().back() != '/') AppDir().push_back('/');
}

const std::string& ApplicationDir() { return AppDir(); }

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false;
  bool haveArg = false;
  for (char c : commandLine) {
    if (c == '"') {
      inQuotes = !inQuotes;
      haveArg = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (haveArg) args.push_back(current);
      current.clear();
      haveArg = false;
    } else {
      current.push_back(c);
      haveArg = true;
    }
  }
  if (haveArg) args.push_back(current);
  return args;
}

bool WinExec(std::string_view commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return false;
  // The program's path and its arguments reach Linux in UTF-8.
  args[0] = NativePath(args[0]);
  for (size_t i = 1; i < args.size(); ++i) args[i] = AnsiToUtf8(args[i]).value_or(args[i]);
  const std::string program = ResolveProgram(args[0]);
  if (program.empty()) return false;
  return Spawn(program, args);
}

bool IsWebAddress(std::string_view address) {
  auto startsWith = [&](std::string_view prefix) {
    if (address.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    }
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  // No blanks or control characters: the address reaches the opener as one
  // argument and must not carry anything but the address.
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

bool OpenWebAddress(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  const char* configured = std::getenv("VEQ_OPENER");
  const std::string opener = ResolveProgram(configured != nullptr && *configured ? configured : "xdg-open");
  if (opener.empty()) return false;
  return Spawn(opener, {opener, address});
}

}  // namespace os
