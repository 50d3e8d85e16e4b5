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
    const int64_t before = SummedBytes();
    failed_ = !CatchUp();
    if (SummedBytes() == before) std::this_thread::sleep_for(kIdle);
  }
}

int64_t ChecksumFollower::SummedBytes() {
  std::lock_guard lock(regionsMutex_);
  int64_t total = 0;
  for (int64_t s : summed_) total += s;
  return total;
}

bool ChecksumFollower::CatchUp() {
  if (fd_ < 0) return false;
  unsigned char* block = block_.get();
  // One block at a time under the lock, so that a hand-over waits for one
  // read at most.
  for (size_t i = 0;;) {
    std::lock_guard lock(regionsMutex_);
    if (i >= regions_.size()) return true;
    const Region& r = regions_[i];
    const int64_t published = std::min(r.written->load(), r.length);
    if (summed_[i] >= published) {
      // The digest takes the bytes in the file's order.
      if (sha_ && summed_[i] < r.length) return true;
      ++i;
      continue;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, published - summed_[i]));
    const ssize_t got = ::pread(fd_, block, want, static_cast<off_t>(r.start + summed_[i]));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    sum_.Add(block, static_cast<size_t>(got));
    if (sha_) sha_->Add(block, static_cast<size_t>(got));
    summed_[i] += got;
  }
}

void ChecksumFollower::HandOver(int64_t start, int64_t cut, const std::atomic<int64_t>* written) {
  std::lock_guard lock(regionsMutex_);
  for (size_t i = 0; i < regions_.size(); ++i) {
    Region& r = regions_[i];
    if (r.start != start || cut <= start || cut >= start + r.length) continue;
    const Region tail{cut, start + r.length - cut, written};
    r.length = cut - start;
    regions_.insert(regions_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
    summed_.insert(summed_.begin() + static_cast<std::ptrdiff_t>(i) + 1, 0);
    return;
  }
}

std::optional<int32_t> ChecksumFollower::Finish() {
  finishing_ = true;
  if (thread_) thread_->WaitFor();
  if (failed_ || !CatchUp()) return std::nullopt;
  std::lock_guard lock(regionsMutex_);
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (summed_[i] != regions_[i].length) return std::nullopt;
  }
  if (sha_) sha256Hex_ = Sha256Hex(sha_->Finish());
  return sum_.Value();
}

}  // namespace logic
