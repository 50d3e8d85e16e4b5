// The download routine: fetches one file into the launcher folder on a
// thread of its own. It asks whether the server serves byte ranges, reads
// the length, pre-sizes the target, fetches every part on a worker thread
// and hands the end to the completion. Every change of the window crosses
// to the main thread with a blocking Synchronize.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"
#include "launcher/download/download_thread.h"
#include "launcher/download/download_values.h"
#include "launcher/download/http_probe.h"
#include "launcher/download/procedure_objects.h"
#include "launcher/download/target_file.h"
#include "launcher/manifests/safe_path.h"
#include "launcher/manifests/safe_path_form.h"
#include "platform/os/text_file.h"

namespace {

// How often the routine looks at its workers, the stop buttons and the
// close request while it waits.
constexpr auto kWaitPoll = std::chrono::milliseconds(10);

constexpr char kNoRangesText[] = "Download file not find error !, Please contact the development manage！ ";

enum class Outcome {
  Transferred,  // every byte arrived
  Failed,       // the entry is tried again
  Handled,      // the main thread has ended the walk (refused path, no ranges)
  Aborted,      // the window is closing
};

using Workers = std::vector<std::unique_ptr<TDownloadThread>>;

void Log(const std::string& line) {
  rtl::TThread::Synchronize([&line] { WriteErrorLog(line); });
}

}  // namespace

void TForm2::BStartDownloadClick() {
  BStartDownload.Enabled = false;
  downloadIdle = false;
  StartDownloadRoutine();
}

void TForm2::ButtonStopClick(ui::TButton& sender) { sender.Enabled = false; }

void TForm2::ResetPartProgress(int32_t part, int32_t partLength) {
  if (part < 0 || part >= kMaxDownloadParts) return;
  if (ui::TProgressBar* bar = partProgressBars[static_cast<size_t>(part)]) {
    bar->Max = static_cast<float>(partLength);
    bar->Min = 0;
    bar->Value = 0;
  }
  if (ui::TButton* stop = partStopButtons[static_cast<size_t>(part)]) stop->Enabled = true;
  UpdateCurrentProgress(0);
}

void TForm2::SetGlobalSpeedText(UnicodeString text) { LabelGlobalSpeed.Text = std::move(text); }

void TForm2::HandleThreadData(TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t contentLength,
                              int64_t bytesRead, bool& abort) {
  (void)contentLength;
  abort = abortDownload;
  if (abort) return;
  // All slots share one bar: with several parts it shows the whole file.
  const int64_t shown = sender.group != nullptr ? sender.group->load() : bytesRead;
  bool partAbort = false;
  rtl::TThread::Synchronize(TMySyncProcedure4<int, int, int, bool*>(
      this, &TForm2::ShowPartProgress, threadNo, DisplayBytes(shown), speed, &partAbort));
  abort = partAbort;
}

namespace {

struct Transfer {
  std::string url;
  std::string path;  // the target as the file system names it
  int64_t size = 0;
};

}  // namespace

void TForm2::RunDownload() {
  // Set on the main thread where it takes over the idle flag; after that
  // this thread touches the window no more.
  bool idleHandedOver = false;
  downloadTransferOk = false;
  const UnicodeString wideUrl = EditURL.Text;
  const UnicodeString wideName = EditFileName.Text;

  // Runs the transfer; the completion or the main thread takes over where
  // the outcome says so.
  const auto transfer = [&]() -> Outcome {
    const std::string name = Narrow(wideName);
    const std::optional<std::string> inside = ResolveInside(exeDirA, name);
    if (!inside) {
      rtl::TThread::Synchronize([this, &name, &idleHandedOver] {
        downloadIdle = true;
        idleHandedOver = true;
        ResolveInsideOrRefuse(exeDirA, name, "write");
        status = STATUS_SYSTEM_ERROR;
        FinishPackageSteps();
        ScheduleStateStep();
      });
      return Outcome::Handled;
    }
    Transfer t;
    t.url = rtl::Utf16ToUtf8(wideUrl);
    t.path = os::MapPath(*inside);

    std::string detail;
    switch (CheckDownloadResume(net::DefaultHttpClient(), t.url, &abortDownload, &detail)) {
      case RangeSupport::Served:
        break;
      case RangeSupport::NoAnswer:
        if (abortDownload) return Outcome::Aborted;
        Log("Range probe of " + t.url + " failed: " + detail);
        return Outcome::Failed;
      case RangeSupport::NotServed:
        if (abortDownload) return Outcome::Aborted;
        rtl::TThread::Synchronize([this, &wideUrl, &idleHandedOver] {
          // Idle first: the close below waits for it.
          downloadIdle = true;
          idleHandedOver = true;
          ConsoleAdd(wideUrl);
          ShowErrorBox(kNoRangesText);
          CloseForError();
        });
        return Outcome::Handled;
    }

    const std::optional<int64_t> size = Head(net::DefaultHttpClient(), t.url, &abortDownload, &detail);
    if (abortDownload) return Outcome::Aborted;
    if (!size) {
      Log("HEAD of " + t.url + " gave no length: " + detail);
      return Outcome::Failed;
    }
    t.size = *size;
    std::string error;
    if (!CreatePresizedFile(t.path, t.size, &error)) {
      Log("Download target " + name + ": " + error);
      return Outcome::Failed;
    }

    int parts = downloadParts;
    for (;;) {
      Workers workers;
      auto group = std::make_shared<std::atomic<int64_t>>(0);
      const std::vector<PartRange> ranges = t.size > 0 ? SplitIntoParts(t.size, parts) : std::vector<PartRange>{};
      for (size_t i = 0; i < ranges.size(); ++i) {
        if (abortDownload) break;
        auto worker = std::make_unique<TDownloadThread>(t.url, t.path, static_cast<int32_t>(i), ranges[i].start,
                                                        ranges[i].rangeEnd, ranges[i].regionEnd);
        if (ranges.size() > 1) worker->group = group;
        worker->onThreadData = [this](TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t length,
                                      int64_t bytesRead, bool& abort) {
          HandleThreadData(sender, threadNo, speed, length, bytesRead, abort);
        };
        // With several parts the shared bar measures the whole file.
        const int64_t barLength = ranges.size() > 1 ? t.size : ranges[i].regionEnd - ranges[i].start;
        rtl::TThread::Synchronize(TMySyncProcedure2<int, int>(this, &TForm2::ResetPartProgress,
                                                             static_cast<int>(i), DisplayBytes(barLength)));
        workers.push_back(std::move(worker));
      }

      const uint32_t startTick = rtl::GetTickCount();
      for (auto& worker : workers) worker->Start();
      for (;;) {
        bool allFinished = true;
        for (auto& worker : workers) {
          if (worker->Finished()) continue;
          allFinished = false;
          const ui::TButton* stop = partStopButtons[static_cast<size_t>(worker->threadNo)];
          if (abortDownload || (stop != nullptr && !stop->Enabled)) worker->Abort();
        }
        if (allFinished || abortDownload) break;
        std::this_thread::sleep_for(kWaitPoll);
      }
      const uint32_t elapsed = rtl::GetTickCount() - startTick;
      rtl::TThread::Synchronize(TMySyncProcedure1<UnicodeString>(this, &TForm2::SetGlobalSpeedText,
                                                                 Widen(GlobalSpeedText(t.size, elapsed))));
      for (auto& worker : workers) {
        if (abortDownload) worker->Abort();
        worker->WaitFor();
      }
      if (abortDownload) {
        // Nothing will finish this file: it must not stay under its real
        // name looking complete.
        os::RemoveFile(t.path);
        return Outcome::Aborted;
      }

      bool complete = true;
      bool rangeIgnored = false;
      for (auto& worker : workers) {
        rangeIgnored = rangeIgnored || worker->RangeIgnored();
        if (!worker->Complete()) {
          complete = false;
          Log("Part " + std::to_string(worker->threadNo) + " of " + t.url + ": " + worker->FailureText());
        }
      }
      if (complete) return Outcome::Transferred;
      // A server that ignores ranges sends every part the whole file: one
      // part from the start then gets it right.
      if (rangeIgnored && parts > 1) {
        parts = 1;
        continue;
      }
      return Outcome::Failed;
    }
  };

  Outcome outcome = Outcome::Aborted;
  try {
    outcome = transfer();
    if ((outcome == Outcome::Transferred || outcome == Outcome::Failed) && !abortDownload) {
      downloadTransferOk = outcome == Outcome::Transferred;
      CompleteDownload(idleHandedOver);
    }
  } catch (const std::exception&) {
    // The main loop has ended while a report waited: the program is going.
  }
  if (!idleHandedOver) downloadIdle = true;
}
