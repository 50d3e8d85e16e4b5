#pragma once
// The copies of a restore, made ahead on a few worker threads beside their
// targets; the restore then only renames them into place, in command order,
// on its own thread. Each copy is flushed to disk before it is handed over.
// Flushing a file costs a disk round trip whatever its size, so the copies
// are flushed together: the restore's take of a copy not yet flushed flushes
// the file system once for it and every other copy made by then, which keeps
// a flushed restore near the speed of a plain copy and a sync.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/logic/install/safe_write.h"

namespace logic {

struct RangeJob {
  int32_t index = 0;  // the command's index: the key to take the copy by
  os::AnsiPath source;  // the part file and the target, as the records name them
  int32_t offset = 0;
  int32_t size = 0;
  os::AnsiPath target;
};

class RestoreStager {
 public:
  // How much is copied ahead of the command the restore is at: at most
  // kAheadJobs copies and, past the first, kAheadBytes.
  static constexpr size_t kAheadJobs = 64;
  static constexpr int64_t kAheadBytes = 256LL << 20;

  explicit RestoreStager(int workers = 16);
  RestoreStager(const RestoreStager&) = delete;
  RestoreStager& operator=(const RestoreStager&) = delete;
  // Stops the workers; copies not taken are removed.
  ~RestoreStager();

  // True while the copies ahead leave room for `size` more bytes.
  bool HasRoomFor(int64_t size) const;
  // Queues a copy unless one for its index is queued or made already.
  void Queue(RangeJob job);
  bool Holds(int32_t index) const;
  int WorkerCount() const { return workerCount_; }
  // Waits for the copy of `index`; nothing when none was queued.
  std::optional<StagedRange> Take(int32_t index);
  // Forgets every copy, waiting for the running ones; their files are
  // removed and the workers end (a later Queue starts new ones).
  void Clear();

 private:
  void Work(std::stop_token stop);
  // Flushes `staged` together with the copies made but not taken; called
  // with `lock` held, which it lets go of meanwhile.
  void FlushWithTheCopiesMade(StagedRange& staged, std::unique_lock<std::mutex>& lock);

  const int workerCount_;
  mutable std::mutex mutex_;
  // A plain condition variable: the stop token's wait of
  // condition_variable_any can miss its wake-up with mingw-w64's threads
  // (the workers then never end); the workers' predicate reads their stop
  // token instead, stops are requested with the mutex held, and every wait
  // looks again after a while of its own.
  std::condition_variable changed_;
  std::deque<RangeJob> queued_;
  std::map<int32_t, int64_t> pending_;  // index -> size, queued or running or made, not taken
  std::map<int32_t, StagedRange> made_;
  int64_t pendingBytes_ = 0;
  int running_ = 0;
  // Last: the workers stop and are joined before the rest goes.
  std::vector<std::jthread> workers_;
};

}  // namespace logic
