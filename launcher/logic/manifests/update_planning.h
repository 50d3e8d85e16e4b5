#pragma once
// The update decision: from the version info, the installed version, the
// free disk space and whether a game client runs, what the launcher does
// next. A function of plain values; the window asks the questions and
// applies the answer.
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/logic/core/display_texts.h"
#include "launcher/logic/manifests/records.h"
#include "platform/rtl/strings.h"

namespace logic {

enum class PlanKind {
  NoInfo,                   // the version info could not be read: nothing is decided
  Ready,                    // the installation is up to date
  NextUpdate,               // fetch the file list of `update`
  FullInstall,              // nothing installed: fetch the full package
  RefusedForDisk,           // not enough free space for what is needed
  RefusedForRunningClient,  // something must be installed while a client runs
};

struct UpdatePlan {
  PlanKind kind = PlanKind::Ready;
  bool fullInstall = false;                   // the full package is the way
  std::optional<STRUCT_VERSION_DATA> update;  // the next update, on the update way
  std::string versionLabel;                   // ANSI; empty: the label stays
  std::string targetVersionText;              // " Version 1.2.1" of the update
  UnicodeString consoleLine;                  // empty: none
  std::string refusalText;                    // the error box of a refusal
};

// True when there is nothing to install: a version is installed (above 0)
// and none of the first `updateCount` records is newer.
bool IsUpToDate(const VersionInfo& info, int32_t installedVersion);

// `info` is null when the version info could not be read. `freeBytes` and
// `clientRunning` matter only when something is to be installed (see
// IsUpToDate); `freeBytes` only when no client runs. Free space that is
// unknown (-1) is too little for anything.
UpdatePlan PlanUpdateFrom(const VersionInfo* info, int32_t installedVersion, int64_t freeBytes,
                          bool clientRunning);

inline constexpr const char* kClientRunningText =
    "There is currently an update, please close the client that is already running";

}  // namespace logic
