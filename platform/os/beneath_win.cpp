#include "platform/os/beneath.h"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/real_path.h"
#include "platform/os/wide_win.h"

// Windows has no openat2: a path below the launcher folder is refused when
// it names "..", and where a name led (through junctions or links made by
// anyone) is read back from the system with GetFinalPathNameByHandleW: the
// opened file itself, or the folder an entry is made, removed or renamed in,
// must lie in the launcher folder's real path.

namespace os {

namespace {

struct Folder {
  std::string given;  // as given, absolute, with '/' and a trailing '/'
  std::string real;   // the system's final path, the same form
};

std::mutex gFolderMutex;
std::shared_ptr<const Folder> gFolder;

std::shared_ptr<const Folder> CurrentFolder() {
  std::lock_guard lock(gFolderMutex);
  return gFolder;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(std::filesystem::path(win::Widen(path)), ec);
  if (ec) return path;
  return win::ForwardSlashes(win::Narrow(whole.native()));
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::optional<std::string> FinalPath(HANDLE handle) { return win::FinalPathOfHandle(handle); }

std::optional<std::string> FinalPathOf(const std::string& path) { return RealPath(NativePath(path)); }

bool IsBeneath(const std::string& finalPath, const Folder& folder) {
  return StartsWith(WithSlash(finalPath), folder.real);
}


// A path inside the launcher folder: the folder, the whole path, and the
// path below the folder.
struct Inside {
  std::shared_ptr<const Folder> folder;
  std::string whole;
  std::string relative;
};

// Nothing for a path outside the launcher folder (or with none open);
// `refused` is set for one inside that climbs out with "..".
std::optional<Inside> Locate(const std::string& path, bool& refused) {
  refused = false;
  if (path.empty()) return std::nullopt;
  std::shared_ptr<const Folder> folder = CurrentFolder();
  if (!folder) return std::nullopt;
  std::string whole = win::ForwardSlashes(path);
  const bool absolute = whole.front() == '/' || (whole.size() > 1 && whole[1] == ':');
  if (!absolute) whole = WithSlash(Absolute(".")) + whole;
  for (const std::string* root : {&folder->given, &folder->real}) {
    if (StartsWith(whole, *root) || SameText(whole + "/", *root)) {
      std::string relative = whole.size() > root->size() ? whole.substr(root->size()) : std::string();
      for (std::string_view part : PathComponents(relative)) {
        if (part == "..") {
          refused = true;
          errno = EXDEV;
          return std::nullopt;
        }
      }
      return Inside{folder, whole, relative};
    }
  }
  return std::nullopt;
}

std::string ParentOf(const std::string& whole) {
  std::string trimmed = whole;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? std::string(".") : trimmed.substr(0, slash + 1);
}

// NTFS names hold at most 255 UTF-16 units; the C run time reports a longer
// one as missing, so it is told apart before the call.
bool NameTooLong(const std::string& path) {
  // The components point into `slashed`, which must outlive the loop.
  const std::string slashed = win::ForwardSlashes(path);
  for (std::string_view part : PathComponents(slashed)) {
    if (win::Widen(part).size() > 255) {
      errno = ENAMETOOLONG;
      return true;
    }
  }
  return false;
}

// Windows takes "a/.." away from a path before it looks at "a"; POSIX
// resolves it only through a folder that is there. Refused as there: ENOENT.
bool ClimbsThroughMissingFolder(const std::string& path) {
  const std::string whole = win::ForwardSlashes(path);
  size_t start = 0;
  while (start <= whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    if (whole.compare(start, end - start, "..") == 0 && start > 0) {
      const DWORD attributes = ::GetFileAttributesW(win::Widen(whole.substr(0, start)).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = attributes == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

// Whether an entry of `path` may be made, removed or renamed: outside the
// launcher folder always; inside when its folder really lies there.
bool EntryAllowed(const std::string& path) {
  if (ClimbsThroughMissingFolder(path)) return false;
  bool refused = false;
  const std::optional<Inside> inside = Locate(path, refused);
  if (refused) return false;
  if (!inside) return true;
  const std::optional<std::string> parent = FinalPathOf(ParentOf(inside->whole));
  if (!parent) return false;
  if (!IsBeneath(*parent, *inside->folder)) {
    errno = EXDEV;
    return false;
  }
  return true;
}

bool Fail(DWORD error = ::GetLastError()) {
  errno = win::ErrnoOf(error);
  return false;
}

}  // namespace

bool OpenLauncherFolder(const std::string& folder, std::string* error) {
  auto opened = std::make_shared<Folder>();
  const std::optional<std::string> real = FinalPathOf(folder);
  if (!real) {
    if (error != nullptr) *error = "cannot open the launcher folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  opened->given = WithSlash(Absolute(folder));
  opened->real = WithSlash(*real);
  std::lock_guard lock(gFolderMutex);
  gFolder = std::move(opened);
  return true;
}

void CloseLauncherFolder() {
  std::lock_guard lock(gFolderMutex);
  gFolder.reset();
}

// Windows folders carry access lists rather than group and other bits; the
// player's own profile folders are the player's alone by default.
std::string LauncherFolderProblem(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesW(win::Widen(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = win::ErrnoOf(::GetLastError());
    return "cannot read the launcher folder " + folder + ": " + std::strerror(errno);
  }
  return {};
}

// Windows itself finds a name without regard to letter case: the path as
// the list spells it is already the one meant.
std::string MatchLetterCase(const std::string&, const std::string& relative) { return relative; }

namespace beneath {

int Open(const NativePath& native, int flags, mode_t mode) {
  const std::string& path = native.str();
  bool refused = false;
  const std::optional<Inside> inside = Locate(path, refused);
  if (refused || NameTooLong(path) || ClimbsThroughMissingFolder(path)) return -1;
  const int pmode = _S_IREAD | ((mode & 0200) != 0 || (flags & O_CREAT) == 0 ? _S_IWRITE : 0);
  const int fd = ::_wopen(win::Widen(path).c_str(), flags | O_BINARY | O_NOINHERIT, pmode);
  if (fd < 0 || !inside) return fd;
  const std::optional<std::string> final = FinalPath(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
  if (!final || !IsBeneath(*final, *inside->folder)) {
    ::_close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

bool Stat(const NativePath& native, struct stat& st, bool followLast) {
  const std::string& path = native.str();
  bool refused = false;
  const std::optional<Inside> inside = Locate(path, refused);
  if (refused || ClimbsThroughMissingFolder(path)) return false;
  const std::wstring wide = win::Widen(path);
  if (!followLast) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (inside && !EntryAllowed(path)) return false;
      st = {};
      st.st_mode = 0;  // a link: neither a file nor a folder
      return true;
    }
  }
  if (inside) {
    const std::optional<std::string> final = FinalPathOf(path);
    if (!final) return false;
    if (!IsBeneath(*final, *inside->folder) && !SameText(WithSlash(*final), inside->folder->real)) {
      errno = EXDEV;
      return false;
    }
  }
  struct _stat64 big {};
  if (::_wstat64(wide.c_str(), &big) != 0) return false;
  st = {};
  st.st_mode = big.st_mode;
  st.st_nlink = big.st_nlink;
  // The build's struct stat is _stat64 (_FILE_OFFSET_BITS=64): sizes past
  // 2 GiB, as a large download has them, are kept whole.
  static_assert(sizeof st.st_size == sizeof big.st_size);
  st.st_size = big.st_size;
  st.st_mtime = static_cast<time_t>(big.st_mtime);
  return true;
}

bool Exists(const NativePath& path) {
  struct stat st {};
  return Stat(path, st);
}

bool MakeFolder(const NativePath& native, mode_t) {
  const std::string& path = native.str();
  if (!EntryAllowed(path) || NameTooLong(path)) return false;
  return ::CreateDirectoryW(win::Widen(path).c_str(), nullptr) || Fail();
}

bool MakeFolders(const NativePath& native) {
  const std::string path = win::ForwardSlashes(native.str());
  // A share's server and name ("//server/share/") are there already.
  const size_t given = path.rfind("//", 0) == 0 ? 4 : 0;
  std::string walked;
  size_t index = 0;
  for (size_t start = 0; start <= path.size(); ++index) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    walked = path.substr(0, end);
    start = end + 1;
    // The drive ("C:") and the root are there too.
    if (index < given || part.empty() || part == "." || (index == 0 && part.back() == ':')) continue;
    const DWORD attributes = ::GetFileAttributesW(win::Widen(walked).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      errno = ENOTDIR;
      return false;
    }
    if (!MakeFolder(NativePath(walked)) && errno != EEXIST) return false;
  }
  return true;
}

bool Unlink(const NativePath& native) {
  const std::string& path = native.str();
  if (!EntryAllowed(path)) return false;
  const std::wstring wide = win::Widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // A link to a folder is removed as a folder; the folder it names is kept.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ::RemoveDirectoryW(wide.c_str()) || Fail();
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return false;
  }
  return ::DeleteFileW(wide.c_str()) || Fail();
}

namespace {

bool IsPlainFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// A program that is running cannot be replaced, but it can be renamed:
// ReplaceFileW moves it to NAME.~replaced and the new file to its name in one
// call. The old program keeps running from its new name; its file goes as
// soon as it can be deleted, at the latest with the next replacement.
bool ReplaceRunningProgram(const std::wstring& from, const std::wstring& to) {
  const std::wstring aside = to + L".~replaced";
  ::DeleteFileW(aside.c_str());
  if (!::ReplaceFileW(to.c_str(), from.c_str(), aside.c_str(), REPLACEFILE_WRITE_THROUGH, nullptr, nullptr)) {
    // The old file was moved aside but the new one not moved in: the old one
    // takes its name back, so the name never goes missing.
    if (::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) ::MoveFileExW(aside.c_str(), to.c_str(), 0);
    return false;
  }
  ::DeleteFileW(aside.c_str());
  return true;
}

}  // namespace

bool Rename(const NativePath& from, const NativePath& to) {
  if (!EntryAllowed(from.str()) || !EntryAllowed(to.str())) return false;
  const std::wstring wideFrom = win::Widen(from.str()), wideTo = win::Widen(to.str());
  // The rename replaces the target and is on the disk when it returns.
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && IsPlainFile(wideTo) && ReplaceRunningProgram(wideFrom, wideTo)) return true;
  return Fail(error);
}

bool Chmod(const NativePath& native, mode_t mode) {
  const std::string& path = native.str();
  if (!Exists(native)) return false;
  return ::_wchmod(win::Widen(path).c_str(), _S_IREAD | ((mode & 0200) != 0 ? _S_IWRITE : 0)) == 0;
}

// Windows has only the one way.
bool ForceWalk(bool) { return false; }

}  // namespace beneath
}  // namespace os
