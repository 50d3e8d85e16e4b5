/*
 * Decides the next step from the version info and the state of the machine, without touching files
 * or windows. PlanUpdateFrom picks between no answer, a full install, ready and the next update;
 * the two planners then let Refuse end the plan early. All of it relies on versionList being
 * sorted by ascending version, as ReadVersionInfoFile leaves it.
 */
#include "launcher/logic/manifests/update_planning.h"

#include <algorithm>
#include <vector>

namespace logic {

namespace {

// Only the first updateCount records count; the list may hold more.
size_t ExaminedRecords(const VersionInfo& info) {
  // A count of zero or less is caught before the cast, which would turn -1 into a huge unsigned
  // number.
  return info.updateCount <= 0 ? 0 : std::min(static_cast<size_t>(info.updateCount), info.versionList.size());
}

// Index of the first examined record newer than the installed version, or the examined count when
// there is none. With versions 100, 110, 120 and 110 installed it returns 2.
size_t NextUpdateIndex(const VersionInfo& info, int32_t installedVersion) {
  const size_t examined = ExaminedRecords(info);
  size_t next = 0;
  while (next < examined && info.versionList[next].version <= installedVersion) ++next;
  return next;
}

// Codes of the records in [from, to), each followed by a space, as in "(120) (130) "; empty when
// from is not below to.
std::string PendingCodes(const std::vector<STRUCT_VERSION_DATA>& records, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    text += '(';
    text += std::to_string(records[i].version);
    text += ") ";
  }
  return text;
}

// Ends `plan` as refused for a running client, or for too little free space
// for `required` bytes; false when neither holds.
bool Refuse(UpdatePlan& plan, bool clientRunning, int64_t required, int64_t freeBytes) {
  // Tested before the disk, so a running client is the reason given even when space is short as
  // well.
  if (clientRunning) {
    plan.kind = PlanKind::RefusedForRunningClient;
    plan.refusalText = kClientRunningText;
    return true;
  }
  if (freeBytes >= required) return false;
  plan.kind = PlanKind::RefusedForDisk;
  plan.refusalText = DiskSpaceRefusalText(required, freeBytes);
  return true;
}

UpdatePlan PlanNextUpdate(const VersionInfo& info, size_t next, int64_t freeBytes, bool clientRunning) {
  UpdatePlan plan;
  // With 0 required and 0 free the disk test cannot refuse, so this call asks only about the
  // client. Such a refusal carries no update or target version.
  if (Refuse(plan, clientRunning, 0, 0)) return plan;
  const STRUCT_VERSION_DATA& update = info.versionList[next];
  plan.update = update;
  plan.targetVersionText = VersionText(VersionTextKind::Target, update.version);
  if (Refuse(plan, false, update.requiredBytes, freeBytes)) return plan;
  plan.kind = PlanKind::NextUpdate;
  plan.consoleLine = u"需要安装更新包！";
  // The planned update comes first, then the codes still to follow: with 110 next and 120, 130
  // after it, "(120) (130) " is appended.
  plan.versionLabel = VersionText(VersionTextKind::Update, update.version) +
                      PendingCodes(info.versionList, next + 1, ExaminedRecords(info));
  return plan;
}

UpdatePlan PlanFullInstall(const VersionInfo& info, int64_t freeBytes, bool clientRunning) {
  UpdatePlan plan;
  plan.fullInstall = true;
  if (Refuse(plan, clientRunning, 0, 0)) return plan;
  // Set before the disk test, so a refusal for disk space still carries the label. A full version
  // of 0 or less leaves it empty.
  if (info.fullVersion > 0) {
    plan.versionLabel = VersionText(VersionTextKind::Install, info.fullVersion) +
                        PendingCodes(info.versionList, 0, ExaminedRecords(info));
  }
  if (Refuse(plan, false, info.fullInstallBytes, freeBytes)) return plan;
  plan.kind = PlanKind::FullInstall;
  plan.consoleLine = u"需要安装 完整安装包！";
  return plan;
}

}  // namespace

bool IsUpToDate(const VersionInfo& info, int32_t installedVersion) {
  return installedVersion > 0 && NextUpdateIndex(info, installedVersion) == ExaminedRecords(info);
}

UpdatePlan PlanUpdateFrom(const VersionInfo* read, int32_t installedVersion, int64_t freeBytes,
                          bool clientRunning) {
  // Without the service's word neither "ready" nor an installation can be
  // claimed.
  if (read == nullptr) {
    UpdatePlan plan;
    plan.kind = PlanKind::NoInfo;
    return plan;
  }
  const VersionInfo& info = *read;
  // Also takes the -1 that ReadVersionFile returns for a file it cannot open.
  if (installedVersion <= 0) return PlanFullInstall(info, freeBytes, clientRunning);
  if (IsUpToDate(info, installedVersion)) {
    UpdatePlan plan;
    plan.kind = PlanKind::Ready;
    plan.consoleLine = u"已经是最新版本，不用安装任何包体！";
    return plan;
  }
  // Past the two tests above, some examined record is newer than the installed version, so the
  // index is within versionList, as PlanNextUpdate requires.
  return PlanNextUpdate(info, NextUpdateIndex(info, installedVersion), freeBytes, clientRunning);
}

}  // namespace logic
