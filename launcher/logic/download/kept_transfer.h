#pragma once
// The record of a transfer's kept bytes on disk: read before a try, and
// rewritten in one step (see os::AtomicFileWriter) each time a part has
// flushed more of its bytes, so that a kill or a power cut leaves either the
// record before or the one after, and never one that claims bytes the disk
// does not hold. Safe on any thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/download/resume_record.h"
#include "platform/os/path.h"

namespace logic {

// The record at `path`, when there is one that parses.
std::optional<ResumeRecord> ReadKeptRecord(const os::NativePath& path);
// Replaces the record at `path` with `record`, flushed to disk.
bool WriteKeptRecord(const os::NativePath& path, const ResumeRecord& record, std::string* error = nullptr);
// Removes the record and what killed writes of it left.
void RemoveKeptRecord(const os::NativePath& path);

// Why a record does not describe `keptFile` for a file of `size` bytes with
// the listed `checksum` and `sha256` from a server whose validator is now
// `validator`; empty when it does and its bytes may be used.
std::string KeptRecordProblem(const ResumeRecord& record, int64_t size, const std::string& checksum,
                              const std::string& sha256, const std::string& validator,
                              const os::NativePath& keptFile);

class KeptRecordWriter {
 public:
  // `base` holds the bytes outside the parts' regions (all on disk); the
  // parts start with nothing of their regions.
  KeptRecordWriter(os::NativePath path, ResumeRecord base, std::vector<ByteSpan> regions);

  // A part of region `region` joins, with nothing of it on disk yet; its
  // index, for PartFlushed.
  size_t AddRegion(ByteSpan region);
  // Part `index` has its region's bytes up to `end` on disk.
  void PartFlushed(size_t index, int64_t end);
  // Every part has its bytes up to `ends` on disk (one per region): one
  // write for all.
  void PartsFlushed(const std::vector<int64_t>& ends);
  // What the record says now.
  ResumeRecord Current() const;
  // The last write's failure, empty when the last write went through.
  std::string LastError() const;

 private:
  ResumeRecord CurrentLocked() const;

  const os::NativePath path_;
  const ResumeRecord base_;
  mutable std::mutex mutex_;
  std::vector<ByteSpan> regions_;
  std::vector<int64_t> ends_;
  std::string lastError_;
};

}  // namespace logic
