/*
 * Copies a byte range of one file into a target file through an AtomicFileWriter, in chunks.
 * CopyRangeToFile opens and positions the source first, then gets the buffer, the folder and the
 * temporary file, so an unreadable source creates no folders. PlanChunks sets the number of reads,
 * and Commit comes last, after the whole range is written. Each failing step returns through
 * Failed, which names the step and carries an error number.
 */
#include "launcher/install/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/os/atomic_file.h"
#include "platform/os/text_file.h"

namespace {

// Takes the outcome by value, so the folder and temporary path recorded so far stay in the failure
// report.
SafeWriteOutcome Failed(SafeWriteOutcome outcome, SafeWriteFailure failure, int error, std::string detail) {
  outcome.failure = failure;
  outcome.error = error;
  outcome.detail = std::move(detail);
  return outcome;
}

// Keeps the slash: "a/b.txt" gives "a/", and a bare file name gives an empty folder, for which
// MakeFolderChain does nothing.
std::string FolderWithDelimiter(const std::string& target) {
  const size_t slash = target.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// A folder that already exists is no failure.
int MakeFolderChain(const std::string& folder) {
  if (folder.empty()) return 0;
  std::error_code ec;
  const std::filesystem::path path = os::MapPath(folder);
  std::filesystem::create_directories(path, ec);
  if (ec && !std::filesystem::is_directory(path)) return ec.value();
  return 0;
}

}  // namespace

ChunkPlan PlanChunks(int32_t size) {
  if (size <= 0) return {};
  // Subtracting 1 keeps the remainder between 1 and a full chunk. A size of exactly one chunk
  // gives no full chunks and a remainder of kSafeWriteChunk, so the last piece is never empty.
  const int32_t full = (size - 1) / kSafeWriteChunk;
  return {full, size - full * kSafeWriteChunk};
}

SafeWriteOutcome CopyRangeToFile(const std::string& source, int32_t offset, int32_t size,
                                 const std::string& target) {
  SafeWriteOutcome outcome;
  outcome.folder = FolderWithDelimiter(target);

  os::File in = os::File::Open(source, "rb");
  if (!in) return Failed(outcome, SafeWriteFailure::SourceOpen, errno, "cannot open " + source);
  if (offset < 0 || size < 0 || std::fseek(in.get(), offset, SEEK_SET) != 0) {
    return Failed(outcome, SafeWriteFailure::Copy, errno, "cannot reach the range in " + source);
  }
  // The smaller of the size and one chunk, but at least one byte, so it covers both the full
  // chunks and the remainder.
  const size_t bufferSize = static_cast<size_t>(size < kSafeWriteChunk ? (size > 0 ? size : 1) : kSafeWriteChunk);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
  if (!buffer) return Failed(outcome, SafeWriteFailure::Buffer, ENOMEM, "no memory for the copy");

  if (const int error = MakeFolderChain(outcome.folder); error != 0) {
    return Failed(outcome, SafeWriteFailure::CreateFolder, error, "cannot create " + outcome.folder);
  }
  std::string why;
  std::optional<os::AtomicFileWriter> out = os::AtomicFileWriter::Create(target, &why);
  if (!out) return Failed(outcome, SafeWriteFailure::CreateTemp, errno, why);
  outcome.tempPath = out->TempPath();

  auto copy = [&](size_t bytes) {
    if (in.ReadBytes(buffer.get(), bytes) != bytes) {
      // A source that ends early sets no error, so errno is cleared; 0 in the report then means a
      // short source and not a stale error.
      errno = std::ferror(in.get()) ? errno : 0;
      return false;
    }
    return out->Write(buffer.get(), bytes);
  };
  const ChunkPlan plan = PlanChunks(size);
  // Reads follow on from the single seek above, so the chunks must be copied in order, with the
  // remainder last.
  for (int32_t i = 0; i < plan.fullChunks; ++i) {
    if (!copy(kSafeWriteChunk)) return Failed(outcome, SafeWriteFailure::Copy, errno, "short copy to " + target);
  }
  if (plan.remainder > 0 && !copy(static_cast<size_t>(plan.remainder))) {
    return Failed(outcome, SafeWriteFailure::Copy, errno, "short copy to " + target);
  }
  if (!out->Commit(std::nullopt, &why)) return Failed(outcome, SafeWriteFailure::Commit, errno, why);
  return outcome;
}
