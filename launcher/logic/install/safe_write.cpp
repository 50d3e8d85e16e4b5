/*
 * Moves a byte range into its target in two stages. StageRange copies it into a temporary file and
 * notes its progress in a SafeWriteOutcome; PlaceStagedRange then commits that file.
 * CopyRangeToFile runs both back to back, while a caller that stages with flushNow false can call
 * FlushStagedTogether in between. A failure recorded in the outcome travels with the copy, and the
 * later stages pass over it.
 */
#include "launcher/logic/install/safe_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "launcher/logic/install/run_bits.h"
#include "platform/os/beneath.h"
#include "platform/os/codepage.h"
#include "platform/os/text_file.h"

namespace logic {

namespace {

SafeWriteOutcome Failed(SafeWriteOutcome outcome, SafeWriteFailure failure, int error, std::string detail) {
  outcome.failure = failure;
  outcome.error = error;
  outcome.detail = std::move(detail);
  return outcome;
}

std::string FolderWithDelimiter(const os::AnsiPath& target) {
  const std::string& text = target.text();
  const size_t slash = text.find_last_of("/\\");
  // Both delimiters count, whichever comes last: "a\b/c.txt" gives "a\b/". A bare file name gives
  // an empty folder, for which MakeFolderChain has nothing to do.
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// A folder that already exists is no failure.
int MakeFolderChain(const std::string& folder) {
  if (folder.empty()) return 0;
  return os::beneath::MakeFolders(os::ToNative(os::AnsiPath(folder))) ? 0 : errno;
}

std::optional<unsigned> ModeOf(const os::AnsiPath& path) {
  struct stat st {};
  if (!os::beneath::Stat(os::ToNative(path), st)) return std::nullopt;
  // The file type bits are still in here; InstalledFileMode masks them off.
  return static_cast<unsigned>(st.st_mode);
}

StagedRange StageFailed(SafeWriteOutcome outcome, SafeWriteFailure failure, int error, std::string detail) {
  return {Failed(std::move(outcome), failure, error, std::move(detail)), std::nullopt};
}

}  // namespace

ChunkPlan PlanChunks(int32_t size) {
  if (size <= 0) return {};
  // Taking one off first leaves an exact multiple its last chunk as the remainder: 1310720 gives
  // one full chunk and 655360, 655361 gives one full chunk and 1.
  const int32_t full = (size - 1) / kSafeWriteChunk;
  return {full, size - full * kSafeWriteChunk};
}

StagedRange StageRange(const os::AnsiPath& source, int32_t offset, int32_t size, const os::AnsiPath& target,
                       bool flushNow) {
  SafeWriteOutcome outcome;
  outcome.folder = FolderWithDelimiter(target);

  // The source and the buffer come before the folders, so a missing source leaves no new folders
  // behind.
  os::File in = os::File::Open(source, "rb");
  if (!in) return StageFailed(outcome, SafeWriteFailure::SourceOpen, errno, "cannot open " + source.text());
  // Seeking past the end of a file succeeds, so a range out there is noticed only by the short
  // read in `copy`.
  if (offset < 0 || size < 0 || std::fseek(in.get(), offset, SEEK_SET) != 0) {
    return StageFailed(outcome, SafeWriteFailure::Copy, errno, "cannot reach the range in " + source.text());
  }
  // A size of 0 still gets one byte, because an empty range goes on to make an empty file. Below
  // one chunk the plan is a single remainder of `size` bytes, which just fits.
  const size_t bufferSize = static_cast<size_t>(size < kSafeWriteChunk ? (size > 0 ? size : 1) : kSafeWriteChunk);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
  if (!buffer) return StageFailed(outcome, SafeWriteFailure::Buffer, ENOMEM, "no memory for the copy");

  if (const int error = MakeFolderChain(outcome.folder); error != 0) {
    return StageFailed(outcome, SafeWriteFailure::CreateFolder, error, "cannot create " + outcome.folder);
  }
  std::string why;
  std::optional<os::AtomicFileWriter> out = os::AtomicFileWriter::Create(target, &why);
  if (!out) return StageFailed(outcome, SafeWriteFailure::CreateTemp, errno, why);
  outcome.tempPath = os::Utf8ToAnsi(out->TempPath().str()).value_or(out->TempPath().str());

  std::string firstBytes;
  auto copy = [&](size_t bytes) {
    if (in.ReadBytes(buffer.get(), bytes) != bytes) {
      // Reaching the end of the file sets no errno, so an older value must not be reported as the
      // cause.
      errno = std::ferror(in.get()) ? errno : 0;
      return false;
    }
    // Only the first piece is looked at; it holds the file's beginning and is shorter than
    // kProgramMagicSize only when the whole range is.
    if (firstBytes.empty()) firstBytes.assign(buffer.get(), std::min(bytes, kProgramMagicSize));
    return out->Write(buffer.get(), bytes);
  };
  const ChunkPlan plan = PlanChunks(size);
  for (int32_t i = 0; i < plan.fullChunks; ++i) {
    if (!copy(kSafeWriteChunk))
      return StageFailed(outcome, SafeWriteFailure::Copy, errno, "short copy to " + target.text());
  }
  if (plan.remainder > 0 && !copy(static_cast<size_t>(plan.remainder))) {
    return StageFailed(outcome, SafeWriteFailure::Copy, errno, "short copy to " + target.text());
  }
  // The target's mode has to be read before the rename, while the old file is still there.
  const unsigned mode = RestoredFileMode(ModeOf(target), LooksLikeAProgram(firstBytes));
  if (!(flushNow ? out->Seal(mode, &why) : out->Finish(mode, &why))) {
    return StageFailed(outcome, SafeWriteFailure::Commit, errno, why);
  }
  return {outcome, std::move(out)};
}

void FlushStagedTogether(const std::vector<StagedRange*>& staged) {
  std::vector<StagedRange*> waiting;
  std::vector<os::AtomicFileWriter*> writers;
  for (StagedRange* range : staged) {
    if (!range->outcome.ok() || !range->file || range->file->Sealed()) continue;
    waiting.push_back(range);
    writers.push_back(&*range->file);
  }
  std::string why;
  if (os::AtomicFileWriter::FlushTogether(writers, &why)) return;
  // Kept at once, since building the outcomes and destroying the writers below may change errno.
  const int error = errno;
  for (StagedRange* range : waiting) {
    range->outcome = Failed(range->outcome, SafeWriteFailure::Commit, error, why);
    // Dropping the writer keeps the rule that `file` is set only when the outcome is ok.
    range->file.reset();
  }
}

SafeWriteOutcome PlaceStagedRange(StagedRange staged, os::FolderFlushes* folders) {
  // A failed stage holds no writer, so this must come before `file` is used.
  if (!staged.outcome.ok()) return staged.outcome;
  std::string why;
  const bool placed =
      folders != nullptr ? staged.file->Commit(*folders, &why) : staged.file->Commit(std::nullopt, &why);
  if (!placed) return Failed(staged.outcome, SafeWriteFailure::Commit, errno, why);
  return staged.outcome;
}

SafeWriteOutcome CopyRangeToFile(const os::AnsiPath& source, int32_t offset, int32_t size,
                                 const os::AnsiPath& target, os::FolderFlushes* folders) {
  // StageRange flushes by default, so the data is on disk before the rename.
  return PlaceStagedRange(StageRange(source, offset, size, target), folders);
}

}  // namespace logic
