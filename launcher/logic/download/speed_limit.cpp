/*
 * Paces received bytes with one shared due time that each block pushes forward by its cost. Charge
 * books under the lock and returns the wait; Take sleeps outside the lock, so a waiting part does
 * not stop others from booking.
 */
#include "launcher/logic/download/speed_limit.h"

#include <algorithm>
#include <thread>

namespace logic {

int64_t LimitBytesPerSecond(int64_t kilobitsPerSecond) { return kilobitsPerSecond * 1000 / 8; }

// The lower bound of 1 keeps the division in Charge from dividing by zero.
SpeedLimiter::SpeedLimiter(int64_t bytesPerSecond) : bytesPerSecond_(std::max<int64_t>(bytesPerSecond, 1)) {}

long SpeedLimiter::ReceiveBufferBytes() const {
  return static_cast<long>(std::clamp<int64_t>(bytesPerSecond_ / 20, 16 * 1024, 512 * 1024));
}

SpeedLimiter::Clock::duration SpeedLimiter::Charge(size_t bytes, Clock::time_point now) {
  const auto cost = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(bytesPerSecond_)));
  std::lock_guard<std::mutex> lock(mutex_);
  // Idle time counts only up to the burst: a limiter unused for an hour
  // does not then let an hour's bytes through at once.
  const Clock::time_point earliest = now - std::chrono::duration_cast<Clock::duration>(kBurst);
  // At 1,000,000 bytes per second, 150,000 bytes after a pause cost 150 ms; 100 ms of that are
  // covered by the burst, so the wait is 50 ms.
  if (!started_ || due_ < earliest) due_ = earliest;
  started_ = true;
  due_ += cost;
  return due_ > now ? due_ - now : Clock::duration::zero();
}

bool SpeedLimiter::Take(size_t bytes, const std::atomic<bool>& cancel) {
  const Clock::time_point until = Clock::now() + Charge(bytes, Clock::now());
  for (;;) {
    if (cancel) return false;
    const Clock::time_point now = Clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(50)));
  }
}

}  // namespace logic
