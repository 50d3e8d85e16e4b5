#include "platform/os/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <locale.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

namespace {

// The open launcher folder: its descriptor and the two names a path may
// reach it by (as it was given, and its real path).
struct Folder {
  int fd = -1;
  std::string given;
  std::string real;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
};

std::mutex gFolderMutex;
std::shared_ptr<const Folder> gFolder;
std::atomic<bool> gForceWalk{false};
// Set once the kernel said it has no openat2.
std::atomic<bool> gNoOpenat2{false};

std::shared_ptr<const Folder> CurrentFolder() {
  std::lock_guard lock(gFolderMutex);
  return gFolder;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = -1;
  }
  int fd_ = -1;
};

// A path inside the launcher folder: the folder and the path below it.
struct Inside {
  std::shared_ptr<const Folder> folder;
  std::string relative;  // "." for the folder itself
};

// The C library's Unicode case tables, whatever locale the process runs in.
locale_t Utf8Locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// The next character of `text` from `at` on, decoded as UTF-8 under
// `locale`, and how many bytes it took; a byte that begins no character
// stands for itself (above any character, so it matches only itself).
std::pair<wint_t, size_t> NextCharacter(std::string_view text, size_t at, locale_t locale) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80 || locale == static_cast<locale_t>(nullptr)) return {byte, 1};
  const locale_t previous = ::uselocale(locale);
  std::mbstate_t state{};
  wchar_t wide = 0;
  const size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  ::uselocale(previous);
  if (used == 0 || used > text.size() - at) return {0x110000u + byte, 1};
  return {static_cast<wint_t>(wide), used};
}

// Two names as Windows compares them: character by character, each in its
// upper case, for every alphabet (Ä and ä, Д and д, Σ, σ and ς). An ASCII
// letter matches only an ASCII one, so that no other alphabet's letter
// (the dotless ı, the long ſ, the Kelvin sign) stands for one of the
// launcher's own ASCII names.
bool SameLetters(std::string_view a, std::string_view b) {
  const locale_t locale = Utf8Locale();
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto [x, xBytes] = NextCharacter(a, i, locale);
    const auto [y, yBytes] = NextCharacter(b, j, locale);
    i += xBytes;
    j += yBytes;
    if (x == y) continue;
    if ((x < 0x80) != (y < 0x80)) return false;
    if (x < 0x80) {
      const auto lower = [](wint_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
      if (lower(x) != lower(y)) return false;
    } else if (x > 0x10FFFF || y > 0x10FFFF || ::towupper_l(x, locale) != ::towupper_l(y, locale)) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

// The entry of folder `at` whose name differs from `name` only in letter
// case (the first in byte order when several do), or nothing.
std::optional<std::string> NameInOtherCase(int at, const std::string& name) {
  const int listed = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == ".." || !SameLetters(candidate, name)) continue;
    if (!found || candidate < *found) found = std::string(candidate);
  }
  ::closedir(dir);
  return found;
}

// `relative` below the folder `root` as Windows would find it: a component
// that is not there with its own spelling stands for one there that differs
// only in letter case. Components after the first that is missing in every
// spelling keep theirs, as do "." and "..". A path that exists as it is
// written costs one look. With `matchLast` false only the folders are
// matched: the name itself is a new one (created exclusively), and the
// search through its folder's entries is spared.
std::string MatchCaseAt(int root, const std::string& relative, bool matchLast = true) {
  struct stat st {};
  if (relative.empty() || relative == "." || ::fstatat(root, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return relative;
  }
  std::string matched;
  Fd current;
  int at = root;
  bool missing = false;
  const std::vector<std::string_view> parts = PathComponents(relative);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name(parts[i]);
    if (!missing && name != ".." && (matchLast || i + 1 < parts.size())) {
      if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (std::optional<std::string> other = NameInOtherCase(at, name)) {
          name = std::move(*other);
        } else {
          missing = true;
        }
      }
      if (!missing && i + 1 < parts.size()) {
        Fd next(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (next) {
          current = std::move(next);
          at = current.get();
        } else {
          missing = true;
        }
      }
    } else {
      missing = true;
    }
    if (!matched.empty()) matched.push_back('/');
    matched += name;
  }
  if (!relative.empty() && relative.back() == '/') matched.push_back('/');
  return matched;
}

std::optional<Inside> Locate(const std::string& path, bool matchLast = true) {
  if (path.empty()) return std::nullopt;
  std::shared_ptr<const Folder> folder = CurrentFolder();
  if (!folder) return std::nullopt;
  std::string whole = path;
  if (whole.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    whole = WithSlash(cwd) + path;
  }
  for (const std::string* root : {&folder->given, &folder->real}) {
    if (whole.compare(0, root->size(), *root) == 0) {
      std::string relative = whole.substr(root->size());
      if (relative.empty()) relative = ".";
      return Inside{folder, MatchCaseAt(folder->fd, relative, matchLast)};
    }
    if (whole + "/" == *root) return Inside{folder, "."};
  }
  return std::nullopt;
}


// The walk: every folder on the way opened without following a link, no
// "..", and the last component opened without following a link either.
int WalkOpen(int root, const std::string& relative, int flags, mode_t mode) {
  const std::vector<std::string_view> parts = PathComponents(relative);
  for (std::string_view part : parts) {
    if (part == "..") {
      errno = EXDEV;
      return -1;
    }
  }
  if (parts.empty()) return ::openat(root, ".", flags | O_CLOEXEC, mode);
  Fd current;
  int at = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name(parts[i]);
    Fd next(::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return -1;
    current = std::move(next);
    at = current.get();
  }
  const std::string last(parts.back());
  Fd opened(::openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!opened) return -1;
  // O_PATH with O_NOFOLLOW opens a link itself; only the stat of a last
  // component asks for that, and it is never written through.
  return opened.release();
}

int Openat2(int root, const std::string& relative, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    // EAGAIN: a rename elsewhere raced with the resolution of "..".
    if (fd < 0 && errno == EAGAIN && attempt < 8) continue;
    return static_cast<int>(fd);
  }
}

int OpenBelow(int root, const std::string& relative, int flags, mode_t mode) {
  if (!gForceWalk.load() && !gNoOpenat2.load()) {
    const int fd = Openat2(root, relative, flags, mode);
    if (fd >= 0 || errno != ENOSYS) return fd;
    gNoOpenat2 = true;
  }
  return WalkOpen(root, relative, flags, mode);
}

// A name's folder, opened beneath the launcher folder, and the name in it.
struct Entry {
  Fd parent;   // AT_FDCWD-like plain paths keep parent empty
  std::string name;
  bool plain = false;
  int at() const { return plain ? AT_FDCWD : parent.get(); }
};

std::optional<Entry> EntryOf(const std::string& path) {
  std::optional<Inside> inside = Locate(path);
  if (!inside) return Entry{Fd(), path, true};
  std::string relative = inside->relative;
  while (relative.size() > 1 && relative.back() == '/') relative.pop_back();
  const size_t slash = relative.rfind('/');
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string(".") : relative.substr(0, slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return std::nullopt;
  }
  Fd parent(OpenBelow(inside->folder->fd, folder, O_PATH | O_DIRECTORY, 0));
  if (!parent) return std::nullopt;
  return Entry{std::move(parent), std::move(name), false};
}

}  // namespace

std::string MatchLetterCase(const std::string& folder, const std::string& relative) {
  Fd root(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return relative;
  return MatchCaseAt(root.get(), relative);
}

bool OpenLauncherFolder(const std::string& folder, std::string* error) {
  auto opened = std::make_shared<Folder>();
  opened->fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened->fd < 0) {
    if (error != nullptr) *error = "cannot open the launcher folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  opened->given = WithSlash(folder);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  opened->real = real ? WithSlash(real.get()) : opened->given;
  std::lock_guard lock(gFolderMutex);
  gFolder = std::move(opened);
  return true;
}

void CloseLauncherFolder() {
  std::lock_guard lock(gFolderMutex);
  gFolder.reset();
}

std::string LauncherFolderProblem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "cannot read the launcher folder " + folder + ": " + std::strerror(errno);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "the launcher folder " + folder +
           " may be written by other users (group or others have write permission); "
           "remove it with: chmod go-w '" + folder + "'";
  }
  return {};
}

namespace beneath {

int Open(const NativePath& native, int flags, mode_t mode) {
  const std::string& path = native.str();
  const bool newName = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const std::optional<Inside> inside = Locate(path, !newName);
  if (!inside) return ::open(path.c_str(), flags | O_CLOEXEC, mode);
  return OpenBelow(inside->folder->fd, inside->relative, flags, mode);
}

bool Stat(const NativePath& native, struct stat& st, bool followLast) {
  const std::string& path = native.str();
  const std::optional<Inside> inside = Locate(path);
  if (!inside) return (followLast ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
  Fd fd(OpenBelow(inside->folder->fd, inside->relative, O_PATH | (followLast ? 0 : O_NOFOLLOW), 0));
  return fd && ::fstat(fd.get(), &st) == 0;
}

bool Exists(const NativePath& path) {
  struct stat st {};
  return Stat(path, st);
}

bool MakeFolder(const NativePath& native, mode_t mode) {
  const std::string& path = native.str();
  const std::optional<Entry> entry = EntryOf(path);
  return entry && ::mkdirat(entry->at(), entry->name.c_str(), mode) == 0;
}

bool MakeFolders(const NativePath& native) {
  const std::string& path = native.str();
  const std::optional<Inside> inside = Locate(path);
  if (!inside) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec || std::filesystem::is_directory(path)) return true;
    errno = ec.value();
    return false;
  }
  const int root = inside->folder->fd;
  std::string walked;
  for (std::string_view part : PathComponents(inside->relative)) {
    walked += std::string(part) + "/";
    Fd existing(OpenBelow(root, walked, O_PATH | O_DIRECTORY, 0));
    if (existing) continue;
    if (errno != ENOENT) return false;
    std::optional<Entry> entry = EntryOf(inside->folder->given + walked);
    if (!entry) return false;
    if (::mkdirat(entry->at(), entry->name.c_str(), 0777) != 0 && errno != EEXIST) return false;
    Fd made(OpenBelow(root, walked, O_PATH | O_DIRECTORY, 0));
    if (!made) return false;
  }
  return true;
}

bool Unlink(const NativePath& native) {
  const std::string& path = native.str();
  const std::optional<Entry> entry = EntryOf(path);
  return entry && ::unlinkat(entry->at(), entry->name.c_str(), 0) == 0;
}

bool Rename(const NativePath& from, const NativePath& to) {
  const std::optional<Entry> source = EntryOf(from.str());
  if (!source) return false;
  const std::optional<Entry> target = EntryOf(to.str());
  return target && ::renameat(source->at(), source->name.c_str(), target->at(), target->name.c_str()) == 0;
}

bool Chmod(const NativePath& native, mode_t mode) {
  const std::string& path = native.str();
  const std::optional<Inside> inside = Locate(path);
  if (!inside) return ::chmod(path.c_str(), mode) == 0;
  Fd fd(OpenBelow(inside->folder->fd, inside->relative, O_PATH, 0));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return false;
  }
  // The file itself, by the descriptor just opened: no name is looked up again.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  return ::chmod(self.c_str(), mode) == 0;
}

bool ForceWalk(bool walk) { return gForceWalk.exchange(walk); }

}  // namespace beneath
}  // namespace os
