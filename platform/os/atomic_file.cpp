/*
 * Writes a new version of a file under a temporary name in the target's folder, then renames it
 * over the target. A writer moves through open, write, finish (mode set), seal (flushed and
 * closed) and commit (renamed), with its flags refusing steps out of order. The flush comes before
 * the rename, so the target's name never points at bytes still waiting for the disk; the folder's
 * flush comes last. A failure after opening either marks the writer or discards its temporary
 * file. Process-wide counters let a chosen write, flush or rename fail on purpose.
 */
#include "platform/os/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/beneath.h"
#include "platform/os/file_io.h"
#include "platform/os/text_file.h"

namespace os {

namespace {

std::mutex gFaultMutex;
FileFaults gFaults;
// Each counter moves only while its own fault is set, so steps made before that are not counted.
int gWrites = 0, gFlushes = 0, gRenames = 0;

// Fails one call, not every call from there on: with failAt 3, calls 1 and 2 pass, call 3 sets
// errno and returns true, and call 4 passes again because the counter has moved beyond 3.
bool CountAndCheck(int& counter, int failAt, int errorCode) {
  std::lock_guard lock(gFaultMutex);
  if (failAt <= 0) return false;
  if (++counter != failAt) return false;
  errno = errorCode;
  return true;
}

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", so the result is never empty and
// can always be opened as a folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp's six letters or digits.
constexpr size_t kTemporarySuffix = 6;

// A dot name beside the target with a mark of its own, so a left-over never
// looks like a game file, and a player's ".NAME.backup" is never taken for one.
std::string TemporaryPrefix(const std::string& targetPath) { return "." + BaseOf(targetPath) + ".~"; }

bool IsTemporarySuffix(std::string_view suffix) {
  return suffix.size() == kTemporarySuffix && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// Reads errno, so call it before any cleanup: the close and unlink in Discard may overwrite the
// reason.
void SetError(std::string* error, const std::string& what, const std::string& path) {
  if (error != nullptr) *error = what + " " + path + ": " + std::strerror(errno);
}

// mkstemp's letters and digits, for a name made beside the target.
std::string TemporarySuffix() {
  static constexpr std::string_view kLetters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // One generator for each thread, so writers on different threads need no lock here.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string suffix;
  for (size_t i = 0; i < kTemporarySuffix; ++i) suffix.push_back(kLetters[pick(random)]);
  return suffix;
}

// A rename is only durable once the folder's entry is on disk too.
void SyncFolder(const std::string& folder) { FlushFolder(NativePath(folder)); }

}  // namespace

void FolderFlushes::Flush() {
  // Flushes wait for the disk, not the processor: started together they
  // share the disk's round trips.
  std::vector<std::jthread> flushes;
  for (const std::string& folder : folders_) {
    try {
      // Leaves the last folder to the calling thread: with three folders, sizes 0 and 1 start
      // threads and size 2 does not, as 2 + 1 < 3 is false. A single folder starts none.
      if (flushes.size() + 1 < folders_.size()) {
        flushes.emplace_back([&folder] { SyncFolder(folder); });
        continue;
      }
    } catch (const std::exception&) {
      // No thread to spare: this one flushes it.
    }
    SyncFolder(folder);
  }
  // Clearing joins the threads. It must come before folders_.clear(), because each thread holds a
  // reference to a string inside that set.
  flushes.clear();
  folders_.clear();
}

void RemoveLeftoverTemporaries(const AnsiPath& target) { RemoveLeftoverTemporaries(ToNative(target)); }

void RemoveLeftoverTemporaries(const NativePath& target) {
  const std::string& targetPath = target.str();
  const std::string prefix = TemporaryPrefix(targetPath);
  RemoveFilesIf(NativePath(FolderOf(targetPath)), [&prefix](std::string_view name) {
    // For "save.dat", ".save.dat.~aB3x9Z" matches but ".save.dat.~tmp" does not, its suffix being
    // three characters. The prefix test goes first: a name shorter than the prefix fails it, so
    // substr never starts past the end.
    return name.compare(0, prefix.size(), prefix) == 0 && IsTemporarySuffix(name.substr(prefix.size()));
  });
}

void SetFileFaults(const FileFaults& faults) {
  std::lock_guard lock(gFaultMutex);
  gFaults = faults;
  gWrites = gFlushes = gRenames = 0;
}

// Callers test these before the real operation and skip it when one returns true, so an injected
// failure leaves the disk untouched by that step.
bool InjectedWriteFault() { return CountAndCheck(gWrites, gFaults.failWriteAt, ENOSPC); }
bool InjectedFlushFault() { return CountAndCheck(gFlushes, gFaults.failFlushAt, EIO); }
bool InjectedRenameFault() { return CountAndCheck(gRenames, gFaults.failRenameAt, EXDEV); }

std::optional<AtomicFileWriter> AtomicFileWriter::Create(const AnsiPath& target, std::string* error) {
  return Create(ToNative(target), error);
}

std::optional<AtomicFileWriter> AtomicFileWriter::Create(const NativePath& target, std::string* error) {
  const std::string& targetPath = target.str();
  // A path ending in a slash has no base name to build the temporary name from.
  if (targetPath.empty() || targetPath.back() == '/') {
    errno = EINVAL;
    SetError(error, "cannot write", targetPath);
    return std::nullopt;
  }
  RemoveLeftoverTemporaries(target);
  // mkostemp's way, but beneath the launcher folder: a new name, created
  // exclusively, so neither a file nor a link already there is ever opened.
  const std::string prefix = FolderOf(targetPath) + "/" + TemporaryPrefix(targetPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    NativePath name(prefix + TemporarySuffix());
    // Mode 0600 keeps the unfinished file to its owner until Finish sets the final bits.
    const int fd = beneath::Open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return AtomicFileWriter(fd, std::move(name), target);
    // Only a name already taken is worth another suffix; any other error would come back on each
    // attempt.
    if (errno != EEXIST) break;
  }
  SetError(error, "cannot create a temporary file for", targetPath);
  return std::nullopt;
}

// Unlike Create, this neither removes left-overs nor insists on a new file, since the bytes
// already in `temp` may be wanted. The temporary file is still removed on destruction unless Keep
// or a commit came first.
std::optional<AtomicFileWriter> AtomicFileWriter::OpenFixed(const NativePath& target, const NativePath& temp,
                                                            bool empty, std::string* error) {
  const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (empty ? O_TRUNC : 0);
  const int fd = beneath::Open(temp, flags, 0600);
  if (fd < 0) {
    SetError(error, "cannot open", temp.str());
    return std::nullopt;
  }
  struct stat st {};
  // Checks the opened descriptor and not the name, so the answer is about the very file that will
  // be written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = EINVAL;
    SetError(error, "not a plain file:", temp.str());
    return std::nullopt;
  }
  return AtomicFileWriter(fd, temp, target);
}

void AtomicFileWriter::Keep() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  // Here the flag means that nothing is left to clean up, not that a rename took place. It stops
  // Discard from unlinking the file and makes later commits fail.
  committed_ = true;
}

AtomicFileWriter::AtomicFileWriter(int fd, NativePath tempPath, NativePath targetPath)
    : fd_(fd), tempPath_(std::move(tempPath)), targetPath_(std::move(targetPath)) {}

// The source is left with no descriptor and marked committed, so its destructor neither closes nor
// unlinks what now belongs to this writer.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      failed_(other.failed_),
      finished_(other.finished_),
      sealed_(other.sealed_),
      committed_(std::exchange(other.committed_, true)),
      tempPath_(std::move(other.tempPath_)),
      targetPath_(std::move(other.targetPath_)) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // Gives up this writer's own temporary file before taking over the other's; without the self
    // check above, assigning a writer to itself would delete its file.
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
    finished_ = other.finished_;
    sealed_ = other.sealed_;
    committed_ = std::exchange(other.committed_, true);
    tempPath_ = std::move(other.tempPath_);
    targetPath_ = std::move(other.targetPath_);
  }
  return *this;
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

// Safe to repeat: the first call clears the descriptor and sets committed_, so a second finds
// nothing to do. That flag also makes Rename refuse a writer that was sealed and then discarded.
void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    CloseDescriptor(fd_);
    fd_ = -1;
  }
  if (!committed_ && !tempPath_.empty()) beneath::Unlink(tempPath_);
  committed_ = true;
}

// Loops because one call may take only part of the data: if 6 of 10 bytes are accepted, the next
// round offers the remaining 4. Each round counts as one write for the fault hook. Size 0 succeeds
// without touching the file.
bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (InjectedWriteFault()) {
      failed_ = true;
      return false;
    }
    const long long n = WriteSome(fd_, p, size);
    // Zero counts as failure too, or the loop would never end.
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A failure here does not mark the writer as failed, unlike one in Write.
bool AtomicFileWriter::Resize(long long size, std::string* error) {
  if (fd_ < 0 || failed_ || sealed_) {
    errno = EBADF;
    SetError(error, "cannot extend", tempPath_.str());
    return false;
  }
  if (!SetLength(fd_, size)) {
    SetError(error, "cannot extend", tempPath_.str());
    return false;
  }
  return true;
}

// A call out of order only returns false and leaves the temporary file alone, while an earlier
// failed write or a failed mode change discards it.
bool AtomicFileWriter::Finish(std::optional<unsigned> mode, std::string* error) {
  if (fd_ < 0 || finished_ || sealed_ || committed_) {
    errno = EBADF;
    SetError(error, "cannot seal", targetPath_.str());
    return false;
  }
  if (failed_) {
    SetError(error, "cannot write", tempPath_.str());
    Discard();
    return false;
  }
  unsigned bits = 0644;
  struct stat old {};
  if (mode) {
    bits = *mode;
  } else if (beneath::Stat(targetPath_, old)) {
    // Keeps the permission bits and drops the file type: 0100755 becomes 0755.
    bits = old.st_mode & 07777;
  }
  if (!SetMode(fd_, bits)) {
    SetError(error, "cannot set the mode of", tempPath_.str());
    Discard();
    return false;
  }
  // The disk starts on the bytes now, so that the flush that follows finds
  // little left to write.
  StartWriteBack(fd_);
  finished_ = true;
  return true;
}

// Expects an open, finished writer; Seal checks that first.
bool AtomicFileWriter::FlushAndClose(std::string* error) {
  bool ok = true;
  if (InjectedFlushFault() || !FlushToDisk(fd_)) {
    SetError(error, "cannot flush", tempPath_.str());
    ok = false;
  }
  // fd_ is cleared before the result is known, so after a failed close Discard does not close the
  // same number again. After a failed flush the close is skipped here and left to Discard.
  if (ok && !CloseDescriptor(std::exchange(fd_, -1))) {
    SetError(error, "cannot close", tempPath_.str());
    ok = false;
  }
  if (!ok) {
    Discard();
    return false;
  }
  sealed_ = true;
  return true;
}

bool AtomicFileWriter::Seal(std::optional<unsigned> mode, std::string* error) {
  // `mode` has no effect when Finish already ran.
  if (!finished_ && !Finish(mode, error)) return false;
  // Needed when Finish was skipped above: the writer may since have been sealed, kept or
  // discarded.
  if (fd_ < 0 || sealed_ || committed_) {
    errno = EBADF;
    SetError(error, "cannot seal", targetPath_.str());
    return false;
  }
  return FlushAndClose(error);
}

bool AtomicFileWriter::FlushTogether(const std::vector<AtomicFileWriter*>& writers, std::string* error) {
  const auto discardAll = [&writers] {
    for (AtomicFileWriter* writer : writers) writer->Discard();
  };
  // Checks all writers before flushing any, so one unfit writer fails the whole group before the
  // disk is involved.
  for (AtomicFileWriter* writer : writers) {
    if (writer->fd_ < 0 || !writer->finished_ || writer->sealed_ || writer->committed_) {
      errno = EBADF;
      SetError(error, "cannot seal", writer->targetPath_.str());
      discardAll();
      return false;
    }
  }
  // syncfs writes back every file of a file system, these among them, and
  // reports a write-back error of any of them: once for each file system
  // the writers are on.
  std::vector<uint64_t> flushed;
  for (AtomicFileWriter* writer : writers) {
    // Where one flush does not cover the others, each file is flushed.
    const std::optional<uint64_t> fileSystem = FileSystemId(writer->fd_);
    // With writers on file systems 7, 7 and 9, the first and third flush and the second is
    // skipped. A writer without an id is never skipped and never recorded.
    if (fileSystem && std::find(flushed.begin(), flushed.end(), *fileSystem) != flushed.end()) continue;
    if (InjectedFlushFault() || !FlushFileSystem(writer->fd_)) {
      SetError(error, "cannot flush", writer->tempPath_.str());
      discardAll();
      return false;
    }
    if (fileSystem) flushed.push_back(*fileSystem);
  }
  bool ok = true;
  // Goes on after a failed close so that no descriptor stays open. sealed_ is set even then, but
  // discardAll marks every writer committed, which blocks a later rename.
  for (AtomicFileWriter* writer : writers) {
    if (!CloseDescriptor(std::exchange(writer->fd_, -1))) {
      SetError(error, "cannot close", writer->tempPath_.str());
      ok = false;
    }
    writer->sealed_ = true;
  }
  if (!ok) discardAll();
  return ok;
}

bool AtomicFileWriter::Rename(std::string* error) {
  if (!sealed_ || committed_) {
    errno = EBADF;
    SetError(error, "cannot commit", targetPath_.str());
    return false;
  }
  if (InjectedRenameFault() || !beneath::Rename(tempPath_, targetPath_)) {
    SetError(error, "cannot rename over", targetPath_.str());
    Discard();
    return false;
  }
  // The temporary name no longer belongs to this writer, so the destructor must not unlink it.
  committed_ = true;
  return true;
}

bool AtomicFileWriter::Commit(std::optional<unsigned> mode, std::string* error) {
  if (!sealed_ && !Seal(mode, error)) return false;
  if (!Rename(error)) return false;
  SyncFolder(FolderOf(targetPath_.str()));
  return true;
}

// The rename is done on return, but may not survive a power cut until `folders` is flushed. Many
// commits into one folder add it once.
bool AtomicFileWriter::Commit(FolderFlushes& folders, std::string* error) {
  if (!sealed_ && !Seal(std::nullopt, error)) return false;
  if (!Rename(error)) return false;
  folders.Add(FolderOf(targetPath_.str()));
  return true;
}

}  // namespace os
