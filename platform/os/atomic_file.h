#pragma once
// A new version of a file, written beside it and put in its place in one
// step: the installer, the loader and the settings writers use it, so a
// failed write, a crash or a power cut leaves the old file, never a
// half-written one.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/path.h"

namespace os {

// Folders whose new entries (renames) still wait for their flush to disk, so
// that many renames into one folder share one flush. Until the flush a power
// cut may undo a rename, which leaves the old file in place, never a partial
// one. What is left is flushed when the object goes.
class FolderFlushes {
 public:
  FolderFlushes() = default;
  FolderFlushes(const FolderFlushes&) = delete;
  FolderFlushes& operator=(const FolderFlushes&) = delete;
  ~FolderFlushes() { Flush(); }

  void Add(const std::string& folder) { folders_.insert(folder); }
  // Flushes every folder added since the last flush, once each.
  void Flush();
  bool Empty() const { return folders_.empty(); }

 private:
  std::set<std::string> folders_;
};

class AtomicFileWriter {
 public:
  // Opens a unique temporary file (as mkstemp, created exclusively and
  // beneath the launcher folder, see beneath.h) in the folder of `target`,
  // first removing the ones that writers killed before their commit left
  // for the same target (RemoveLeftoverTemporaries). Nothing when the folder
  // cannot take one; `error` then says why.
  static std::optional<AtomicFileWriter> Create(const NativePath& target, std::string* error = nullptr);
  static std::optional<AtomicFileWriter> Create(const AnsiPath& target, std::string* error = nullptr);
  // A writer whose temporary file has the fixed name `temp` beside `target`
  // and outlives a failed or stopped write when kept (Keep), so that a later
  // writer carries on with its bytes: opened as it is, or emptied first
  // with `empty`, created when missing. Never a link.
  static std::optional<AtomicFileWriter> OpenFixed(const NativePath& target, const NativePath& temp, bool empty,
                                                   std::string* error = nullptr);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Removes the temporary file unless it was committed.
  ~AtomicFileWriter();

  // Writes all of `data` or fails; after a failure every later call fails.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view data) { return Write(data.data(), data.size()); }

  // Sets the temporary file's length (the bytes not yet written read as
  // zeros), through the descriptor it was made with.
  bool Resize(long long size, std::string* error = nullptr);

  // Gives the file `mode` (default: the permission bits of the file it
  // replaces, 0644 for a new one), flushes it to disk and closes it: the file
  // is complete but not yet in place, and a commit then only renames it.
  // Safe on any thread for different writers. False removes the temporary
  // file; a later commit fails.
  bool Seal(std::optional<unsigned> mode = std::nullopt, std::string* error = nullptr);

  // The first half of Seal: gives the file its mode and takes no more
  // writes, but leaves the flush to Seal (which then only flushes) or to
  // FlushTogether. Until then a commit flushes it first.
  bool Finish(std::optional<unsigned> mode = std::nullopt, std::string* error = nullptr);

  // Seals every writer in `writers` (each finished and none sealed) with
  // one flush of the file system they are on (syncfs), which costs one disk
  // round trip where a flush of each costs one each. False removes all their
  // temporary files.
  static bool FlushTogether(const std::vector<AtomicFileWriter*>& writers, std::string* error = nullptr);

  bool Sealed() const { return sealed_; }

  // Seals the file unless it was sealed (`mode` as for Seal, ignored after
  // it), renames it over the target and flushes the folder. False leaves the
  // target as it was and removes the temporary file.
  bool Commit(std::optional<unsigned> mode = std::nullopt, std::string* error = nullptr);
  // The same, but the folder's flush is left to `folders`.
  bool Commit(FolderFlushes& folders, std::string* error = nullptr);

  // Closes the temporary file and leaves it where it is: this writer will
  // neither commit nor remove it.
  void Keep();
  // The temporary file's descriptor while it is open, else -1.
  int Descriptor() const { return fd_; }

  const NativePath& TempPath() const { return tempPath_; }
  const NativePath& TargetPath() const { return targetPath_; }

 private:
  AtomicFileWriter(int fd, NativePath tempPath, NativePath targetPath);
  void Discard();
  // The rename of a sealed file; the folder still needs its flush.
  bool Rename(std::string* error);

  // The flush and close of a finished file.
  bool FlushAndClose(std::string* error);

  int fd_ = -1;
  bool failed_ = false;
  bool finished_ = false;
  bool sealed_ = false;
  bool committed_ = false;
  NativePath tempPath_;
  NativePath targetPath_;
};

// Removes the temporary files that writers of `target` left behind when
// their process ended before a commit (a kill, a power cut). Only for a
// target that one process writes at a time.
void RemoveLeftoverTemporaries(const NativePath& target);
void RemoveLeftoverTemporaries(const AnsiPath& target);

// Fault hook for tests: the Nth (from 1) write, flush or rename made through
// the platform's file helpers from now on fails as a full disk or a failed
// rename would. 0 leaves that step alone. Setting it restarts the counts.
struct FileFaults {
  int failWriteAt = 0;
  int failFlushAt = 0;
  int failRenameAt = 0;
};
void SetFileFaults(const FileFaults& faults);

// Used by the file helpers: true when this write, flush or rename is the one
// to fail (errno is then set to ENOSPC, EIO or EXDEV).
bool InjectedWriteFault();
bool InjectedFlushFault();
bool InjectedRenameFault();

}  // namespace os
