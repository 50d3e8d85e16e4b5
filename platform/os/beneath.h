#pragma once
// File-system calls that cannot be led out of the launcher folder.
//
// The folder is opened once, at start-up, as a descriptor. Every path inside
// it is then opened, created, renamed, deleted, stat'ed or given its mode
// relative to that descriptor, and no symbolic link on the way may lead out
// of it (openat2 with RESOLVE_BENEATH; where the kernel lacks openat2, a walk
// component by component that follows no link at all and refuses ".."). A
// check made earlier by name can therefore not be outrun by a link planted
// after it. Paths outside the launcher folder (the system's temporary
// folder, /proc, system programs) and every path while no folder is open
// take the plain calls.
//
// All paths here are the file system's own names (UTF-8, '/'-separated). A
// relative path is taken from the current folder. Safe on any thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/os/path.h"

#ifdef _WIN32
#include "platform/os/posix_win.h"
#endif

namespace os {

// Opens `folder` as the launcher folder, replacing the one open before.
// False with `error` saying why when it cannot be opened.
bool OpenLauncherFolder(const std::string& folder, std::string* error = nullptr);
// Forgets the launcher folder: every path takes the plain calls again.
void CloseLauncherFolder();

// Why the launcher may not run in `folder`, or an empty text when it may: a
// folder that group or others may write lets another user plant links and
// programs where the launcher writes and starts them.
std::string LauncherFolderProblem(const std::string& folder);

// Names as Windows finds them: every call below takes a path inside the
// launcher folder that does not exist with its own spelling for the one
// there whose components differ only in letter case, component by
// component: in any alphabet (Ä and ä, Д and д, Σ and σ), the C library's
// Unicode case tables deciding, though an ASCII letter matches only an
// ASCII one; what exists in no spelling keeps the path's. So a list written
// for Windows that names Data\Maps\a.PAK finds data/maps/a.pak, and a new
// file in it is data/maps/a.PAK.
//
// `relative` below `folder` so matched ("" for `folder`: the current one).
std::string MatchLetterCase(const std::string& folder, const std::string& relative);

namespace beneath {

// open(2): the descriptor (close-on-exec) or -1 with errno. A link that
// would leave the launcher folder fails with EXDEV (ELOOP or ENOTDIR in the
// walk).
int Open(const NativePath& path, int flags, mode_t mode = 0);
// stat(2), following only links that stay inside; with `followLast` false
// the last component is not followed (lstat).
bool Stat(const NativePath& path, struct stat& st, bool followLast = true);
bool Exists(const NativePath& path);
bool MakeFolder(const NativePath& path, mode_t mode = 0777);
// Makes every missing folder of `path`; one that exists is no failure.
bool MakeFolders(const NativePath& path);
// Removes the entry itself (a link is removed, never followed).
bool Unlink(const NativePath& path);
// Renames `from` over `to`; links at either name are renamed or replaced,
// never followed.
bool Rename(const NativePath& from, const NativePath& to);
// chmod(2) of the file the path names (never of a link's target outside).
bool Chmod(const NativePath& path, mode_t mode);

// For tests: true makes every call take the component walk, as on a kernel
// without openat2. Returns the previous setting.
bool ForceWalk(bool walk);

}  // namespace beneath
}  // namespace os
