#include "launcher/logic/manifests/safe_path.h"

#include <strings.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "launcher/logic/download/resume_record.h"
#include "platform/os/beneath.h"
#include "platform/os/real_path.h"
#include "platform/os/text_file.h"

namespace logic {

namespace {



std::optional<std::string> RealPath(const std::string& nativePath) { return os::RealPath(os::NativePath(nativePath)); }

// The launcher's own files at the top of its folder. VEQ_Launcher.CFG and
// ip.txt are not among them: they hold the player's choices for the game
// client and a server of the service's own list, so an update that rewrote
// them would gain nothing its service does not have already, and the
// launcher writes both again from those choices.
constexpr std::array<std::string_view, 8> kReservedNames = {
    "api_url.txt",    "VEQ_Launcher.settings", "Version.txt",          "ComboError.log",
    "Luancher.log",   "VEQ_Loader.exe",        "VEQ_KAJ_Launcher.exe", "VEQ_Signing.state",
};

bool IsBelow(const std::string& resolved, const std::string& root) {
  if (root == "/") return resolved.size() > 1;
  return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
         resolved[root.size()] == '/';
}

}  // namespace

std::string ReservedNameReason(std::string_view relativePath) {
  // The bytes and record an unfinished download keeps beside its target,
  // in any folder.
  for (size_t at = 0; at <= relativePath.size();) {
    size_t end = relativePath.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = relativePath.size();
    if (IsKeptTransferName(relativePath.substr(at, end - at))) return kReservedNameReason;
    at = end + 1;
  }
  size_t start = 0;
  while (start < relativePath.size()) {
    size_t end = relativePath.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relativePath.size();
    const std::string_view part = relativePath.substr(start, end - start);
    if (!part.empty() && part != ".") {
      for (std::string_view name : kReservedNames) {
        if (part.size() == name.size() && ::strncasecmp(part.data(), name.data(), name.size()) == 0) {
          return kReservedNameReason;
        }
      }
      return {};
    }
    start = end + 1;
  }
  return {};
}

std::string OutsidePathReason(const os::NativePath& folder, std::string_view relativePath) {
  if (relativePath.empty()) return "empty path";
  if (relativePath.find('\0') != std::string_view::npos) return "zero byte in the path";
  if (relativePath.front() == '/' || relativePath.front() == '\\') return "absolute path";
  if (relativePath.size() >= 2 && relativePath[1] == ':') return "absolute path (drive)";
  // What is checked is the name the file system will receive: the ANSI text
  // converted, so no conversion can turn an accepted name into another one.
  const std::string mapped = os::ToNative(os::AnsiPath(std::string(relativePath))).str();
  if (mapped.empty()) return "cannot be converted from the code page";
  if (mapped.find('\0') != std::string::npos) return "zero byte in the path";
  if (mapped.front() == '/') return "absolute path";
  if (mapped.size() >= 2 && mapped[1] == ':') return "absolute path (drive)";
  const std::vector<std::string_view> parts = os::PathComponents(mapped);
  for (std::string_view part : parts) {
    if (part == "..") return "parent folder component";
  }
  if (parts.empty()) return "names the launcher folder itself";
  if (std::string reason = ReservedNameReason(mapped); !reason.empty()) return reason;

  // The existing part of the path must resolve below the folder, so that a
  // symbolic link inside the folder cannot lead a write or delete outside it.
  const std::string& nativeFolder = folder.str();
  const std::optional<std::string> root = RealPath(nativeFolder.empty() ? std::string(".") : nativeFolder);
  if (!root) return "launcher folder cannot be resolved";
  // What the path names is what a Windows program would find: a name spelt
  // in another letter case than the file there is that file.
  std::string whole = os::MatchLetterCase(nativeFolder, mapped);
  while (!whole.empty() && whole.back() == '/') whole.pop_back();
  std::string probe = whole;
  for (;;) {
    while (!probe.empty() && probe.back() == '/') probe.pop_back();
    if (probe.empty()) return {};  // nothing of it exists yet
    if (const std::optional<std::string> resolved = RealPath(nativeFolder + probe)) {
      // What the path names seen from the folder: a link on the way may
      // lead back to one of the launcher's own files.
      const std::string rest = whole.substr(probe.size());
      if (*resolved == *root) {
        // A link to the folder on the way is harmless; the path itself may
        // not be the folder.
        if (probe.size() == whole.size()) return "names the launcher folder itself";
        return ReservedNameReason(rest);
      }
      if (!IsBelow(*resolved, *root)) return "resolves outside the launcher folder";
      const size_t skip = root->size() == 1 ? 1 : root->size() + 1;
      return ReservedNameReason(resolved->substr(skip) + rest);
    }
    if (errno != ENOENT && errno != ENOTDIR) return "cannot be resolved";
    // An entry that is there but does not resolve is a link to nowhere; a
    // write through it would create its target, wherever that is.
    if (os::EntryExists(os::NativePath(nativeFolder + probe))) return "link to a missing target";
    const size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) return {};
    probe.resize(slash);
  }
}

std::string OutsidePathReason(const os::AnsiPath& folder, std::string_view relativePath) {
  return OutsidePathReason(os::ToNative(folder), relativePath);
}

bool IsInsideLauncherFolder(const os::NativePath& folder, std::string_view relativePath) {
  return OutsidePathReason(folder, relativePath).empty();
}

bool IsInsideLauncherFolder(const os::AnsiPath& folder, std::string_view relativePath) {
  return OutsidePathReason(folder, relativePath).empty();
}

std::optional<std::string> ResolveInside(const os::AnsiPath& folder, std::string_view relativePath) {
  if (!IsInsideLauncherFolder(folder, relativePath)) return std::nullopt;
  return folder.text() + std::string(relativePath);
}

std::optional<PathRefusal> RefusePathOutside(const os::AnsiPath& folder, std::string_view relativePath,
                                             std::string_view action) {
  std::string reason = OutsidePathReason(folder, relativePath);
  if (reason.empty()) return std::nullopt;
  return PathRefusal{std::string(action), std::string(relativePath), std::move(reason)};
}

}  // namespace logic
