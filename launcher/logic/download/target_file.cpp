/*
 * Creates a download's target at its full length and hands out descriptors for writing into it at
 * fixed offsets. CreatePresizedFile has to run before PartWriter::Open, which does not create a
 * file. Each PartWriter owns its descriptor, and a move passes that ownership on.
 */
#include "launcher/logic/download/target_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/os/beneath.h"
#include "platform/os/file_io.h"

namespace logic {

namespace {

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool CreateParentFolders(const os::NativePath& path, std::string* error) {
  const std::filesystem::path parent = path.fs().parent_path();
  if (parent.empty()) return true;
  if (os::beneath::MakeFolders(os::NativePath(parent.string()))) return true;
  // Saved first, since building the message may change errno.
  const int code = errno;
  if (error != nullptr) *error = "cannot create the folder " + parent.string() + ": " + std::strerror(code);
  errno = code;
  return false;
}

bool CreatePresizedFile(const os::NativePath& path, int64_t size, std::string* error) {
  if (!CreateParentFolders(path, error)) return false;
  const int fd = os::beneath::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = ErrnoText("cannot create " + path.str());
    return false;
  }
  const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  // Saved before close, which may overwrite it.
  const int sizeError = errno;
  if (!sized && error != nullptr) *error = ErrnoText("cannot extend " + path.str());
  const bool closed = ::close(fd) == 0;
  // A close failure is reported only when sizing worked, so the first error's message stays.
  if (sized && !closed && error != nullptr) *error = ErrnoText("cannot close " + path.str());
  // The caller tells a disk that refuses from other failures by errno.
  if (!sized) errno = sizeError;
  return sized && closed;
}

PartWriter PartWriter::Open(const os::NativePath& path, std::string* error) {
  const int fd = os::beneath::Open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 && error != nullptr) *error = ErrnoText("cannot open " + path.str());
  return PartWriter(fd);
}

PartWriter::~PartWriter() {
  if (fd_ >= 0) ::close(fd_);
}

PartWriter::PartWriter(PartWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PartWriter& PartWriter::operator=(PartWriter&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool PartWriter::WriteAt(int64_t offset, const char* data, size_t size) {
  while (size > 0) {
    // pwrite takes its own offset and may write less than asked, so the loop goes on with the
    // rest; a signal just repeats the call.
    const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress counts as failure, otherwise the loop might never end.
    if (written == 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

bool PartWriter::Sync() {
  // A default-made or moved-from writer has no descriptor and reports that through errno.
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return os::FlushDataToDisk(fd_);
}

}  // namespace logic
