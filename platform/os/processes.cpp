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
