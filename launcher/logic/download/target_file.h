#pragma once
// The file a download writes: created (or truncated) at its full length
// before any part is fetched, then written by every part at its own offset
// through a handle of its own. Safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/path.h"

namespace logic {

// Makes the missing folders above `path`; false with `error` set and errno
// saying why when that fails.
bool CreateParentFolders(const os::NativePath& path, std::string* error);

// Creates or truncates `path` and extends it to `size` bytes (the bytes not
// yet fetched read as zeros). Missing parent folders are made first. False
// with `error` set and errno saying why when that fails.
bool CreatePresizedFile(const os::NativePath& path, int64_t size, std::string* error);

// One part's handle on the pre-sized file.
class PartWriter {
 public:
  PartWriter() = default;
  // Opens an existing file for writing without truncating it.
  static PartWriter Open(const os::NativePath& path, std::string* error);
  ~PartWriter();
  PartWriter(PartWriter&& other) noexcept;
  PartWriter& operator=(PartWriter&& other) noexcept;
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  // Writes all of `data` at `offset`; false on a write error (disk full).
  bool WriteAt(int64_t offset, const char* data, size_t size);
  // Puts what was written on the disk (fdatasync); false when it failed.
  bool Sync();

 private:
  explicit PartWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace logic
