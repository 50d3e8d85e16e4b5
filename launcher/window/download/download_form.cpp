// TForm2's entries into the package walk, and the window as the walk's host:
// the design's method names stay on the window, the work is the walk's.
#include <utility>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/logic/download/download_values.h"
#include "launcher/window/download/package_walk.h"

void TForm2::StartPackageSteps() { walk.Start(); }

void TForm2::RunPackageStep() { walk.RunStep(); }

void TForm2::TimerDownLoadDelayTimer() { walk.Tick(); }

void TForm2::RunDownload(const DownloadJob& job) { walk.RunDownload(job); }

void TForm2::HandleThreadData(logic::TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t contentLength,
                              int64_t bytesRead, bool& abort) {
  walk.HandleThreadData(sender, threadNo, speed, contentLength, bytesRead, abort);
}

void TForm2::CompleteDownload() {
  // The current entry's file as it lies under its name.
  bool idleHandedOver = false;
  std::optional<os::AtomicFileWriter> nothingFetched;
  walk.CompleteDownload(walk.JobFromControls(EditURL.Text, EditFileName.Text), PackageWalk::Transfer{true, {}, {}},
                        idleHandedOver, nothingFetched);
}

void TForm2::FinishPackageSteps() { walk.Finish(); }

void TForm2::BStartDownloadClick() {
  BStartDownload.Enabled = false;
  // The edit boxes are read here, on the main thread; the routine gets the
  // job by value.
  walk.StartDownload(walk.JobFromControls(EditURL.Text, EditFileName.Text));
}

void TForm2::ButtonStopClick(ui::TButton& sender) { sender.Enabled = false; }

void TForm2::SetGlobalSpeedText(UnicodeString text) { LabelGlobalSpeed.Text = std::move(text); }

void TForm2::ResetPartProgress(int32_t part, int32_t partLength) {
  if (part < 0 || part >= logic::kMaxDownloadParts) return;
  if (ui::TProgressBar* bar = walk.partProgressBars[static_cast<size_t>(part)]) {
    bar->Max = static_cast<float>(partLength);
    bar->Min = 0;
    bar->Value = 0;
  }
  if (ui::TButton* stop = walk.partStopButtons[static_cast<size_t>(part)]) stop->Enabled = true;
  UpdateCurrentProgress(0);
}

void TForm2::ShowWalkEntry(const UnicodeString& fileName) {
  LabelNowFilename.Text = fileName;
  UpdatePlayHint();
}

void TForm2::ShowWalkStep(const UnicodeString& text) { Label1.Text = text; }

void TForm2::ShowEntryCount(int32_t done, int32_t count) {
  ProgressBarTotal.Value = static_cast<float>(done);
  ProgressBarTotal.Max = static_cast<float>(count);
  UpdateTotalProgress(done);
}

void TForm2::ShowDownloadJob(const DownloadJob& job) {
  EditURL.Text = job.wideUrl;
  EditFileName.Text = job.wideName;
}

void TForm2::EndWalk(std::optional<int32_t> nextStatus) {
  if (nextStatus) status = *nextStatus;
  ScheduleStateStep();
}

void TForm2::EndWalkForError(std::optional<int32_t> nextStatus, const std::string& reason) {
  if (nextStatus) status = *nextStatus;
  CloseForError(reason);
}
