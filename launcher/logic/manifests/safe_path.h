#pragma once
// Paths that come from outside (file list entries, command arguments, restore
// records) must stay inside the launcher folder. Every place that writes,
// deletes or runs such a path asks here first.
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/path.h"

namespace logic {

// The reason given for a path that names one of the launcher's own files.
inline constexpr const char* kReservedNameReason = "a file the launcher keeps for itself";

// kReservedNameReason when `relativePath` names, at the top of the launcher
// folder, one of the files the launcher keeps for itself (api_url.txt,
// VEQ_Launcher.settings, Version.txt, the signing state, the logs, the
// loader, the launcher) or anything below such a name; an empty text otherwise. Letter case does not
// matter, '/' and '\' both separate, "." and empty components are skipped.
// Nothing that comes from a download may write, delete or run these: they
// steer every later run of the launcher. A new launcher arrives as
// LoadUpdate\VEQ_KAJ_Launcher.exe instead (see launcher_update.h).
std::string ReservedNameReason(std::string_view relativePath);

// Why `relativePath` may not be used below `folder`, or an empty text when it
// may. Refused are: an empty path, an absolute path (also "C:..." and "\\..."
// forms), a ".." component, a path that names the folder itself, a path
// whose existing part resolves (through symbolic links) outside the folder,
// one that passes a symbolic link to a missing target, and one that names
// (also through a link to the folder) a reserved file (ReservedNameReason).
// The existing part is found as Windows finds it: a component spelt in
// another letter case than the entry there names that entry
// (os::MatchLetterCase).
// Both '/' and '\' separate components. `relativePath` is ANSI; what is
// checked is the name the file system receives (os::ToNative), not the ANSI
// text. `folder` ends with '/' and comes in either kind: the launcher's own
// ANSI name, converted once here, or a name the file system gave.
std::string OutsidePathReason(const os::NativePath& folder, std::string_view relativePath);
std::string OutsidePathReason(const os::AnsiPath& folder, std::string_view relativePath);

bool IsInsideLauncherFolder(const os::NativePath& folder, std::string_view relativePath);
bool IsInsideLauncherFolder(const os::AnsiPath& folder, std::string_view relativePath);

// `folder` followed by `relativePath` (ANSI) when the path stays inside the
// folder.
std::optional<std::string> ResolveInside(const os::AnsiPath& folder, std::string_view relativePath);

// A path that may not be used, with what was to be done with it ("delete",
// "write", "check", ...) and why not.
struct PathRefusal {
  std::string action;
  std::string path;
  std::string reason;
};
// The refusal of `relativePath` below `folder`, or nothing when it may be used.
std::optional<PathRefusal> RefusePathOutside(const os::AnsiPath& folder, std::string_view relativePath,
                                             std::string_view action);

}  // namespace logic
