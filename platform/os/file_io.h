#pragma once
// The calls on an open descriptor (from beneath::Open) that the C run time
// does not share between the systems: positioned reads and writes, the
// length, the mode, the flush to disk, and the folder's own flush. -1 or
// false with errno set on failure, as the system calls they stand for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/path.h"

namespace os {

// pread(2)/pwrite(2): the bytes read or written at `offset` (EINTR retried),
// the file position unchanged.
long long ReadAt(int fd, void* buffer, size_t size, int64_t offset);
long long WriteAt(int fd, const void* data, size_t size, int64_t offset);
// write(2) at the file position: the bytes written (EINTR retried).
long long WriteSome(int fd, const void* data, size_t size);
bool SetLength(int fd, int64_t size);
int64_t Length(int fd);
// The permission bits; files on Windows have none to give (always true there).
bool SetMode(int fd, unsigned mode);
// fsync(2): the file's bytes and its size are on the disk.
bool FlushToDisk(int fd);
// fdatasync(2): the file's bytes are on the disk, and its size when that
// changed; less than FlushToDisk where the system tells them apart.
bool FlushDataToDisk(int fd);
// Starts writing the file's bytes back without waiting (sync_file_range);
// nothing where the system has no such call.
void StartWriteBack(int fd);
// The file system a file is on (0 when it cannot be told), for one
// FlushFileSystem of many files; nothing where one flush covers only its
// own file (Windows).
std::optional<uint64_t> FileSystemId(int fd);
// syncfs(2): every file of the file system `fd` is on is on the disk, with
// a write-back error of any of them reported; on Windows FlushToDisk.
bool FlushFileSystem(int fd);
bool CloseDescriptor(int fd);
// Tells the system that `fd` is read once from start to end
// (posix_fadvise SEQUENTIAL); nothing where it takes no such advice.
void AdviseSequentialRead(int fd);
// Creates a new file, private to this user, named `prefix` and six more
// characters that no file there has (mkostemp(3)), open for writing and kept
// from started programs. The descriptor, with `path` set to the name, or -1
// with errno.
int CreateUniqueFile(const std::string& prefix, std::string& path);
// Flushes the folder's entries (a rename into it) to the disk. Windows writes
// them through with the rename itself (see beneath::Rename).
void FlushFolder(const NativePath& folder);
// Removes every regular file (never a link or a folder) directly in `folder`
// whose name `matches`; beneath the launcher folder as beneath.h says.
void RemoveFilesIf(const NativePath& folder, const std::function<bool(std::string_view name)>& matches);

}  // namespace os
