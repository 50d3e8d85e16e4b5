// The download routine: fetches one file into the launcher folder on a
// thread of its own. It asks whether the server serves byte ranges, reads
// the length, opens the kept file beside the target (what an earlier try
// left of this file, when its record still matches, else a new pre-sized
// one), fetches every missing part into it on a worker thread and hands the
// end to the completion, which puts the file in the target's place once it
// matches. Every change of the window crosses to the main thread with a
// blocking Synchronize.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/logic/core/display_texts.h"
#include "launcher/logic/core/status.h"
#include "launcher/window/core/text_services.h"
#include "launcher/window/download/package_walk.h"
#include "launcher/logic/download/checksum_follower.h"
#include "launcher/logic/download/download_thread.h"
#include "launcher/logic/download/download_values.h"
#include "launcher/logic/download/http_probe.h"
#include "launcher/logic/download/kept_transfer.h"
#include "launcher/logic/download/mirrors.h"
#include "launcher/logic/download/target_file.h"
#include "launcher/window/download/procedure_objects.h"
#include "launcher/window/install/safe_write_reports.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/atomic_file.h"
#include "platform/os/beneath.h"
#include "platform/os/disk_space.h"
#include "platform/os/text_file.h"
#include "platform/rtl/thread.h"

namespace {

// How often the routine looks at its workers, the stop buttons and the
// close request while it waits.
constexpr auto kWaitPoll = std::chrono::milliseconds(10);
// How long a part runs before its speed tells how late it will end, and
// before one that has brought nothing yet counts as the slowest.
constexpr uint32_t kSpeedShownMs = 100;
constexpr uint32_t kSilentPartMs = 1000;

// In the launcher's code page when it is shown, as every other text.
constexpr char16_t kNoRangesText[] = u"Download file not find error !, Please contact the development manage！ ";

enum class Outcome {
  Transferred,  // every byte arrived
  Failed,       // the entry is tried again
  Handled,      // the main thread has ended the walk (refused path, no ranges)
  Aborted,      // the window is closing
};

using Workers = std::vector<std::unique_ptr<logic::TDownloadThread>>;

// Errors of a disk that takes no more bytes or no file at all here.
bool DiskRefuses(int error) {
  return error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES || error == EPERM;
}

void Log(const std::string& line) {
  rtl::TThread::Synchronize([&line] { WriteErrorLog(line); });
}

}  // namespace

void PackageWalk::HandleThreadData(logic::TDownloadThread& sender, int32_t threadNo, int32_t speed,
                                   int64_t contentLength, int64_t bytesRead, bool& abort) {
  (void)contentLength;
  abort = abortDownload;
  if (abort) return;
  // All slots share one bar: with several parts it shows the whole file.
  const int64_t shown = sender.group != nullptr ? sender.group->load() : bytesRead;
  bool partAbort = false;
  rtl::TThread::Synchronize(TMySyncProcedure4<int, int, int, bool*>(
      &host_, &PackageWalkHost::ShowPartProgress, threadNo, logic::DisplayBytes(shown), speed, &partAbort));
  abort = partAbort;
}

namespace {

// One run of the routine for one file, on the routine's thread.
class DownloadRun {
 public:
  DownloadRun(PackageWalk& walk, const DownloadJob& job, bool& idleHandedOver)
      : walk_(walk), host_(walk.Host()), job_(job), idleHandedOver_(idleHandedOver) {}
  // A run that ends without its file in place (the window closed, the
  // program stops) keeps the bytes its record names.
  ~DownloadRun() { LetGoOfKeptFile(); }
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  // The transfer's bytes beside the target, while they have not been put
  // in its place; empty before the target was prepared.
  std::optional<os::AtomicFileWriter>& Fetched() { return fetched_; }
  // The sum of the bytes as they arrived, once every byte has.
  const std::optional<int32_t>& Checksum() const { return checksum_; }
  // Their SHA-256, when the job asks for one.
  const std::optional<std::string>& Sha256() const { return sha256_; }
  // Why the transfer failed, when it did.
  const std::string& Failure() const { return failure_; }

  // From the file's own address, and when that fails from each mirror in
  // turn: one try of the entry covers them all, so a dead host does not use
  // up the tries before a good one is asked.
  Outcome Transfer() {
    if (!ResolveTarget()) return Outcome::Handled;
    const std::vector<std::string> addresses = logic::TryAddresses(job_.url, job_.mirrors, job_.firstAddress);
    for (size_t i = 0;; ++i) {
      url_ = addresses[i];
      const bool last = i + 1 == addresses.size();
      const Outcome outcome = TransferFrom(last);
      if (outcome != Outcome::Failed || last || walk_.abortDownload) return outcome;
      Log("Download of " + job_.name + " from " + url_ + " failed; next: " + addresses[i + 1]);
    }
  }

 private:
  Outcome TransferFrom(bool lastAddress) {
    if (const std::optional<Outcome> end = ProbeRanges(lastAddress)) return *end;
    if (const std::optional<Outcome> end = PrepareTarget()) return *end;
    for (int parts = job_.parts, restarts = 0;;) {
      bool rangeIgnored = false;
      bool changed = false;
      const Outcome outcome = FetchParts(parts, rangeIgnored, changed);
      if (diskError_ != 0) return StopForDisk(diskError_);
      if (outcome == Outcome::Transferred) {
        // Every byte is there: the check decides, and bytes that fail it
        // are fetched whole the next time.
        logic::RemoveKeptRecord(recordPath_);
        return outcome;
      }
      // A server that ignores ranges gets one part from the start; a file
      // that changed on the server since its bytes were kept is fetched
      // again from its first byte.
      if (outcome == Outcome::Failed && (rangeIgnored || changed) && restarts++ < 2) {
        if (changed) Log("Download of " + job_.name + ": the file changed on the server, fetched again whole");
        if (rangeIgnored) parts = 1;
        std::string error;
        if (StartAfresh(&error)) continue;
        Fail("Download target " + job_.name + ": " + error);
      }
      if (outcome == Outcome::Failed) LetGoOfKeptFile();
      return outcome;
    }
  }

  // Closes the kept file: it stays for the next try while its record names
  // bytes of it; without one it is of no use and goes.
  void LetGoOfKeptFile() {
    if (!fetched_) return;
    if (!recordPath_.empty() && os::beneath::Exists(recordPath_)) {
      fetched_->Keep();
    } else {
      logic::RemoveKeptRecord(recordPath_);
    }
    fetched_.reset();
  }

  // Drops the kept bytes and their record and starts the file again empty.
  bool StartAfresh(std::string* error) {
    logic::RemoveKeptRecord(recordPath_);
    have_.clear();
    fetched_.reset();
    fetched_ = os::AtomicFileWriter::OpenFixed(path_, fetchPath_, true, error);
    return fetched_ && fetched_->Resize(size_, error);
  }

  std::string ListedChecksum() const { return logic::Narrow(job_.entry.checksum); }

  // A failed try: its reason in ComboError.log and for the walk.
  void Fail(const std::string& reason) {
    failure_ = reason;
    Log(reason);
  }

  // The target must stay inside the launcher folder; a refusal ends the walk.
  bool ResolveTarget() {
    const std::optional<std::string> inside = logic::ResolveInside(os::AnsiPath(job_.folder), job_.name);
    if (inside) {
      path_ = os::ToNative(os::AnsiPath(*inside));
      return true;
    }
    OnMainThread([this] {
      ResolveInsideOrRefuse(os::AnsiPath(job_.folder), job_.name, "write");
      walk_.End(logic::STATUS_SYSTEM_ERROR);
    });
    return false;
  }

  // A host without ranges ends the walk, unless another address is left.
  std::optional<Outcome> ProbeRanges(bool lastAddress) {
    std::string detail;
    switch (logic::CheckDownloadResume(net::DefaultHttpClient(), url_, &walk_.abortDownload, &detail)) {
      case logic::RangeSupport::Served:
        return std::nullopt;
      case logic::RangeSupport::NoAnswer:
        if (walk_.abortDownload) return Outcome::Aborted;
        Fail("Range probe of " + url_ + " failed: " + detail);
        return Outcome::Failed;
      case logic::RangeSupport::NotServed:
        break;
    }
    if (walk_.abortDownload) return Outcome::Aborted;
    if (!lastAddress) {
      Fail("Range probe of " + url_ + ": no byte ranges served, " + detail);
      return Outcome::Failed;
    }
    OnMainThread([this] {
      host_.ConsoleAdd(url_ == job_.url ? job_.wideUrl : rtl::Utf8ToUtf16(url_));
      ShowErrorBox(logic::Narrow(kNoRangesText));
      host_.EndWalkForError(std::nullopt);
    });
    return Outcome::Handled;
  }

  std::optional<Outcome> PrepareTarget() {
    std::string detail;
    const std::optional<int64_t> size =
        logic::Head(net::DefaultHttpClient(), url_, &walk_.abortDownload, &detail, &validator_);
    if (walk_.abortDownload) return Outcome::Aborted;
    if (!size) {
      Fail("HEAD of " + url_ + " gave no length: " + detail);
      return Outcome::Failed;
    }
    // The list's size is the truth: a length that differs gets no byte
    // written and no disk space taken.
    if (const std::string problem = logic::AnnouncedLengthProblem(job_.entry, *size); !problem.empty()) {
      Log("Download of " + job_.name + " refused: " + problem);
      return Outcome::Failed;
    }
    size_ = *size;
    std::string error;
    if (!CreateFetchFile(&error)) {
      const int code = errno;
      Fail("Download target " + job_.name + ": " + error);
      if (DiskRefuses(code)) return StopForDisk(code);
      return Outcome::Failed;
    }
    return std::nullopt;
  }

  // The bytes arrive in a kept file beside the target, which takes the
  // target's name only once it has been checked: a broken or wrong transfer
  // never leaves a wrong file under a game file's name, and the old file
  // stays until the new one is whole. What an earlier try kept of the same
  // listed file from the same version of the server's is used when its
  // record says so; anything else there goes, its record first.
  bool CreateFetchFile(std::string* error) {
    struct stat st {};
    if (os::beneath::Stat(path_, st) && S_ISDIR(st.st_mode)) {
      *error = "a folder holds the name " + os::MapPath(job_.folder + job_.name);
      errno = EISDIR;
      return false;
    }
    if (!logic::CreateParentFolders(path_, error)) return false;
    // What an address before this one left is kept or goes first.
    LetGoOfKeptFile();
    // What writers of older runs left beside the target.
    os::RemoveLeftoverTemporaries(path_);
    fetchPath_ = os::NativePath(logic::KeptFilePath(path_.str()));
    recordPath_ = os::NativePath(logic::KeptRecordPath(path_.str()));
    have_.clear();
    if (const std::optional<logic::ResumeRecord> record = logic::ReadKeptRecord(recordPath_)) {
      const std::string problem = logic::KeptRecordProblem(*record, size_, ListedChecksum(),
                                                           job_.sha256.value_or(""), validator_, fetchPath_);
      if (problem.empty()) {
        have_ = record->have;
      } else {
        Log("Kept bytes of " + job_.name + " dropped: " + problem);
      }
    } else if (os::beneath::Exists(recordPath_)) {
      Log("Kept bytes of " + job_.name + " dropped: their record cannot be read");
    }
    if (have_.empty()) logic::RemoveKeptRecord(recordPath_);
    fetched_ = os::AtomicFileWriter::OpenFixed(path_, fetchPath_, have_.empty(), error);
    if (!fetched_) return false;
    if (have_.empty()) return fetched_->Resize(size_, error);
    int64_t kept = 0;
    for (const logic::ByteSpan& span : have_) kept += span.end - span.start;
    Log("Download of " + job_.name + " resumed: " + std::to_string(kept) + " of " + std::to_string(size_) +
        " bytes kept");
    return true;
  }

  Outcome FetchParts(int parts, bool& rangeIgnored, bool& changed) {
    const std::vector<logic::PartRange> plan =
        size_ == 0 ? std::vector<logic::PartRange>() : logic::PlanMissingParts(size_, have_, parts);
    std::vector<logic::ByteSpan> fetched;
    for (const logic::PartRange& part : plan) fetched.push_back({part.start, part.regionEnd});
    // The bytes outside the parts are kept ones, read by the follower from
    // the file as they are.
    const std::vector<logic::ByteSpan> kept = size_ == 0 ? fetched : logic::MissingSpans(size_, fetched);
    int64_t keptBytes = 0;
    for (const logic::ByteSpan& span : kept) keptBytes += span.end - span.start;
    // Without a validator a later try could not tell the server's file is
    // still the same one, so nothing is recorded.
    PartGroup group;
    group.bytes = std::make_shared<std::atomic<int64_t>>(keptBytes);
    group.keptBytes = keptBytes;
    if (!validator_.empty()) {
      group.record = std::make_shared<logic::KeptRecordWriter>(
          recordPath_, logic::ResumeRecord{size_, ListedChecksum(), job_.sha256.value_or(""), validator_, kept},
          fetched);
    }
    Workers workers = MakeWorkers(plan, group);
    // The follower reads the kept bytes from the file; the parts' own it
    // reads only for the SHA-256, which takes the bytes in the file's order.
    // Their 8-bit sum the parts take themselves, which spares a second read
    // of every byte while the parts write.
    const bool followParts = job_.sha256.has_value();
    std::deque<std::atomic<int64_t>> keptWritten;
    std::vector<logic::ChecksumFollower::Region> regions;
    size_t next = 0;
    for (auto& worker : workers) {
      for (; next < kept.size() && kept[next].start < worker->startPoint; ++next) {
        const int64_t length = kept[next].end - kept[next].start;
        regions.push_back({kept[next].start, length, &keptWritten.emplace_back(length)});
      }
      if (followParts) {
        regions.push_back({worker->startPoint, worker->RegionEnd() - worker->startPoint, &worker->Written()});
      }
    }
    for (; next < kept.size(); ++next) {
      const int64_t length = kept[next].end - kept[next].start;
      regions.push_back({kept[next].start, length, &keptWritten.emplace_back(length)});
    }
    const uint32_t startTick = rtl::GetTickCount();
    group.startTick = startTick;
    // The first parts take the window's slots; the others wait for a slot
    // to come free.
    const int32_t slots = logic::ClampDownloadParts(parts);
    int32_t slot = 0;
    for (; slot < slots && static_cast<size_t>(slot) < workers.size() && !walk_.abortDownload; ++slot) {
      StartInSlot(*workers[static_cast<size_t>(slot)], slot, group);
    }
    std::vector<int32_t> freeSlots;
    for (; slot < slots; ++slot) freeSlots.push_back(slot);
    logic::ChecksumFollower follower(fetchPath_.str(), std::move(regions), job_.sha256.has_value());
    if (followParts) group.follower = &follower;
    WaitForWorkers(workers, group, std::move(freeSlots));
    const uint32_t elapsed = rtl::GetTickCount() - startTick;
    rtl::TThread::Synchronize(TMySyncProcedure1<UnicodeString>(
        &host_, &PackageWalkHost::SetGlobalSpeedText,
        logic::Widen(logic::GlobalSpeedText(size_ - keptBytes, elapsed))));
    for (auto& worker : workers) {
      if (walk_.abortDownload) worker->Abort();
      worker->WaitFor();
    }
    // What is on disk now, for the next try: recorded unless every byte
    // is there (a file that arrived whole is checked, not resumed).
    std::vector<logic::ByteSpan> have = kept;
    std::vector<int64_t> ends;
    bool allThere = true;
    for (auto& worker : workers) {
      have.push_back({worker->startPoint, worker->FlushedEnd()});
      ends.push_back(worker->FlushedEnd());
      allThere = allThere && worker->FlushedEnd() == worker->RegionEnd();
    }
    have_ = logic::JoinSpans(std::move(have));
    if (const auto& record = group.record) {
      if (!allThere) record->PartsFlushed(ends);
      if (!record->LastError().empty()) Log("Record of " + job_.name + ": " + record->LastError());
    }
    if (walk_.abortDownload) {
      // Nothing will finish these bytes now; the target keeps what it held,
      // and the kept file what arrived for the next run.
      LetGoOfKeptFile();
      return Outcome::Aborted;
    }
    bool complete = true;
    int diskError = 0;
    for (auto& worker : workers) {
      // A part that never started failed nothing: another part's failure
      // ended the try first.
      if (!worker->Started()) {
        complete = false;
        continue;
      }
      for (const std::string& reconnect : worker->Reconnects()) {
        Log("Part " + std::to_string(worker->threadNo) + " of " + url_ + ": " + reconnect);
      }
      rangeIgnored = rangeIgnored || worker->RangeIgnored();
      changed = changed || worker->ServerFileChanged();
      if (worker->Complete()) continue;
      complete = false;
      if (DiskRefuses(worker->WriteError())) diskError = worker->WriteError();
      Fail("Part " + std::to_string(worker->threadNo) + " of " + url_ + ": " + worker->FailureText());
    }
    // Stopped by the caller, once the follower has let go of the file.
    diskError_ = diskError;
    if (!complete) return Outcome::Failed;
    checksum_ = follower.Finish();
    sha256_ = follower.Sha256();
    if (checksum_ && !followParts) {
      logic::ByteSum sum;
      sum.AddSum(static_cast<uint8_t>(*checksum_));
      for (auto& worker : workers) sum.AddSum(worker->SumOfWritten());
      checksum_ = sum.Value();
    }
    return Outcome::Transferred;
  }

  // A disk that is full or takes no file would fail every new try the same
  // way, for ever and without a word: the walk ends with the reason in a
  // box instead. The part-written temporary file goes first, which gives its
  // space back (the box counts it); the target keeps what it held.
  Outcome StopForDisk(int error) {
    logic::RemoveKeptRecord(recordPath_);
    fetched_.reset();
    OnMainThread([this, error] {
      if (error == ENOSPC || error == EDQUOT) {
        ShowErrorBox(logic::DiskSpaceRefusalText(size_, os::GetFreeDiskBytes(os::AnsiPath(job_.folder))));
      } else {
        ShowTargetCreateError(job_.folder + job_.name, error);
      }
      walk_.Finish();
      host_.EndWalkForError(logic::STATUS_SYSTEM_ERROR);
    });
    return Outcome::Handled;
  }

  // What the parts of one file share: the bytes they and the kept file hold
  // (the bar and the speed), the record of their flushes, and the follower
  // that reads their bytes, when it does.
  struct PartGroup {
    std::shared_ptr<std::atomic<int64_t>> bytes;
    int64_t keptBytes = 0;
    std::shared_ptr<logic::KeptRecordWriter> record;
    logic::ChecksumFollower* follower = nullptr;
    // When the first parts started: a part that starts later still shows
    // the file's speed since then.
    uint32_t startTick = 0;
  };

  // One worker per part of `ranges`, not started; the file's bar starts
  // from the kept bytes already there. Worker i flushes into the record's
  // region i, and so do the tails handed over later, appended to both in
  // the same order.
  Workers MakeWorkers(const std::vector<logic::PartRange>& ranges, const PartGroup& group) {
    Workers workers;
    for (size_t i = 0; i < ranges.size(); ++i) workers.push_back(MakeWorker(ranges[i], group, i));
    return workers;
  }

  // The worker of `range`; its flushes go in the record's region
  // `recordIndex`.
  std::unique_ptr<logic::TDownloadThread> MakeWorker(const logic::PartRange& range, const PartGroup& group,
                                                     size_t recordIndex) {
    auto worker = std::make_unique<logic::TDownloadThread>(url_, fetchPath_.str(), 0, range.start, range.rangeEnd,
                                                           range.regionEnd, size_);
    worker->group = group.bytes;
    worker->groupBase = group.keptBytes;
    worker->validator = validator_;
    worker->resumed = group.keptBytes > 0;
    if (group.record) {
      worker->onFlushed = [record = group.record, recordIndex](logic::TDownloadThread&, int64_t end) {
        record->PartFlushed(recordIndex, end);
      };
    }
    worker->limiter = walk_.limiter;
    worker->onThreadData = [this](logic::TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t length,
                                  int64_t bytesRead, bool& abort) {
      walk_.HandleThreadData(sender, threadNo, speed, length, bytesRead, abort);
    };
    return worker;
  }

  void StartInSlot(logic::TDownloadThread& worker, int32_t slot, const PartGroup& group) {
    // The shared bar measures the whole file.
    rtl::TThread::Synchronize(TMySyncProcedure2<int, int>(&host_, &PackageWalkHost::ResetPartProgress,
                                                         static_cast<int>(slot), logic::DisplayBytes(size_)));
    worker.groupStartTick = group.startTick;
    worker.Start(slot);
  }

  // A slot that came free takes the next part that waits for one, or else
  // a tail handed over by a running part. False when neither is there.
  bool FillSlot(Workers& workers, int32_t slot, const PartGroup& group) {
    for (auto& worker : workers) {
      if (worker->Started()) continue;
      StartInSlot(*worker, slot, group);
      return true;
    }
    return HandOverToSlot(workers, slot, group);
  }

  // A part that has ended frees its slot for the second half of what the
  // part expected to end last has not received: one slow connection (a
  // busy server process, a slow route) then no longer holds up the end of
  // the file while the others idle. A part is judged by its speed so far
  // once it has had time to show one, so a fast part that has just begun is
  // not cut for a slow one. False when no part has enough left.
  bool HandOverToSlot(Workers& workers, int32_t slot, const PartGroup& group) {
    logic::TDownloadThread* slowest = nullptr;
    double latest = 0;
    const uint32_t now = rtl::GetTickCount();
    for (auto& worker : workers) {
      if (!worker->Started() || worker->Finished()) continue;
      const uint32_t elapsed = now - worker->startTick;
      const int64_t received = worker->Received();
      if (elapsed < (received > 0 ? kSpeedShownMs : kSilentPartMs)) continue;
      // Milliseconds until the part would end at its speed so far.
      const double due = static_cast<double>(worker->Unclaimed()) * elapsed /
                         static_cast<double>(std::max<int64_t>(received, 1));
      if (due > latest) {
        slowest = worker.get();
        latest = due;
      }
    }
    if (slowest == nullptr) return false;
    const std::optional<logic::PartRange> tail = slowest->HandOverTail(logic::TDownloadThread::HandOverMinimum());
    if (!tail) return false;
    const size_t recordIndex = group.record ? group.record->AddRegion({tail->start, tail->regionEnd}) : 0;
    auto worker = MakeWorker(*tail, group, recordIndex);
    // The tail continues bytes of this try, so its request carries If-Range
    // as a resumed one does: a file changed on the server meanwhile is not
    // pieced together from two versions.
    worker->resumed = true;
    if (group.follower) group.follower->HandOver(slowest->startPoint, tail->start, &worker->Written());
    StartInSlot(*worker, slot, group);
    workers.push_back(std::move(worker));
    return true;
  }

  // Until every started worker has ended and none waits for a slot, or the
  // window closes; a part whose stop button was disabled is stopped even
  // while no data arrives. A part that brought its whole region frees its
  // slot (as do the slots `freeSlots` no part took) for a waiting part or
  // another's tail, as long as no part has failed.
  void WaitForWorkers(Workers& workers, const PartGroup& group, std::vector<int32_t> freeSlots) {
    std::vector<bool> seenEnded;
    bool failed = false;
    for (;;) {
      bool running = false;
      seenEnded.resize(workers.size(), false);
      for (size_t i = 0; i < workers.size(); ++i) {
        logic::TDownloadThread& worker = *workers[i];
        if (!worker.Started()) continue;
        if (worker.Finished()) {
          if (!seenEnded[i]) {
            seenEnded[i] = true;
            if (worker.Complete()) freeSlots.push_back(worker.threadNo);
            failed = failed || !worker.Complete();
          }
          continue;
        }
        running = true;
        const ui::TButton* stop = walk_.partStopButtons[static_cast<size_t>(worker.threadNo)];
        if (walk_.abortDownload || (stop != nullptr && !stop->Enabled)) worker.Abort();
      }
      if (walk_.abortDownload) return;
      while (!failed && !freeSlots.empty() && FillSlot(workers, freeSlots.back(), group)) {
        freeSlots.pop_back();
        running = true;
      }
      if (!running) return;
      std::this_thread::sleep_for(kWaitPoll);
    }
  }

  // Runs `work` on the main thread after handing it the idle flag first (a
  // close waits for that flag, and a box may let a close run).
  template <typename Work>
  void OnMainThread(Work work) {
    rtl::TThread::Synchronize([this, &work] {
      walk_.downloadIdle = true;
      idleHandedOver_ = true;
      work();
    });
  }

  PackageWalk& walk_;
  PackageWalkHost& host_;
  const DownloadJob& job_;
  bool& idleHandedOver_;
  std::string url_;      // the address asked now: the file's own or a mirror's
  os::NativePath path_;  // the target as the file system names it
  std::optional<os::AtomicFileWriter> fetched_;
  os::NativePath fetchPath_;   // where the parts write: the kept file
  os::NativePath recordPath_;  // the record of its bytes
  std::string validator_;      // the server's version of the file, from its HEAD answer
  std::vector<logic::ByteSpan> have_;  // bytes of the kept file on disk
  int64_t size_ = 0;
  int diskError_ = 0;  // errno of a write the disk refused
  std::optional<int32_t> checksum_;  // of the bytes as they arrived
  std::optional<std::string> sha256_;  // the same
  std::string failure_;              // why the last failed try failed
};

}  // namespace

void PackageWalk::RunDownload(const DownloadJob& job) {
  // Set on the main thread where it takes over the idle flag; after that
  // this thread touches the walk no more.
  bool idleHandedOver = false;
  try {
    // The run lives until the completion has put its file in place; what
    // it has not put there goes with it.
    DownloadRun run(*this, job, idleHandedOver);
    const Outcome outcome = run.Transfer();
    if ((outcome == Outcome::Transferred || outcome == Outcome::Failed) && !abortDownload) {
      Transfer transfer;
      transfer.complete = outcome == Outcome::Transferred;
      if (transfer.complete) {
        transfer.checksum = run.Checksum();
        transfer.sha256 = run.Sha256();
      }
      transfer.failure = run.Failure();
      CompleteDownload(job, transfer, idleHandedOver, run.Fetched());
    }
  } catch (const rtl::LoopStopped&) {
    // The main loop has ended while a report waited: the program is going.
  } catch (const std::exception& e) {
    // Anything else is a failed try of this entry, counted as every other
    // one: parked here, the walk would wait for ever with its spinner on.
    FailUnexpectedly(job, e.what(), idleHandedOver);
    return;
  }
  if (!idleHandedOver) downloadIdle = true;
}

void PackageWalk::FailUnexpectedly(const DownloadJob& job, const std::string& what, bool idleHandedOver) {
  const std::string reason = "unexpected error: " + what;
  try {
    rtl::TThread::Synchronize([this, &job, &reason, idleHandedOver] {
      WriteErrorLog("Download of " + job.name + " stopped by an " + reason);
      // Where the main thread already owns the walk, it has moved on unless
      // it is still parked at this entry with no step due.
      const bool walkWaits = !idleHandedOver || (downloadIdle && stepDelayTicks == kParked);
      downloadIdle = true;
      if (abortDownload || job.index < 0 || job.index != fileIndex || !walkWaits) return;
      RetryEntry(job.entry, reason);
    });
  } catch (const std::exception&) {
    // The main loop is gone or failed again: the program is going.
    downloadIdle = true;
  }
}
