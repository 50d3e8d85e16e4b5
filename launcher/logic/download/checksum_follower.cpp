/*
 * Sums, and on request hashes, the regions of a file while other threads are still writing them. A
 * background thread runs Follow, which repeats CatchUp; that reads each region up to the atomic
 * count its writer has published. Finish stops and joins the thread before it runs CatchUp itself,
 * so the sums and failed_ need no lock: one thread at a time touches them. The `written` counters
 * must stay alive until the thread has been joined.
 */
#include "launcher/logic/download/checksum_follower.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace logic {

namespace {

constexpr size_t kBlock = 65536;
// How long the follower rests when the parts have nothing new.
constexpr auto kIdle = std::chrono::milliseconds(2);

}  // namespace

// summed_ takes its size from the member regions_, as the parameter is already moved from; this
// relies on regions_ being declared first.
ChecksumFollower::ChecksumFollower(std::string path, std::vector<Region> regions, bool withSha256)
    : path_(std::move(path)),
      regions_(std::move(regions)),
      summed_(regions_.size(), 0),
      block_(std::make_unique<unsigned char[]>(kBlock)) {
  if (withSha256) sha_ = std::make_unique<logic::Sha256>();
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  // The file must exist by now: a failed open makes Finish return nothing, even without regions.
  failed_ = fd_ < 0;
  // Nothing to read (the parts sum their own bytes): no thread to wake
  // every few milliseconds for the whole transfer.
  if (regions_.empty()) return;
  thread_ = std::make_unique<rtl::TThread>([this] { Follow(); });
  thread_->Start();
}

ChecksumFollower::~ChecksumFollower() {
  finishing_ = true;
  // Joined before the close, because the thread may still be in pread on this descriptor.
  if (thread_) thread_->WaitFor();
  if (fd_ >= 0) ::close(fd_);
}

void ChecksumFollower::Follow() {
  while (!finishing_ && !failed_) {
    const int64_t before = [this] {
      int64_t total = 0;
      for (int64_t s : summed_) total += s;
      return total;
    }();
    failed_ = !CatchUp();
    int64_t after = 0;
    for (int64_t s : summed_) after += s;
    if (after == before) std::this_thread::sleep_for(kIdle);
  }
}

bool ChecksumFollower::CatchUp() {
  if (fd_ < 0) return false;
  unsigned char* block = block_.get();
  for (size_t i = 0; i < regions_.size(); ++i) {
    const Region& r = regions_[i];
    // Loaded once per pass, so a fast writer cannot hold the loop on one region.
    const int64_t published = std::min(r.written->load(), r.length);
    while (summed_[i] < published) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, published - summed_[i]));
      const ssize_t got = ::pread(fd_, block, want, static_cast<off_t>(r.start + summed_[i]));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ends before bytes already published, which counts as a failed read.
      if (got <= 0) return false;
      sum_.Add(block, static_cast<size_t>(got));
      if (sha_) sha_->Add(block, static_cast<size_t>(got));
      summed_[i] += got;
    }
    // The digest takes the bytes in the file's order.
    if (sha_ && summed_[i] < r.length) break;
  }
  return true;
}

std::optional<int32_t> ChecksumFollower::Finish() {
  finishing_ = true;
  if (thread_) thread_->WaitFor();
  // Picks up what was published after the thread's last pass.
  if (failed_ || !CatchUp()) return std::nullopt;
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (summed_[i] != regions_[i].length) return std::nullopt;
  }
  if (sha_) sha256Hex_ = Sha256Hex(sha_->Finish());
  return sum_.Value();
}

}  // namespace logic
