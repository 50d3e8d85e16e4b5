// The package walk's steps on the main thread: present files are counted,
// files to fetch start the download routine, command entries run.
#include "launcher/window/download/package_walk.h"

#include <string>

#include "launcher/logic/core/status.h"
#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/download/download_values.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/window/core/text_services.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/text_file.h"
#include "platform/rtl/thread.h"

namespace {

// The design's text buffers hold 1023 bytes.
constexpr size_t kTextLimit = 1023;

std::string AnsiUpToLimit(const UnicodeString& text) {
  std::string ansi = logic::Narrow(text);
  if (ansi.size() > kTextLimit) ansi.resize(kTextLimit);
  return ansi;
}

}  // namespace

void PackageWalk::Start() {
  fileIndex = 0;
  entryTries = 0;
  RunStep();
}

void PackageWalk::Tick() {
  // Parked stays parked, so the field always tells whether a step waits.
  if (stepDelayTicks >= kParked) return;
  --stepDelayTicks;
  if (stepDelayTicks > 0) return;
  stepDelayTicks = kParked;
  RunStep();
}

void PackageWalk::RunQuickStep() {
  if (!quickStepPending) return;
  quickStepPending = false;
  if (stepDelayTicks >= kParked) return;
  stepDelayTicks = kParked;
  RunStep();
}

void PackageWalk::ScheduleStep() {
  stepDelayTicks = logic::kStepDelay;
  if (quickStepTimer == nullptr) return;
  quickStepPending = true;
  quickStepTimer->SetEnabled(true);
}

void PackageWalk::ShowEntryCount() { host_.ShowEntryCount(fileIndex, static_cast<int32_t>(fileTable.size())); }

void PackageWalk::RunStep() {
  quickStepPending = false;
  ShowEntryCount();
  if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= fileTable.size()) {
    End(std::nullopt);
    return;
  }
  logic::STRUCT_DOWNLOAD_URL_TABLE& listed = fileTable[static_cast<size_t>(fileIndex)];
  host_.ShowWalkEntry(listed.fileName);
  host_.ConsoleAdd(logic::Widen(std::to_string(fileIndex)) + u" " + listed.fileName);
  const std::string name = AnsiUpToLimit(listed.fileName);
  WriteLog("filelist:" + std::to_string(fileIndex) + " " + name + " ");

  if (logic::ParsePackageCommand(listed.fileName) != logic::PackageCommand::None) {
    RunCommandEntry(logic::STRUCT_DOWNLOAD_URL_TABLE(listed));
    return;
  }

  // A file the list's size and checksum call current is used as it lies
  // (by a later :Exec or :Restore) only when it has its signed SHA-256 too.
  if (!listed.needDownload && sumsRequired) {
    const std::optional<std::string> wanted = SignedSha256For(listed);
    const std::optional<std::string> path = logic::ResolveInside(os::AnsiPath(folder), name);
    const std::optional<logic::Sha256Digest> digest =
        path ? logic::FileSha256(os::ToNative(os::AnsiPath(*path))) : std::nullopt;
    if (!digest || !wanted || logic::Sha256Hex(*digest) != *wanted) {
      WriteErrorLog(name + ": the file on disk does not match its signed SHA-256; it is deleted and fetched again");
      if (path) os::RemoveFile(os::AnsiPath(*path));
      listed.needDownload = true;
      listed.needVerify = true;
    }
  }
  const logic::STRUCT_DOWNLOAD_URL_TABLE entry = listed;

  host_.UpdateCurrentProgress(0);
  if (entry.needDownload) {
    WriteLog(logic::Narrow(u"开始下载:") + name);
    host_.ConsoleAdd(u"开始下载" + entry.fileName);
    host_.ShowDownloadVisuals(true);
    DownloadJob job;
    job.index = fileIndex;
    job.entry = entry;
    job.wideUrl = logic::AppendTimestamp(entry.url);
    job.wideName = entry.fileName;
    job.url = rtl::Utf16ToUtf8(job.wideUrl);
    job.name = logic::Narrow(job.wideName);
    job.folder = folder;
    job.parts = downloadParts;
    job.sha256 = SignedSha256For(entry);
    job.mirrors = mirrors;
    // After a failed try the next begins at the next address.
    job.firstAddress = static_cast<size_t>(entryTries);
    host_.ShowDownloadJob(job);
    StartDownload(std::move(job));
    return;
  }

  host_.ShowWalkStep(u"Check File " + entry.fileName);
  doneBytes += entry.size;
  ++fileIndex;
  AfterFileEntry();
}

std::optional<std::string> PackageWalk::SignedSha256For(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry) const {
  if (!sumsRequired) return std::nullopt;
  const logic::SumsEntry* sum = logic::FindSum(signedSums, logic::Narrow(entry.fileName));
  // The signed size must be the listed one as well.
  if (sum == nullptr || sum->size != static_cast<int64_t>(entry.size)) return std::string();
  return sum->sha256;
}

DownloadJob PackageWalk::JobFromControls(const UnicodeString& url, const UnicodeString& name) const {
  DownloadJob job;
  if (fileIndex >= 0 && static_cast<size_t>(fileIndex) < fileTable.size()) {
    job.index = fileIndex;
    job.entry = fileTable[static_cast<size_t>(fileIndex)];
  }
  job.wideUrl = url;
  job.wideName = name;
  job.url = rtl::Utf16ToUtf8(url);
  job.name = logic::Narrow(name);
  job.folder = folder;
  job.parts = downloadParts;
  if (job.index >= 0) job.sha256 = SignedSha256For(job.entry);
  job.mirrors = mirrors;
  return job;
}

void PackageWalk::StartDownload(DownloadJob job) {
  downloadIdle = false;
  // The thread frees itself when the routine returns; the job travels with it.
  rtl::TThread::CreateAnonymousThread([this, job = std::move(job)] { RunDownload(job); });
}

void PackageWalk::AfterFileEntry() {
  ShowEntryCount();
  if (static_cast<size_t>(fileIndex) < fileTable.size()) {
    ScheduleStep();
    return;
  }
  // A walk that ends on a file leaves status as the state machine set it.
  End(std::nullopt);
}

void PackageWalk::RunCommandEntry(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry) {
  const std::optional<std::string> argument = WideToAnsiLimited(entry.url);
  switch (logic::ParsePackageCommand(entry.fileName)) {
    case logic::PackageCommand::Exec: {
      host_.ShowWalkStep(u"Decompression ...");
      // The package writes this marker when it starts; an old one would
      // count as a start that never happened.
      os::RemoveFile(os::AnsiPath(folder + "0.txt"));
      const bool ran = argument && host_.RunSelfExtractor(*argument);
      End(ran ? logic::STATUS_INSTALL_UPDATE_FINISH : logic::STATUS_SYSTEM_ERROR);
      return;
    }
    case logic::PackageCommand::Restore:
      host_.ShowWalkStep(u"Restore  ...");
      if (argument) host_.StartRestore(*argument);
      End(logic::STATUS_RESTORE_ZUHE);
      return;
    case logic::PackageCommand::Delete:
      host_.ShowWalkStep(u"Delete  ...");
      if (argument) {
        if (const std::optional<std::string> path = ResolveInsideOrRefuse(os::AnsiPath(folder), *argument, "delete"))
          os::RemoveFile(os::AnsiPath(*path));
      }
      break;
    case logic::PackageCommand::Message:
      host_.ShowWalkStep(u"Message  ...");
      if (argument) ShowInfoBox(*argument);
      break;
    case logic::PackageCommand::Unknown:
    case logic::PackageCommand::None:
      break;
  }
  NextPackageEntry();
}

void PackageWalk::NextPackageEntry() {
  ++fileIndex;
  if (static_cast<size_t>(fileIndex) < fileTable.size()) {
    ScheduleStep();
    return;
  }
  End(logic::STATUS_INSTALL_UPDATE_FINISH);
}

void PackageWalk::End(std::optional<int32_t> status) {
  Finish();
  host_.EndWalk(status);
}

void PackageWalk::Finish() {
  host_.ShowDownloadVisuals(false);
  host_.ConsoleAdd(u"下载结束");
  WriteLog(logic::Narrow(u"下载结束"));
}
