#pragma once
// The package walk: the file table of one file list and the walk over it,
// one entry per step on the main thread. A step downloads a file (on the
// download routine's thread, finished by the completion), counts a file that
// is present, or runs a command entry. Steps are spaced by the step timer.
//
// The walk owns its state and sees the window only through PackageWalkHost:
// it shows entries and progress, runs packages, starts restores and ends the
// walk with a status. A download gets its job by value; nothing crosses
// threads through the window's controls.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "launcher/logic/core/status.h"
#include "launcher/logic/manifests/records.h"
#include "launcher/logic/signing/sums_file.h"
#include "platform/os/atomic_file.h"
#include "platform/rtl/strings.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_loop.h"

namespace logic {
class SpeedLimiter;
class TDownloadThread;
}

// What one download fetches: the entry by value with its place in the
// table, and where its bytes come from and go.
struct DownloadJob {
  int32_t index = -1;  // the entry's place in the table; -1 for none
  logic::STRUCT_DOWNLOAD_URL_TABLE entry;
  UnicodeString wideUrl;   // the address as shown, with its timestamp
  UnicodeString wideName;  // the name as shown
  std::string url;         // the address as it is requested (UTF-8)
  std::string name;        // the name below `folder` (ANSI)
  std::string folder;      // the launcher folder (ANSI), with trailing '/'
  int32_t parts = 1;       // parts fetched at once, 1 to 4
  // With signed updates: the SHA-256 (hex) the file must have besides its
  // listed size and checksum; empty when the signed sums have none for it,
  // which no file matches.
  std::optional<std::string> sha256;
  // Base addresses of the mirrors, tried in turn when an address fails, and
  // where in the list of own address and mirrors this try begins.
  std::vector<std::string> mirrors;
  size_t firstAddress = 0;
};

// The window as the walk sees it. Main thread only.
class PackageWalkHost {
 public:
  virtual ~PackageWalkHost() = default;
  // The entry whose turn has come, by name (label and hint).
  virtual void ShowWalkEntry(const UnicodeString& fileName) = 0;
  // The walk's step line ("Check File ...", "Decompression ...").
  virtual void ShowWalkStep(const UnicodeString& text) = 0;
  // The entries done of all in the table (the total bar).
  virtual void ShowEntryCount(int32_t done, int32_t count) = 0;
  // The current file's bytes (the current bar and the total share).
  virtual void UpdateCurrentProgress(int32_t value) = 0;
  virtual void ShowDownloadVisuals(bool on) = 0;
  // The download that starts now, for the design's edit boxes.
  virtual void ShowDownloadJob(const DownloadJob& job) = 0;
  // One part's bar: set up, then moved; `abort` tells whether its stop
  // button was pressed.
  virtual void ResetPartProgress(int32_t part, int32_t partLength) = 0;
  virtual void ShowPartProgress(int32_t part, int32_t bytesRead, int32_t speed, bool* abort) = 0;
  virtual void SetGlobalSpeedText(UnicodeString text) = 0;
  virtual void ConsoleAdd(const UnicodeString& line) = 0;
  // A self-extracting package, started and waited for; false when it failed.
  virtual bool RunSelfExtractor(const std::string& package) = 0;
  virtual void StartRestore(const std::string& restoreFileName) = 0;
  // The walk has ended: `status` (when given) becomes the state machine's,
  // whose next step is asked for.
  virtual void EndWalk(std::optional<int32_t> status) = 0;
  // The walk cannot go on (a server without ranges, a disk that refuses, a
  // headless run out of tries): `status` (when given) is set and the window
  // closes as a failure; a headless run says `reason` on standard error
  // when it is not already there in a box.
  virtual void EndWalkForError(std::optional<int32_t> status, const std::string& reason = std::string()) = 0;
};

class PackageWalk {
 public:
  static constexpr int32_t kParked = logic::kParked;

  explicit PackageWalk(PackageWalkHost& host) : host_(host) {}
  PackageWalk(const PackageWalk&) = delete;
  PackageWalk& operator=(const PackageWalk&) = delete;

  // ---- the walk (package_walk.cpp), main thread
  // From the table's first entry.
  void Start();
  // The step timer's tick: counts stepDelayTicks and runs a step at 0.
  void Tick();
  // With quick steps: the step scheduled last, if it still waits.
  void RunQuickStep();
  void RunStep();
  // The walk's end as the console and the log tell it, visuals off.
  void Finish();
  // Finish, then the host's EndWalk.
  void End(std::optional<int32_t> status);
  PackageWalkHost& Host() const { return host_; }
  // A download of `name` from `url` at the current entry, as the design's
  // start button asks for it.
  DownloadJob JobFromControls(const UnicodeString& url, const UnicodeString& name) const;
  // Starts the download routine's thread for `job`.
  void StartDownload(DownloadJob job);

  // ---- the download routine (download_routine.cpp), its own thread
  void RunDownload(const DownloadJob& job);
  // A worker's report: the part's progress crosses to the main thread.
  void HandleThreadData(logic::TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t contentLength,
                        int64_t bytesRead, bool& abort);

  // ---- the completion (completion.cpp), on the routine's thread
  struct Transfer {
    bool complete = false;            // every byte arrived
    std::optional<int32_t> checksum;  // the sum of the bytes as they arrived
    std::string failure;              // why it did not, when it did not
    std::optional<std::string> sha256 = std::nullopt;  // the bytes' SHA-256 (hex), when the job asks for one
  };
  // Checks the entry's file against the job's entry (the transfer's bytes
  // beside the target when `fetched` holds them, else the file under the
  // entry's name), puts it in place when it matches and moves the walk on.
  // `idleHandedOver` becomes true where the main thread has set
  // downloadIdle for the routine.
  void CompleteDownload(const DownloadJob& job, const Transfer& transfer, bool& idleHandedOver,
                        std::optional<os::AtomicFileWriter>& fetched);

  // ---- the walk's state
  std::vector<logic::STRUCT_DOWNLOAD_URL_TABLE> fileTable;
  std::string fileListPath;  // the list the table was read from
  std::string folder;        // the launcher folder (ANSI), with trailing '/'
  int32_t fileIndex = 0;
  int32_t stepDelayTicks = kParked;
  // Quick steps (quick_start): a scheduled step runs when this timer fires,
  // at once, instead of after the step timer's ticks; none: the ticks.
  ui::TTimer* quickStepTimer = nullptr;
  bool quickStepPending = false;
  // Read across threads: the window closing, and no routine running.
  std::atomic<bool> abortDownload{false};
  std::atomic<bool> downloadIdle{true};
  // The controls of each part: its stop button, bar and speed line.
  std::array<ui::TButton*, 4> partStopButtons{};
  std::array<ui::TProgressBar*, 4> partProgressBars{};
  std::array<ui::TLabel*, 4> partSpeedLabels{};
  // Parts fetched at once, 1 to 4 (a setting of this port; 1 by default).
  int32_t downloadParts = 1;
  // The speed limit every part draws from; none when empty.
  std::shared_ptr<logic::SpeedLimiter> limiter;
  // Base addresses tried in turn when a file's own address fails.
  std::vector<std::string> mirrors;
  // Failed tries of the current entry, and how many the walk makes before
  // it gives up (0: never, as the window; a headless run: step_tries).
  int32_t entryTries = 0;
  int32_t maxEntryTries = 0;
  // With signed updates: the list's signed sums, by which every file of
  // the table is checked, the ones already on disk included.
  bool sumsRequired = false;
  std::vector<logic::SumsEntry> signedSums;
  // The SHA-256 `entry` must have (see DownloadJob::sha256), or nothing
  // when the walk checks none.
  std::optional<std::string> SignedSha256For(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry) const;

  // Bytes of the table, and of its entries done (the current file's
  // counted as its bar moves).
  int64_t totalBytes = 0;
  int64_t doneBytes = 0;
  int64_t lastFileBytes = 0;
  // The current part's speed and when its speed line last changed.
  int32_t currentSpeed = 0;
  uint32_t speedLabelTick = 0;

 private:
  void RunCommandEntry(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry);
  // After a file entry: the entry count, then the next step or the walk's end.
  void AfterFileEntry();
  // After a failed try of the current entry: the next try after a delay
  // that grows with the tries, or the walk's end once they are used up.
  void RetryEntry(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry, const std::string& reason);
  // The routine for `job` ended by an exception (`what`): on the main
  // thread, a failed try of the entry when the walk still waits for it.
  void FailUnexpectedly(const DownloadJob& job, const std::string& what, bool idleHandedOver);
  void NextPackageEntry();
  // The next step after the design's delay, or at once with quick steps.
  void ScheduleStep();
  void ShowEntryCount();

  PackageWalkHost& host_;
  std::minstd_rand jitter_{std::random_device{}()};
};
