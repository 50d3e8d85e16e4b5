// The window's update planning: it reads the files, asks the questions the
// decision needs and applies the plan to state, labels and boxes.
#include "launcher/window/manifests/planning_queries.h"

#include <utility>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/update_planning.h"
#include "platform/os/disk_space.h"
#include "platform/os/processes.h"
#include "platform/ui/backend.h"

bool TForm2::IsGameClientRunning() {
  for (const char* name : {"VEQ_English.exe", "VEQ_FanTi.exe", "VEQ_JianTi.exe"}) {
    if (QueryProcessRunning(name)) return true;
  }
  return false;
}

// The shadow is a separate label and must get the same text, or the old version would show behind
// the new one.
void TForm2::SetVersionLabel(const UnicodeString& text) {
  LabelVersion.Text = text;
  LabelVersionShadow.Text = text;
  ui::CurrentBackend().Report("version", text);
}

// Returns the state to go to next and leaves in `walk` and the target fields what that state
// needs. The version info and the installed version must be read first, since both the questions
// and the plan depend on them.
int32_t TForm2::PlanUpdate() {
  UpdateCurrentProgress(0);
  UpdateTotalProgress(0);
  LoadVersionInfo();
  fullInstallPlanned = false;
  installedVersion = ReadLocalVersion();

  // The process list and the disk are asked only when their answer matters.
  const bool needsInstallation = versionInfoRead && !logic::IsUpToDate(versionInfo, installedVersion);
  // IsUpToDate is reached only after a good read, and the process list only when something has to
  // be installed.
  const bool clientRunning = needsInstallation && IsGameClientRunning();
  // Here 0 means that the disk was not asked, not that it is full; this happens when nothing is to
  // be installed or a client is running.
  const int64_t freeBytes = needsInstallation && !clientRunning ? QueryFreeDiskBytes(exeDirA) : 0;
  // A null pointer tells the planner that the version info could not be read, so the leftover
  // fields in versionInfo are not used.
  const logic::UpdatePlan plan =
      logic::PlanUpdateFrom(versionInfoRead ? &versionInfo : nullptr, installedVersion, freeBytes, clientRunning);

  fullInstallPlanned = plan.fullInstall;
  if (plan.update) {
    // The whole table is replaced by one entry, the file list itself. The real entries come later,
    // when LoadFileList reads the downloaded list and replaces this table again.
    walk.fileTable.assign(1, logic::FileListDownloadEntry(plan.update->fileListUrl, u"fileList.txt"));
    walk.sumsRequired = false;  // the list itself is checked by its signature
    targetVersion = plan.update->version;
    signedListUrl = plan.update->fileListUrl;
    signedListUpdate = plan.update->version;
    targetVersionText = logic::Widen(plan.targetVersionText);
    // Only ever set here, never cleared: a later update without a new launcher must not cancel one
    // that an earlier update brought. DeleteDownloadedFiles reads the flag to decide whether the
    // launcher copy stays.
    if (plan.update->launcherFlag == 1) launcherReplaceNeeded = true;
  }
  if (plan.fullInstall) {
    if (!plan.versionLabel.empty()) SetVersionLabel(logic::Widen(plan.versionLabel));
    if (plan.kind != logic::PlanKind::RefusedForRunningClient) {
      UpdateCurrentProgress(0);
      UpdateTotalProgress(0);
    }
    if (!plan.consoleLine.empty()) ConsoleAdd(plan.consoleLine);
  } else {
    // Outside a full installation the console line comes before the label, the reverse of the
    // branch above; an empty text leaves its output untouched.
    if (!plan.consoleLine.empty()) ConsoleAdd(plan.consoleLine);
    if (!plan.versionLabel.empty()) SetVersionLabel(logic::Widen(plan.versionLabel));
  }

  switch (plan.kind) {
    // LoadVersionInfo has shown why and asked for the start again.
    case logic::PlanKind::NoInfo: return logic::STATUS_NONE;
    case logic::PlanKind::Ready: return logic::STATUS_LAUNCHER_READY;
    case logic::PlanKind::NextUpdate: return logic::STATUS_DOWNLOAD_UPDATE_FILELIST;
    case logic::PlanKind::FullInstall: return logic::STATUS_FULL_DOWNLOAD_HEAD;
    // Both refusals leave the switch for the shared ending below; every other kind has returned
    // its state by then.
    case logic::PlanKind::RefusedForDisk:
    case logic::PlanKind::RefusedForRunningClient: break;
  }
  // The box comes before CloseForError so that the player reads the reason first. The idle state
  // then gives the caller no download to begin.
  ShowErrorBox(plan.refusalText);
  CloseForError();
  return logic::STATUS_IDLE;
}
