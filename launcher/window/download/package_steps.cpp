// The package step driver: walks the file table one entry per step on the
// main thread. A step downloads a file (finished by the completion), counts
// a present file, or runs a command entry. Steps are spaced by
// TimerDownLoadDelay.
#include <string>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/download/download_values.h"
#include "launcher/window/download/procedure_objects.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/text_file.h"
#include "platform/rtl/thread.h"

namespace {

// A requested step runs on the second following tick.
constexpr int32_t kStepDelay = 2;
// The design's text buffers hold 1023 bytes.
constexpr size_t kTextLimit = 1023;

std::string AnsiUpToLimit(const UnicodeString& text) {
  std::string ansi = logic::Narrow(text);
  if (ansi.size() > kTextLimit) ansi.resize(kTextLimit);
  return ansi;
}

}  // namespace

void TForm2::StartPackageSteps() {
  fileIndex = 0;
  RunPackageStep();
}

void TForm2::TimerDownLoadDelayTimer() {
  // Parked stays parked, so the field always tells whether a step waits.
  if (stepDelayTicks >= kParked) return;
  --stepDelayTicks;
  if (stepDelayTicks > 0) return;
  stepDelayTicks = kParked;
  RunPackageStep();
}

void TForm2::SetTotalEntryProgress() {
  ProgressBarTotal.Value = static_cast<float>(fileIndex);
  ProgressBarTotal.Max = static_cast<float>(fileTable.size());
  UpdateTotalProgress(fileIndex);
}

void TForm2::RunPackageStep() {
  SetTotalEntryProgress();
  if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= fileTable.size()) {
    FinishPackageSteps();
    ScheduleStateStep();
    return;
  }
  const logic::STRUCT_DOWNLOAD_URL_TABLE entry = fileTable[static_cast<size_t>(fileIndex)];
  LabelNowFilename.Text = entry.fileName;
  UpdatePlayHint();
  ConsoleAdd(logic::Widen(std::to_string(fileIndex)) + u" " + entry.fileName);
  const std::string name = AnsiUpToLimit(entry.fileName);
  WriteLog("filelist:" + std::to_string(fileIndex) + " " + name + " ");

  if (logic::ParsePackageCommand(entry.fileName) != logic::PackageCommand::None) {
    RunCommandEntry(entry);
    return;
  }

  const UnicodeString url = logic::AppendTimestamp(entry.url);
  UpdateCurrentProgress(0);
  if (entry.needDownload) {
    WriteLog(logic::Narrow(u"开始下载:") + name);
    ConsoleAdd(u"开始下载" + entry.fileName);
    ShowDownloadVisuals(true);
    EditURL.Text = url;
    EditFileName.Text = entry.fileName;
    downloadIdle = false;
    StartDownloadRoutine();
    return;
  }

  Label1.Text = u"Check File " + entry.fileName;
  doneBytes += entry.size;
  ++fileIndex;
  AfterFileEntry();
}

void TForm2::AfterFileEntry() {
  SetTotalEntryProgress();
  if (static_cast<size_t>(fileIndex) < fileTable.size()) {
    stepDelayTicks = kStepDelay;
    return;
  }
  // A walk that ends on a file leaves status as the state machine set it.
  FinishPackageSteps();
  ScheduleStateStep();
}

void TForm2::StartDownloadRoutine() {
  // The thread frees itself when the routine returns.
  rtl::TThread::CreateAnonymousThread(TMyAnonymousProcedure(this, &TForm2::RunDownload));
}

void TForm2::RunCommandEntry(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry) {
  const std::optional<std::string> argument = WideToAnsiLimited(entry.url);
  switch (logic::ParsePackageCommand(entry.fileName)) {
    case logic::PackageCommand::Exec: {
      Label1.Text = u"Decompression ...";
      // The package writes this marker when it starts; an old one would
      // count as a start that never happened.
      os::RemoveFile(exeDirA + "0.txt");
      const bool ran = argument && RunSelfExtractor(*argument);
      FinishPackageSteps();
      status = ran ? logic::STATUS_INSTALL_UPDATE_FINISH : logic::STATUS_SYSTEM_ERROR;
      ScheduleStateStep();
      return;
    }
    case logic::PackageCommand::Restore:
      Label1.Text = u"Restore  ...";
      if (argument) StartRestore(*argument);
      FinishPackageSteps();
      status = logic::STATUS_RESTORE_ZUHE;
      ScheduleStateStep();
      return;
    case logic::PackageCommand::Delete:
      Label1.Text = u"Delete  ...";
      if (argument) {
        if (const std::optional<std::string> path = ResolveInsideOrRefuse(exeDirA, *argument, "delete"))
          os::RemoveFile(*path);
      }
      break;
    case logic::PackageCommand::Message:
      Label1.Text = u"Message  ...";
      if (argument) ShowInfoBox(*argument);
      break;
    case logic::PackageCommand::Unknown:
    case logic::PackageCommand::None:
      break;
  }
  NextPackageEntry();
}

void TForm2::NextPackageEntry() {
  ++fileIndex;
  if (static_cast<size_t>(fileIndex) < fileTable.size()) {
    stepDelayTicks = kStepDelay;
    return;
  }
  FinishPackageSteps();
  status = logic::STATUS_INSTALL_UPDATE_FINISH;
  ScheduleStateStep();
}
