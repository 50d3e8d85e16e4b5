/*
 * Wraps Linux calls on file descriptors, plus a few folder operations that open the folder through
 * beneath::Open. The functions keep no state of their own. Reads and writes return what the system
 * call gave, a negative value on failure, and may handle fewer bytes than asked, so callers must
 * go on with the rest.
 */
#include "platform/os/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/beneath.h"

namespace os {

// Repeats only when a signal interrupted the call. 0 means end of file; the descriptor's own
// position is neither used nor moved.
long long ReadAt(int fd, void* buffer, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

long long WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    return written;
  }
}

// Writes at the descriptor's current position and advances it, unlike WriteAt.
long long WriteSome(int fd, const void* data, size_t size) {
  for (;;) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    return written;
  }
}

bool SetLength(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

int64_t Length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool SetMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

bool FlushToDisk(int fd) { return ::fsync(fd) == 0; }

bool FlushDataToDisk(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Offset 0 with length 0 covers the whole file. This only starts the writing and does not wait, so
// it is no replacement for a flush.
void StartWriteBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

std::optional<uint64_t> FileSystemId(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) st.st_dev = 0;
  return static_cast<uint64_t>(st.st_dev);
}

bool FlushFileSystem(int fd) { return ::syncfs(fd) == 0; }

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
// one that another thread has just opened.
bool CloseDescriptor(int fd) { return ::close(fd) == 0; }

void AdviseSequentialRead(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

// mkostemp overwrites the six X's in `name` and creates the file in the same step, so no existing
// file is opened. `path` is set only on success, and the caller has to close the descriptor.
int CreateUniqueFile(const std::string& prefix, std::string& path) {
  std::string name = prefix + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) path = std::move(name);
  return fd;
}

// Syncing the folder itself makes created, renamed or removed entries durable, which syncing a
// file does not ensure. Failures are not reported.
void FlushFolder(const NativePath& folder) {
  const int fd = beneath::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Listed and removed through one descriptor of the folder: a folder swapped
// for a link meanwhile is never the one emptied.
void RemoveFilesIf(const NativePath& folder, const std::function<bool(std::string_view name)>& matches) {
  const int fd = beneath::Open(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  // On success the stream takes over `fd` and closedir closes it, so only the failure branch
  // closes it directly.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!matches(entry->d_name)) continue;
    struct stat st {};
    // Links are not followed, so a link counts as a link and stays, as do folders, including the
    // "." and ".." that readdir also lists.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(fd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace os
