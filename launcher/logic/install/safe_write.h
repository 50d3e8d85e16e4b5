#pragma once
// Produces one file from a byte range of another without ever writing the
// file in place: the range goes to a temporary file beside the target, which
// is flushed to disk and renamed over the target only when complete. A
// failure, a crash or a power cut leaves the old target (or none), never a
// half-written one, and a failed copy leaves no temporary file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/path.h"

namespace logic {

inline constexpr int32_t kSafeWriteChunk = 655360;

// How a range is moved: whole chunks while more than one chunk remains,
// then the rest (up to one whole chunk) in one piece.
struct ChunkPlan {
  int32_t fullChunks = 0;
  int32_t remainder = 0;
};
ChunkPlan PlanChunks(int32_t size);

enum class SafeWriteFailure {
  None,
  SourceOpen,    // the source cannot be opened
  Buffer,        // no memory for the copy buffer
  CreateFolder,  // the target's folder chain cannot be made
  CreateTemp,    // no temporary file can be made beside the target
  Copy,          // a read or write came up short (also a range past the source's end)
  Commit,        // the finished file cannot be flushed or renamed over the target
};

struct SafeWriteOutcome {
  SafeWriteFailure failure = SafeWriteFailure::None;
  int error = 0;           // errno of the failed step, 0 when none applies
  std::string folder;      // the target's folder, with its last delimiter
  std::string tempPath;    // the temporary file, once made (ANSI, for messages)
  std::string detail;      // the failed step in words
  bool ok() const { return failure == SafeWriteFailure::None; }
};

// `source` and `target` are ANSI paths, as restore records name them.
// Copies `size` bytes from `offset` of `source` into `target`, making the
// target's missing folders first. A negative offset or size is a failed copy.
// The file's permission bits follow RestoredFileMode. With `folders` the
// flush of the target's folder is left to it; without, it happens at once.
SafeWriteOutcome CopyRangeToFile(const os::AnsiPath& source, int32_t offset, int32_t size,
                                 const os::AnsiPath& target, os::FolderFlushes* folders = nullptr);

// A copy split in two, so that the copies can run on other threads and only
// the renames on the restore's own: the range copied beside its target and
// flushed to disk there, not yet in place.
struct StagedRange {
  SafeWriteOutcome outcome;
  std::optional<os::AtomicFileWriter> file;  // set when outcome.ok()
};
// Everything of CopyRangeToFile but the rename. Safe on any thread. With
// `flushNow` false the copy is finished but its flush is left to the caller
// (os::AtomicFileWriter::FlushTogether), or else to its placing.
StagedRange StageRange(const os::AnsiPath& source, int32_t offset, int32_t size, const os::AnsiPath& target,
                       bool flushNow = true);
// Flushes every staged copy of `staged` that waits for its flush with one
// flush of the file system; when that fails, each of them is a failed copy.
void FlushStagedTogether(const std::vector<StagedRange*>& staged);
// Renames a staged copy over its target (a failed stage stays failed).
SafeWriteOutcome PlaceStagedRange(StagedRange staged, os::FolderFlushes* folders = nullptr);

}  // namespace logic
