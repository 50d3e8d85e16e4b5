#include "launcher/logic/download/kept_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/os/atomic_file.h"
#include "platform/os/beneath.h"

namespace logic {

namespace {

// A record is a few lines; anything longer is not one.
constexpr size_t kRecordLimit = 64 * 1024;

}  // namespace

std::optional<ResumeRecord> ReadKeptRecord(const os::NativePath& path) {
  const int fd = os::beneath::Open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is no failure, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || text.size() + static_cast<size_t>(got) > kRecordLimit) {
      // A read error or an oversized file drops what was gathered, so that a cut-off record is
      // never parsed as a whole one; only the end of the file keeps the text.
      if (got != 0) text.clear();
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return ParseResumeRecord(text);
}

bool WriteKeptRecord(const os::NativePath& path, const ResumeRecord& record, std::string* error) {
  std::optional<os::AtomicFileWriter> writer = os::AtomicFileWriter::Create(path, error);
  if (!writer) return false;
  if (!writer->Write(FormatResumeRecord(record))) {
    if (error != nullptr) *error = "cannot write " + path.str();
    return false;
  }
  // Mode 0600 lets only the owner read and write the record.
  return writer->Commit(0600u, error);
}

void RemoveKeptRecord(const os::NativePath& path) {
  os::beneath::Unlink(path);
  os::RemoveLeftoverTemporaries(path);
}

std::string KeptRecordProblem(const ResumeRecord& record, int64_t size, const std::string& checksum,
                              const std::string& sha256, const std::string& validator,
                              const os::NativePath& keptFile) {
  if (record.size != size) {
    return "the record is of a file of " + std::to_string(record.size) + " bytes, the list says " +
           std::to_string(size);
  }
  if (record.checksum != checksum || record.sha256 != sha256) return "the record is of another listed file";
  // Checked before the comparison, since two empty validators would otherwise pass as equal.
  if (validator.empty()) return "the server names no version of its file";
  if (record.validator != validator) return "the server's file changed (" + record.validator + " -> " + validator + ")";
  struct stat st {};
  if (!os::beneath::Stat(keptFile, st, false) || !S_ISREG(st.st_mode)) return "the kept file is missing";
  // The target has its full size from the start, so a partial transfer shows in the record's
  // spans, not in the file's length.
  if (st.st_size != size) return "the kept file holds " + std::to_string(st.st_size) + " bytes";
  return {};
}

KeptRecordWriter::KeptRecordWriter(os::NativePath path, ResumeRecord base, std::vector<ByteSpan> regions)
    : path_(std::move(path)), base_(std::move(base)), regions_(std::move(regions)) {
  // Each end begins at its region's start, which claims nothing; ends_ and regions_ share their
  // indexes.
  for (const ByteSpan& region : regions_) ends_.push_back(region.start);
}

size_t KeptRecordWriter::AddRegion(ByteSpan region) {
  std::lock_guard lock(mutex_);
  regions_.push_back(region);
  ends_.push_back(region.start);
  return regions_.size() - 1;
}

void KeptRecordWriter::PartFlushed(size_t index, int64_t end) {
  std::lock_guard lock(mutex_);
  // Ends only move forward: a late or repeated report changes nothing and costs no write.
  if (index >= ends_.size() || end <= ends_[index]) return;
  ends_[index] = std::min(end, regions_[index].end);
  std::string error;
  // Writing under the lock keeps an older record from replacing a newer one. After a failed write
  // the end stays advanced, so the next write that succeeds covers it too.
  lastError_ = WriteKeptRecord(path_, CurrentLocked(), &error) ? std::string() : error;
}

void KeptRecordWriter::PartsFlushed(const std::vector<int64_t>& ends) {
  std::lock_guard lock(mutex_);
  bool more = false;
  for (size_t i = 0; i < ends.size() && i < ends_.size(); ++i) {
    const int64_t end = std::min(ends[i], regions_[i].end);
    // Compared after the cut to the region, so a finished region reported again causes no rewrite.
    if (end <= ends_[i]) continue;
    ends_[i] = end;
    more = true;
  }
  if (!more) return;
  std::string error;
  lastError_ = WriteKeptRecord(path_, CurrentLocked(), &error) ? std::string() : error;
}

ResumeRecord KeptRecordWriter::Current() const {
  std::lock_guard lock(mutex_);
  return CurrentLocked();
}

std::string KeptRecordWriter::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

// Needs mutex_ held by the caller; it takes no lock itself because std::mutex cannot be locked
// twice by one thread.
ResumeRecord KeptRecordWriter::CurrentLocked() const {
  ResumeRecord record = base_;
  // Built anew from base_ each time: a region from 100 to 200 flushed up to 140 adds the span 100
  // to 140.
  for (size_t i = 0; i < regions_.size(); ++i) record.have.push_back({regions_[i].start, ends_[i]});
  record.have = JoinSpans(std::move(record.have));
  return record;
}

}  // namespace logic
