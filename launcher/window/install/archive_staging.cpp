#include "launcher/window/install/archive_staging.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "launcher/logic/install/package_run.h"
#include "launcher/logic/manifests/safe_path.h"
#include "platform/os/beneath.h"

namespace {

namespace fs = std::filesystem;

// Removes the staging folders of runs that ended before they removed their
// own (a launcher killed while 7z unpacked); only one launcher runs in a
// folder, so none of them is in use. Returns the prefix of the new one.
std::string SweptPrefix(const std::string& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(ArchiveStaging::kPrefix, 0) != 0) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
  return folder + ArchiveStaging::kPrefix;
}

std::string WithForwardSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string Refused(const std::string& entry, const std::string& reason) {
  return "is refused: its entry " + entry + " may not be unpacked (" + reason + ")";
}

}  // namespace

ArchiveStaging::ArchiveStaging(const std::string& folder, std::vector<logic::ArchiveEntry> listed)
    : folder_(folder), listed_(std::move(listed)), staging_(SweptPrefix(folder)) {}

std::string ArchiveStaging::MoveIntoPlace() const {
  // What the listing names, and the folders on the way to each.
  std::set<std::string> named;
  for (const logic::ArchiveEntry& entry : listed_) {
    std::string path = WithForwardSlashes(entry.path);
    while (!path.empty() && named.insert(path).second) {
      const size_t slash = path.rfind('/');
      path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
  }
  struct Staged {
    std::string relative;
    bool folder = false;
  };
  std::vector<Staged> staged;
  const std::string& root = staging_.path();
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string relative = it->path().generic_string().substr(root.size());
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    std::string reason;
    if (fs::is_symlink(status)) {
      reason = "a link";
    } else if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
      reason = "neither a file nor a folder";
    } else if (named.count(relative) == 0) {
      reason = "not in the archive's listing";
    } else {
      reason = logic::OutsidePathReason(os::NativePath(folder_), relative);
    }
    if (!reason.empty()) return Refused(relative, reason);
    // The start marker was taken away when it appeared; one left is no file of the game.
    if (relative == logic::kExtractMarker) continue;
    staged.push_back(Staged{relative, fs::is_directory(status)});
  }
  if (ec) return "cannot be unpacked: what 7z unpacked cannot be read: " + ec.message();
  // Folders come before what is in them.
  for (const Staged& entry : staged) {
    const os::NativePath target(folder_ + entry.relative);
    const bool moved = entry.folder ? os::beneath::MakeFolders(target)
                                    : os::beneath::Rename(os::NativePath(root + entry.relative), target);
    if (!moved) return "cannot be unpacked: its entry " + entry.relative + " cannot be put in place: " + std::strerror(errno);
  }
  return {};
}
