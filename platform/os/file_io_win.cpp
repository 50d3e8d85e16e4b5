/*
 * Carries out the descriptor calls on Windows by fetching the Win32 handle behind a C run time
 * descriptor, or by calling the run time directly where it has a match. Win32 errors are turned
 * into errno values, so callers see the POSIX convention. Calls with no counterpart here do
 * nothing or report success, and the global pread and pwrite at the end forward to the positioned
 * transfers.
 */
#include "platform/os/file_io.h"

#include <io.h>

#include <cerrno>
#include <random>

#include "platform/os/beneath.h"
#include "platform/os/wide_win.h"

namespace os {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A positioned transfer through an OVERLAPPED offset on a handle opened for
// synchronous use: it moves the file position, which the callers of ReadAt
// and WriteAt do not use.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  // The 64-bit offset is split into two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

// Caps one transfer at 1 GiB so the size fits the 32-bit counts below; uncapped, 4 GiB would be
// cut to 0. A larger request comes back short, and the caller must continue from there.
constexpr size_t kMostPerCall = 1u << 30;

}  // namespace

long long ReadAt(int fd, void* buffer, size_t size, int64_t offset) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!::ReadFile(h, buffer, static_cast<DWORD>(size < kMostPerCall ? size : kMostPerCall), &got, &at)) {
    // With an explicit offset, a read starting at or past the end fails with this error; pread
    // reports it as 0 bytes.
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = win::ErrnoOf(::GetLastError());
    return -1;
  }
  return got;
}

long long WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at = At(offset);
  DWORD written = 0;
  if (!::WriteFile(h, data, static_cast<DWORD>(size < kMostPerCall ? size : kMostPerCall), &written, &at)) {
    errno = win::ErrnoOf(::GetLastError());
    return -1;
  }
  return written;
}

long long WriteSome(int fd, const void* data, size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size < kMostPerCall ? size : kMostPerCall));
}

bool SetLength(int fd, int64_t size) { return ::_chsize_s(fd, size) == 0; }

int64_t Length(int fd) { return ::_filelengthi64(fd); }

bool SetMode(int, unsigned) { return true; }

bool FlushToDisk(int fd) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || !::FlushFileBuffers(h)) {
    errno = h == INVALID_HANDLE_VALUE ? EBADF : win::ErrnoOf(::GetLastError());
    return false;
  }
  return true;
}

bool FlushDataToDisk(int fd) { return FlushToDisk(fd); }

void StartWriteBack(int) {}

std::optional<uint64_t> FileSystemId(int) { return std::nullopt; }

bool FlushFileSystem(int fd) { return FlushToDisk(fd); }

bool CloseDescriptor(int fd) { return ::_close(fd) == 0; }

// Windows reads ahead on its own.
void AdviseSequentialRead(int) {}

// As mkostemp: six letters or digits after the prefix, the file created
// exclusively (binary, not inherited, as beneath::Open opens every file).
int CreateUniqueFile(const std::string& prefix, std::string& path) {
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // One generator per thread, seeded once, so no lock is needed.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Both bounds are inclusive and sizeof counts the closing NUL: 63 - 2 = 61, the index of the
  // last of 62 characters.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(random)]);
    const int fd = beneath::Open(NativePath(name), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      path = std::move(name);
      return fd;
    }
    // Only a name already taken is worth another try; after 100 of them errno is still EEXIST.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void FlushFolder(const NativePath&) {}

void RemoveFilesIf(const NativePath& folder, const std::function<bool(std::string_view name)>& matches) {
  WIN32_FIND_DATAW found{};
  std::string prefix = folder.str();
  // An empty folder gets no slash, so the pattern is a plain "*" and means the current folder, not
  // the root.
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  HANDLE search = ::FindFirstFileW(win::Widen(prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while, continue still runs the condition, so the search moves on to the next entry.
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::string name = win::Narrow(found.cFileName);
    // The result is not checked: a file that cannot be removed stays and the walk goes on.
    if (matches(name)) beneath::Unlink(NativePath(prefix + name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace os

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return static_cast<ssize_t>(os::ReadAt(fd, buffer, size, offset));
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return static_cast<ssize_t>(os::WriteAt(fd, data, size, offset));
}
