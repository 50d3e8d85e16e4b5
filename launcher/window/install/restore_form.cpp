// TForm2's entries into the restore, and the window as the restore's host.
#include "launcher/logic/core/status.h"
#include "launcher/logic/core/text_fields.h"
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/install/restore_run.h"
#include "platform/ui/backend.h"

void TForm2::StartRestore(const std::string& restoreFileName) {
  if (restore.Start(exeDirA, restoreFileName)) return;
  // Nothing runs that would end the restore step. A headless run ends here
  // as a failure; the window's state machine fails the step when its turn
  // comes and tries again.
  if (options.headless) CloseForError(restore.refusal);
}

bool TForm2::LoadRestoreFile(const std::string& restoreFileName) { return restore.Load(restoreFileName); }

void TForm2::TimerRestoreTaskTimer() { restore.Tick(); }

bool TForm2::ExecuteRestoreCommand(int32_t index) { return restore.ExecuteCommand(index); }

void TForm2::ShowRestoreStarted() {
  ShowDownloadVisuals(true);
  LabelTotalPercent.Text = u"%0";
}

void TForm2::ShowRestoreProgress(const logic::RestoreProgress& progress, bool newPercent) {
  totalPercent = progress.percent;
  Label1.Text = logic::Widen(progress.text);
  // Whoever watches a headless restore sees each new whole percent once.
  if (newPercent) ui::CurrentBackend().Report("restore", Label1.Text);
}

void TForm2::EndRestore() {
  Label1.Text.clear();
  LabelTotalPercent.Text.clear();
  ShowDownloadVisuals(false);
  status = logic::STATUS_INSTALL_UPDATE_FINISH;
  ScheduleStateStep();
}

void TForm2::GiveUpRestore() {
  // A headless run ends here as a failure, its reasons on standard error:
  // a loader restarting it would fail the same way, and nobody would see it.
  if (options.headless) {
    CloseForError();
  } else {
    RestartThroughLoader();
  }
}
