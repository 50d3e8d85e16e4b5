#include "launcher/logic/install/restore_stager.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace logic {

namespace {

// Waits until `ready` holds, looking again every 100 ms as well as on each
// notification: mingw-w64's condition variables have been seen to lose a
// wake-up under wine, and a lost one must cost a moment, never the restore.
template <typename Ready>
void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Ready ready) {
  while (!changed.wait_for(lock, std::chrono::milliseconds(100), ready)) {
  }
}

}  // namespace

RestoreStager::RestoreStager(int workers) : workerCount_(workers > 0 ? workers : 1) {}

RestoreStager::~RestoreStager() {
  {
    std::lock_guard lock(mutex_);
    for (std::jthread& worker : workers_) worker.request_stop();
  }
  changed_.notify_all();
  workers_.clear();
}

bool RestoreStager::HasRoomFor(int64_t size) const {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return true;
  return pending_.size() < kAheadJobs && pendingBytes_ + size <= kAheadBytes;
}

void RestoreStager::Queue(RangeJob job) {
  {
    std::lock_guard lock(mutex_);
    if (pending_.count(job.index) != 0) return;
    pending_[job.index] = job.size;
    pendingBytes_ += job.size;
    queued_.push_back(std::move(job));
    // Threads start with the copies: a launcher that restores nothing has none.
    if (workers_.size() < static_cast<size_t>(workerCount_) &&
        workers_.size() < queued_.size() + static_cast<size_t>(running_)) {
      try {
        workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
      } catch (const std::system_error&) {
        // No thread to be had: without any, the restore makes this copy itself.
        if (workers_.empty()) {
          pendingBytes_ -= queued_.back().size;
          pending_.erase(queued_.back().index);
          queued_.pop_back();
          return;
        }
      }
    }
  }
  changed_.notify_all();
}

bool RestoreStager::Holds(int32_t index) const {
  std::lock_guard lock(mutex_);
  return pending_.count(index) != 0;
}

std::optional<StagedRange> RestoreStager::Take(int32_t index) {
  std::unique_lock lock(mutex_);
  const auto size = pending_.find(index);
  if (size == pending_.end()) return std::nullopt;
  WaitUntil(changed_, lock, [&] { return made_.count(index) != 0; });
  StagedRange staged = std::move(made_.at(index));
  made_.erase(index);
  pendingBytes_ -= size->second;
  pending_.erase(size);
  if (staged.file && !staged.file->Sealed()) FlushWithTheCopiesMade(staged, lock);
  return staged;
}

void RestoreStager::FlushWithTheCopiesMade(StagedRange& staged, std::unique_lock<std::mutex>& lock) {
  // The copies made so far leave the map for the flush, so that the workers
  // go on adding theirs meanwhile; Take is the restore's alone, so no other
  // flush runs.
  std::map<int32_t, StagedRange> batch = std::move(made_);
  made_.clear();
  lock.unlock();
  std::vector<StagedRange*> flushed{&staged};
  for (auto& [index, copy] : batch) flushed.push_back(&copy);
  FlushStagedTogether(flushed);
  lock.lock();
  made_.merge(batch);
}

void RestoreStager::Clear() {
  std::map<int32_t, StagedRange> dropped;
  std::vector<std::jthread> workers;
  {
    std::unique_lock lock(mutex_);
    for (const RangeJob& job : queued_) {
      pendingBytes_ -= pending_[job.index];
      pending_.erase(job.index);
    }
    queued_.clear();
    WaitUntil(changed_, lock, [&] { return running_ == 0; });
    dropped = std::move(made_);
    made_.clear();
    pending_.clear();
    pendingBytes_ = 0;
    workers = std::move(workers_);
    workers_.clear();
    // Idle workers end too: a finished restore leaves no thread behind.
    for (std::jthread& worker : workers) worker.request_stop();
  }
  changed_.notify_all();
  // Joined here, and the writers of the dropped copies remove their
  // temporary files, both outside the lock.
}

void RestoreStager::Work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (true) {
    WaitUntil(changed_, lock, [&] { return stop.stop_requested() || !queued_.empty(); });
    if (stop.stop_requested()) return;
    RangeJob job = std::move(queued_.front());
    queued_.pop_front();
    ++running_;
    lock.unlock();
    // The flush waits for the restore to take the copy: then one flush of
    // the file system covers every copy made by that time.
    StagedRange staged = StageRange(job.source, job.offset, job.size, job.target, false);
    lock.lock();
    --running_;
    made_.emplace(job.index, std::move(staged));
    changed_.notify_all();
  }
}

}  // namespace logic
