// The end of one download: the file is checked against the job's entry on
// the routine's thread; everything else happens on the main thread, in order.
#include <sys/stat.h>

#include "launcher/logic/core/retry_delay.h"
#include "launcher/logic/core/status.h"
#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/install/run_bits.h"
#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/logic/signing/sha256.h"
#include "launcher/window/core/text_services.h"
#include "launcher/window/download/package_walk.h"
#include "platform/os/atomic_file.h"
#include "platform/rtl/thread.h"

namespace {

// The bits of the file a download replaces, if there is one.
std::optional<unsigned> ReplacedMode(const os::NativePath& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode);
}

// The file under the job's name, for a check of a file that was not fetched.
std::optional<os::NativePath> SignedCheckPath(const DownloadJob& job) {
  const std::optional<std::string> inside = logic::ResolveInside(os::AnsiPath(job.folder), job.name);
  if (!inside) return std::nullopt;
  return os::ToNative(os::AnsiPath(*inside));
}

}  // namespace

void PackageWalk::CompleteDownload(const DownloadJob& job, const Transfer& transfer, bool& idleHandedOver,
                                   std::optional<os::AtomicFileWriter>& fetched) {
  bool current = false;
  rtl::TThread::Synchronize([this, &job, &current] {
    if (abortDownload || job.index < 0 || job.index != fileIndex) return;
    current = true;
    WriteLog(logic::Narrow(u"下载线程完毕 ") + logic::Narrow(job.entry.fileName) + " ");
    host_.ConsoleAdd(u"下载线程完毕 " + job.entry.fileName);
    host_.UpdateCurrentProgress(0);
  });
  // A transfer that did not bring every byte is never accepted, even when
  // its entry asks for no check or the zeros happen to match the checksum.
  bool verified = false;
  bool signedMismatch = false;
  if (current && transfer.complete) {
    verified = fetched ? logic::TableEntryMatchesFile(job.entry, fetched->TempPath(), transfer.checksum)
                       : logic::TableEntryMatches(job.entry, transfer.checksum);
  }
  // With signed updates the size and 8-bit sum are not enough: the bytes
  // must be the signed ones, or they never take the name.
  if (verified && job.sha256) {
    std::optional<std::string> sha256 = transfer.sha256;
    if (!sha256) {
      const std::optional<os::NativePath> path =
          fetched ? std::optional<os::NativePath>(fetched->TempPath()) : SignedCheckPath(job);
      if (path) {
        if (const std::optional<logic::Sha256Digest> digest = logic::FileSha256(*path)) sha256 = logic::Sha256Hex(*digest);
      }
    }
    signedMismatch = !sha256 || job.sha256->empty() || *sha256 != *job.sha256;
    verified = !signedMismatch;
  }
  // Only now does the file take its name, before the walk can look at it;
  // bytes that do not match go before the next try starts.
  std::string commitError;
  if (verified && fetched &&
      !fetched->Commit(logic::InstalledFileMode(ReplacedMode(fetched->TargetPath())), &commitError)) {
    verified = false;
    rtl::TThread::Synchronize([&commitError] { WriteErrorLog("Download not put in place: " + commitError); });
  }
  fetched.reset();

  rtl::TThread::Synchronize([this, &job, &transfer, current, verified, signedMismatch, &idleHandedOver] {
    // From here the main thread owns the walk: the next routine may start
    // as soon as this returns, so the old one hands its idle flag over here.
    downloadIdle = true;
    idleHandedOver = true;
    if (!current || abortDownload || job.index != fileIndex) return;
    if (verified) {
      ++fileIndex;
      entryTries = 0;
      AfterFileEntry();
      return;
    }
    WriteLog(logic::Narrow(u"文件下载检查错误，文件重新下载 ") + logic::Narrow(job.entry.fileName) + " ");
    RetryEntry(job.entry, !transfer.complete ? transfer.failure
                          : signedMismatch   ? (job.sha256->empty() ? "the signed sums name no such file"
                                                                    : "the file does not match its signed SHA-256")
                                             : "the file does not match its listed size and checksum");
  });
}

void PackageWalk::RetryEntry(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry, const std::string& reason) {
  ++entryTries;
  const std::string name = logic::Narrow(entry.fileName);
  const std::string why = reason.empty() ? "the transfer failed" : reason;
  WriteErrorLog("Download of " + name + " failed (try " + std::to_string(entryTries) + "): " + why);
  if (maxEntryTries > 0 && entryTries >= maxEntryTries) {
    const std::string summary =
        "the download of " + name + " failed " + std::to_string(entryTries) + " times; last: " + why;
    entryTries = 0;
    Finish();
    host_.EndWalkForError(logic::STATUS_SYSTEM_ERROR, summary);
    return;
  }
  ShowEntryCount();
  stepDelayTicks = logic::RetryDelayTicks(entryTries, std::uniform_real_distribution<double>(0.0, 1.0)(jitter_));
  // The window tells why it waits, and for how long.
  host_.ShowWalkStep(u"Download failed, retry in " + logic::Widen(std::to_string(stepDelayTicks)) + u" s: " +
                     logic::Widen(why));
}
