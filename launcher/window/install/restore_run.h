#pragma once
// A restore: game files rebuilt from byte ranges of downloaded part files, as
// a restore command file lists them, in batches on the restore timer. The
// copies are made ahead on the stager's threads; the main thread puts each
// in place in command order and checks it.
//
// The run owns its state and sees the window only through RestoreRunHost:
// it shows its start and progress and ends with a status. Main thread only.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "launcher/logic/install/restore_progress.h"
#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/install/restore_stager.h"
#include "platform/os/atomic_file.h"
#include "platform/ui/event_loop.h"

// The window as the restore sees it.
class RestoreRunHost {
 public:
  virtual ~RestoreRunHost() = default;
  // The restore has begun (visuals on, "%0").
  virtual void ShowRestoreStarted() = 0;
  // After a batch; `newPercent` when the whole percent changed.
  virtual void ShowRestoreProgress(const logic::RestoreProgress& progress, bool newPercent) = 0;
  // Every command is done: the update counts as installed next.
  virtual void EndRestore() = 0;
  // A command failed every try: the run ends as a failure, or starts over
  // through the loader.
  virtual void GiveUpRestore() = 0;
};

class RestoreRun {
 public:
  static constexpr int kCommandsPerTick = 10;
  static constexpr int32_t kMaxRetries = 10;

  RestoreRun(RestoreRunHost& host, ui::TTimer& timer) : host_(host), timer_(timer) {}
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;

  // Loads `restoreFileName` below `folder` and starts the timer; a file that
  // cannot be loaded shows "Restore Head Error !", starts nothing and gives
  // false (`refusal` says why).
  bool Start(const std::string& folder, const std::string& restoreFileName);
  // False when the file cannot be read or is refused; `refusal` says why.
  bool Load(const std::string& restoreFileName);
  // The timer's tick: up to kCommandsPerTick commands.
  void Tick();
  // One command; false when it failed (its reason is logged).
  bool ExecuteCommand(int32_t index);

  // ---- the restore's state
  std::string refusal;     // why the last load failed; empty after one that succeeded
  std::string restoreDir;  // where the records' paths lead (ANSI), with trailing '/'
  logic::RestoreHead restoreHead;
  std::vector<logic::STRUCT_ZUHE_COMMAND> restoreCommands;
  int32_t commandIndex = 0;
  int32_t restoreRetryCount = 0;
  int32_t restoreReportedPercent = -1;
  // When the restore began, for its estimate of the time left.
  std::time_t startTime = 0;
  logic::RestoreStager restoreStager;
  os::FolderFlushes restoreFolderFlushes;  // the folders of this tick's renames

 private:
  void Finish();
  // Queues the copies of the file commands ahead of commandIndex.
  void StageCopiesAhead();
  // The copy of one file command, made ahead or now; SafeWriteFile's result.
  int32_t WriteRestoredFile(const logic::RangeJob& job);

  RestoreRunHost& host_;
  ui::TTimer& timer_;
};
