#pragma once
// Where a path leads: the file system's own answer, links and (on Windows)
// junctions followed, for checks that a path stays inside a folder.
#include <optional>
#include <string>

#include "platform/os/path.h"

namespace os {

// realpath(3): the absolute path with every link resolved, '/' between the
// components ("C:/..." on Windows); nothing, with errno (ENOENT, ENOTDIR, ...),
// when some part of it does not exist.
std::optional<std::string> RealPath(const NativePath& path);
// Whether an entry of this name is there at all, without following it: a
// link to nowhere is.
bool EntryExists(const NativePath& path);

}  // namespace os
