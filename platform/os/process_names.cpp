#include "platform/os/processes.h"

#include <cctype>
#include <string_view>
#include <vector>

// Which process a name means: the same rules on every system.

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

}  // namespace os
