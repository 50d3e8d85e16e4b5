#include "platform/os/processes.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os {
namespace {

// The kernel keeps at most this many characters of a process's name.
constexpr size_t kCommLength = 15;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// A Windows program started under a compatibility layer may carry '\' in its
// argv[0], so both separators end a folder.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ReadSmallFile(const std::string& path) {
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> f(std::fopen(path.c_str(), "rbe"));
  if (!f) return {};
  std::string text;
  char chunk[512];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    text.append(chunk, got);
    if (text.size() > 64 * 1024) break;  // argv[0] and comm are far shorter
  }
  return text;
}

std::string ReadLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// A zombie has ended and only waits for its parent to collect its status;
// it still shows its name, but it runs nothing. The state is the first field
// after the name in parentheses, which may itself hold blanks or ')'.
bool IsZombie(const std::string& stat) {
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

namespace {

// The programs a Windows program runs in under wine: its loader and
// preloader, which carry the Windows program's path as an argument.
bool IsWineLoader(std::string_view path) {
  if (path.empty()) return false;
  const std::string_view base = BaseName(path);
  for (std::string_view loader : {"wine", "wine64", "wine-preloader", "wine64-preloader", "wine-stable",
                                  "wineloader"}) {
    if (EqualsNoCase(base, loader)) return true;
  }
  return false;
}

bool EndsWithExe(std::string_view word) {
  return word.size() > 4 && EqualsNoCase(word.substr(word.size() - 4), ".exe");
}

}  // namespace

bool ProcessNameMatches(const std::string& exeName, const std::string& comm, const std::string& exePath,
                        const std::vector<std::string>& argv) {
  const std::string argv0 = argv.empty() ? std::string() : argv[0];
  if (ProcessNameMatches(exeName, comm, exePath, argv0)) return true;
  if (exeName.empty() || (!IsWineLoader(exePath) && !IsWineLoader(argv0))) return false;
  // Under a loader the Windows program is its first argument that names a
  // program (a preloader names the loader before it), in either path form:
  // /games/VEQ_English.exe or Z:\games\VEQ_English.exe.
  for (size_t i = 1; i < argv.size() && i <= 3; ++i) {
    if (IsWineLoader(argv[i])) continue;
    if (EndsWithExe(argv[i])) return EqualsNoCase(BaseName(argv[i]), exeName);
  }
  return false;
}

bool ProcessNameMatches(const std::string& exeName, const std::string& comm,
                        const std::string& exePath, const std::string& argv0) {
  if (exeName.empty()) return false;
  std::string_view exe = exePath;
  // The link of a program whose file was replaced or removed ends so.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted)
    exe.remove_suffix(kDeleted.size());
  if (!exe.empty() && EqualsNoCase(BaseName(exe), exeName)) return true;
  if (!argv0.empty() && EqualsNoCase(BaseName(argv0), exeName)) return true;
  // The kernel name is the script's name for a script, and all that can be
  // read of another user's process. It holds a name of up to 15 characters
  // whole; of a longer one only the first 15, which could be another
  // program's, so those count only when nothing else can be read.
  if (comm.empty()) return false;
  if (exeName.size() <= kCommLength) return EqualsNoCase(comm, exeName);
  return exe.empty() && argv0.empty() && comm.size() == kCommLength &&
         EqualsNoCase(comm, std::string_view(exeName).substr(0, kCommLength));
}

namespace {

// In the order a snapshot of the process table lists them: ascending.
std::vector<int> ProcessIds() {
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::vector<int> pids;
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return pids;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    pids.push_back(std::stoi(std::string(pid)));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

std::optional<int> FindProcessByName(const std::string& exeName) {
  for (int pid : ProcessIds()) {
    const std::string base = "/proc/" + std::to_string(pid) + "/";
    if (IsZombie(ReadSmallFile(base + "stat"))) continue;
    std::string comm = ReadSmallFile(base + "comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    const std::string cmdline = ReadSmallFile(base + "cmdline");
    std::vector<std::string> argv;
    for (size_t start = 0; start < cmdline.size() && argv.size() < 4;) {
      const size_t end = std::min(cmdline.find('\0', start), cmdline.size());
      argv.push_back(cmdline.substr(start, end - start));
      start = end + 1;
    }
    if (ProcessNameMatches(exeName, comm, ReadLink(base + "exe"), argv)) return pid;
  }
  return std::nullopt;
}

bool IsProcessRunning(const std::string& exeName) { return FindProcessByName(exeName).has_value(); }

bool IsProcessAlive(int pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && !IsZombie(stat);
}

}  // namespace os
