/*
 * Decides the launcher's next step by comparing the installed version with the version list, and
 * returns it as a status. PlanUpdate chooses the first newer record, or the full install when the
 * installed version is not above zero; either way it goes on only when no game client runs and the
 * disk has room. Those two questions go through replaceable queries that fall back to the system's
 * answer when none is set. For an update, fileTable receives a single entry, the update's own file
 * list.
 */
#include "launcher/manifests/update_planning.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"
#include "platform/os/disk_space.h"
#include "platform/os/processes.h"
#include "platform/rtl/strings.h"
#include "platform/ui/backend.h"

namespace {

// The static inside the function is created at first use, and the returned reference lets the
// setter and the query share one slot.
FreeDiskQuery& FreeDiskSlot() {
  static FreeDiskQuery query;
  return query;
}

ProcessQuery& ProcessSlot() {
  static ProcessQuery query;
  return query;
}

// major.minor.patch of a version code, after `format` (which holds three %d).
std::string VersionText(const char* format, int32_t code) {
  char text[64];
  // For 10203 this gives 1, 2 and 3: 10203 / 10000 is 1, 102 % 100 is 2 and 10203 % 100 is 3.
  std::snprintf(text, sizeof text, format, code / 10000, (code / 100) % 100, code % 100);
  return text;
}

// Covers the records from `from` up to but not including `to`, as raw codes such as "(10204)
// (10205) "; empty when the two are equal.
std::string PendingCodes(const std::vector<STRUCT_VERSION_DATA>& records, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    text += '(';
    text += std::to_string(records[i].version);
    text += ") ";
  }
  return text;
}

void ShowDiskSpaceBox(int64_t required, int64_t free) {
  ShowErrorBox("Installation requires " + FormatSizeText(required) +
               " hard disk space. Currently, your hard disk space is only " + FormatSizeText(free) +
               " and cannot be installed !!");
}

constexpr const char* kClientRunningText =
    "There is currently an update, please close the client that is already running";

}  // namespace

std::string FormatSizeText(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 1536 bytes become "1.50 KB". The limit on unit keeps the index inside kUnits, so larger sizes
  // stay in TB.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
  return text;
}

void SetFreeDiskQuery(FreeDiskQuery query) { FreeDiskSlot() = std::move(query); }
void SetProcessQuery(ProcessQuery query) { ProcessSlot() = std::move(query); }

int64_t QueryFreeDiskBytes(const std::string& folder) {
  return FreeDiskSlot() ? FreeDiskSlot()(folder) : os::GetFreeDiskBytes(folder);
}

bool QueryProcessRunning(const std::string& exeName) {
  return ProcessSlot() ? ProcessSlot()(exeName) : os::IsProcessRunning(exeName);
}

bool TForm2::IsGameClientRunning() {
  for (const char* name : {"VEQ_English.exe", "VEQ_FanTi.exe", "VEQ_JianTi.exe"}) {
    if (QueryProcessRunning(name)) return true;
  }
  return false;
}

void TForm2::SetVersionLabel(const UnicodeString& text) {
  LabelVersion.Text = text;
  LabelVersionShadow.Text = text;
  ui::CurrentBackend().Report("version", text);
}

int32_t TForm2::PlanUpdate() {
  UpdateCurrentProgress(0);
  UpdateTotalProgress(0);
  LoadVersionInfo();
  fullInstallPlanned = false;
  installedVersion = ReadLocalVersion();

  // Only the first updateCount records count; the list may hold more.
  const size_t examined =
      updateCount <= 0 ? 0 : std::min(static_cast<size_t>(updateCount), versionList.size());

  if (installedVersion > 0) {
    // The records are taken in list order, without sorting. With 10200 installed and records
    // 10100, 10200 and 10300 the search stops at index 2. Only that one record is planned; later
    // ones are just named in the label.
    size_t next = 0;
    while (next < examined && versionList[next].version <= installedVersion) ++next;
    // Also true when no records are examined, so an empty list counts as up to date.
    if (next == examined) {
      ConsoleAdd(UnicodeString(u"已经是最新版本，不用安装任何包体！"));
      return STATUS_LAUNCHER_READY;
    }
    // Asked only once an update is found, so a running client does not matter to an up-to-date
    // installation.
    if (IsGameClientRunning()) {
      ShowErrorBox(kClientRunningText);
      CloseForError();
      return STATUS_IDLE;
    }
    const STRUCT_VERSION_DATA& update = versionList[next];
    STRUCT_DOWNLOAD_URL_TABLE entry;
    entry.url = Widen(update.fileListUrl);
    entry.fileName = u"fileList.txt";
    entry.needDownload = true;
    // No size or checksum is set for the list file here, so there is nothing to verify it against.
    entry.needVerify = false;
    fileTable.assign(1, std::move(entry));
    targetVersion = update.version;
    targetVersionText = Widen(VersionText(" Version %d.%d.%d", update.version));
    // Only ever set here, so a true from earlier remains when this update does not ask for it.
    if (update.launcherFlag == 1) launcherReplaceNeeded = true;

    const int64_t free = QueryFreeDiskBytes(exeDirA);
    if (free >= update.requiredBytes) {
      ConsoleAdd(UnicodeString(u"需要安装更新包！"));
      // Starts at next + 1 because the version text already names the target: 10203 followed by
      // 10204 reads "Update Version 1.2.3 (10204) ".
      SetVersionLabel(Widen(VersionText("Update Version %d.%d.%d ", update.version) +
                            PendingCodes(versionList, next + 1, examined)));
      return STATUS_DOWNLOAD_UPDATE_FILELIST;
    }
    ShowDiskSpaceBox(update.requiredBytes, free);
    CloseForError();
    return STATUS_IDLE;
  }

  fullInstallPlanned = true;
  if (IsGameClientRunning()) {
    ShowErrorBox(kClientRunningText);
    CloseForError();
    return STATUS_IDLE;
  }
  if (fullVersion > 0) {
    // Starts at 0, unlike the update's label, so it names every examined record.
    SetVersionLabel(Widen(VersionText("Install Version %d.%d.%d ", fullVersion) +
                          PendingCodes(versionList, 0, examined)));
  }
  UpdateCurrentProgress(0);
  UpdateTotalProgress(0);
  const int64_t free = QueryFreeDiskBytes(exeDirA);
  // Exactly the required amount of free space is enough.
  if (free >= fullInstallBytes) {
    ConsoleAdd(UnicodeString(u"需要安装 完整安装包！"));
    return STATUS_FULL_DOWNLOAD_HEAD;
  }
  ShowDiskSpaceBox(fullInstallBytes, free);
  CloseForError();
  return STATUS_IDLE;
}
