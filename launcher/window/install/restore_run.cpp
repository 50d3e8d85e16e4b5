// The restore's commands, batch by batch on the restore timer.
#include "launcher/window/install/restore_run.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <set>

#include "launcher/window/core/text_services.h"
#include "launcher/logic/install/restore_progress.h"
#include "launcher/window/install/safe_write_reports.h"
#include "launcher/logic/manifests/file_checks.h"
#include "launcher/window/manifests/file_check_reports.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/beneath.h"
#include "platform/os/text_file.h"

namespace {

// How far ahead of the restore its copies are looked for.
constexpr int32_t kStageScan = 64;

std::string Formatted(const char* format, int32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Only the header and the records are read: bytes after the last record
// mean nothing, however many there are; nor is room made for more records
// than the file holds.
std::vector<uint8_t> ReadRestoreImage(os::File& file) {
  std::vector<uint8_t> image(logic::kRestoreHeadSize);
  image.resize(file.ReadBytes(image.data(), image.size()));
  if (image.size() < logic::kRestoreHeadSize) return image;
  const size_t records = logic::RestoreImageSize(image, file.Length()) - logic::kRestoreHeadSize;
  image.resize(logic::kRestoreHeadSize + records);
  image.resize(logic::kRestoreHeadSize + file.ReadBytes(image.data() + logic::kRestoreHeadSize, records));
  return image;
}

// The copy a file command asks for, when its paths stay inside the launcher
// folder and its range fits the writer; nothing for any other command,
// which is executed (and reported) where its turn comes.
std::optional<logic::RangeJob> FileJobOf(const std::string& restoreDir, const logic::RestoreHead& head,
                                  const logic::STRUCT_ZUHE_COMMAND& command, int32_t index) {
  if (command.kind == logic::kRestoreFolderKind) return std::nullopt;
  const std::string relative = command.subFolder + command.name;
  const std::string part = logic::RestorePartFileName(head.partBaseName, command.partIndex);
  const os::AnsiPath folder(restoreDir);
  if (!logic::OutsidePathReason(folder, relative).empty() || !logic::OutsidePathReason(folder, part).empty()) {
    return std::nullopt;
  }
  const std::optional<logic::RestoreCopyRange> range = logic::CopyRangeOf(command);
  if (!range) return std::nullopt;
  return logic::RangeJob{index, os::AnsiPath(part), range->offset, range->size, folder + relative};
}

}  // namespace

void RestoreRun::StageCopiesAhead() {
  const int32_t count = std::min<int32_t>(restoreHead.commandCount, static_cast<int32_t>(restoreCommands.size()));
  // A command that rebuilds a part file changes what later commands read,
  // and a second copy of one target would sweep away the first one's
  // temporary file: nothing after such a command is copied before the
  // earlier one is in place.
  std::set<os::NativePath> targets;
  for (int32_t i = commandIndex; i < count && i < commandIndex + kStageScan; ++i) {
    std::optional<logic::RangeJob> job = FileJobOf(restoreDir, restoreHead, restoreCommands[static_cast<size_t>(i)], i);
    if (!job) continue;
    if (targets.count(os::ToNative(os::AnsiPath(restoreDir) + job->source.text())) != 0) return;
    if (!targets.insert(os::ToNative(job->target)).second) return;
    if (restoreStager.Holds(i)) continue;
    if (!restoreStager.HasRoomFor(job->size)) return;
    restoreStager.Queue(std::move(*job));
  }
}

bool RestoreRun::Start(const std::string& folder, const std::string& restoreFileName) {
  restoreStager.Clear();
  commandIndex = 0;
  restoreDir = folder;
  if (::chdir(os::ToNative(os::AnsiPath(restoreDir)).c_str()) != 0) WriteErrorLog("cannot enter " + restoreDir);
  if (!Load(restoreFileName)) {
    ShowErrorBox("Restore Head Error !");
    return false;
  }
  commandIndex = 0;
  timer_.SetEnabled(true);
  host_.ShowRestoreStarted();
  // The estimate is measured from here: measured from the window's start it
  // would count the downloads as restore time.
  startTime = std::time(nullptr);
  restoreRetryCount = 0;
  restoreReportedPercent = -1;
  return true;
}

bool RestoreRun::Load(const std::string& restoreFileName) {
  refusal.clear();
  const std::optional<std::string> path = ResolveInsideOrRefuse(os::AnsiPath(restoreDir), restoreFileName, "read");
  if (!path) {
    refusal = "Restore file " + restoreFileName + " refused: its path leaves the launcher folder";
    return false;
  }
  os::File file = os::File::Open(os::AnsiPath(*path), "rb");
  if (!file) {
    refusal = "Restore file " + restoreFileName + " cannot be opened";
    WriteErrorLog(refusal);
    return false;
  }
  logic::RestoreParseResult parsed = logic::ParseRestoreFile(ReadRestoreImage(file));
  if (!parsed.file) {
    refusal = "Restore file " + restoreFileName + " refused: " + parsed.reason;
    WriteErrorLog(refusal);
    return false;
  }
  restoreHead = std::move(parsed.file->head);
  restoreCommands = std::move(parsed.file->commands);
  return true;
}

void RestoreRun::Tick() {
  timer_.SetEnabled(false);
  StageCopiesAhead();
  for (int pass = 0; pass < kCommandsPerTick; ++pass) {
    if (commandIndex >= restoreHead.commandCount) {
      Finish();
      return;
    }
    if (ExecuteCommand(commandIndex)) {
      restoreRetryCount = 0;
      ++commandIndex;
      continue;
    }
    const std::string retry = Formatted(logic::Narrow(u"Retry Restore file ！ %d").c_str(), commandIndex);
    if (++restoreRetryCount > kMaxRetries) {
      restoreRetryCount = 0;
      restoreFolderFlushes.Flush();
      restoreStager.Clear();
      ShowErrorBox(retry);
      ShowErrorBox(logic::Narrow(u"Error ！ please reboot launcher "));
      host_.GiveUpRestore();
      return;
    }
    WriteErrorLog(retry);
  }
  // The folders are flushed once, at the end: a flush each tick cost a
  // quarter of the restore's time. A power cut before it may undo renames,
  // which leaves old files, never partial ones, and the restore runs again:
  // its version is recorded only after that flush.
  const logic::RestoreProgress progress =
      logic::ComputeRestoreProgress(commandIndex, restoreHead.commandCount, std::time(nullptr) - startTime);
  const bool newPercent = progress.percent != restoreReportedPercent;
  restoreReportedPercent = progress.percent;
  host_.ShowRestoreProgress(progress, newPercent);
  timer_.SetEnabled(true);
}

void RestoreRun::Finish() {
  // The update is recorded as installed next: its files are on disk first.
  restoreFolderFlushes.Flush();
  restoreStager.Clear();
  host_.EndRestore();
}

bool RestoreRun::ExecuteCommand(int32_t index) {
  if (index < 0 || index >= restoreHead.commandCount || static_cast<size_t>(index) >= restoreCommands.size()) {
    WriteErrorLog(Formatted("commandIndex %d error!", index));
    return false;
  }
  const logic::STRUCT_ZUHE_COMMAND& command = restoreCommands[static_cast<size_t>(index)];
  const std::string relative = command.subFolder + command.name;
  const std::string path = restoreDir + relative;
  // Records come from a download: none may reach outside the launcher folder.
  if (const std::string reason = logic::OutsidePathReason(os::AnsiPath(restoreDir), relative); !reason.empty()) {
    WriteErrorLog("Restore path refused: " + relative + " (" + reason + ")");
    return false;
  }
  if (command.kind == logic::kRestoreFolderKind) {
    if (!os::beneath::MakeFolders(os::ToNative(os::AnsiPath(path)))) {
      WriteErrorLog("Create folder error! " + path);
      return false;
    }
    return true;
  }

  const std::string part = logic::RestorePartFileName(restoreHead.partBaseName, command.partIndex);
  if (const std::string reason = logic::OutsidePathReason(os::AnsiPath(restoreDir), part); !reason.empty()) {
    WriteErrorLog("Restore part refused: " + part + " (" + reason + ")");
    return false;
  }
  // The writer takes 32-bit ranges; a larger one would be cut to other bytes.
  const std::optional<logic::RangeJob> job = FileJobOf(restoreDir, restoreHead, command, index);
  if (!job || WriteRestoredFile(*job) != 0) {
    WriteErrorLog("Restore File Error:" + path);
    return false;
  }
  if (static_cast<int64_t>(GetFileLengthOrReport(path)) != command.size) {
    WriteErrorLog("Restore FileSize Error " + path);
    return false;
  }
  if (!logic::ChecksumTextEquals(logic::ChecksumText(FileChecksum8OrReport(path)), command.checksum)) {
    WriteErrorLog("Restore File CRC Error " + path);
    return false;
  }
  return true;
}

int32_t RestoreRun::WriteRestoredFile(const logic::RangeJob& job) {
  // A copy made ahead is its command's first attempt; a retry copies again.
  if (std::optional<logic::StagedRange> staged = restoreStager.Take(job.index)) {
    return ReportSafeWrite(logic::PlaceStagedRange(std::move(*staged), &restoreFolderFlushes), job.target.text());
  }
  return SafeWriteFile(job.source, job.offset, job.size, job.target, &restoreFolderFlushes);
}
