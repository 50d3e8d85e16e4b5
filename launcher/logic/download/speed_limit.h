#pragma once
// The download speed limit: one limiter that every part of every download
// draws from, so the limit holds for all of them together. A part asks for
// the bytes it has just received and waits until the limit allows them; the
// connection then takes no more until it reads again, so the sender slows
// down to the limit. Safe on any thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace logic {

// Bytes per second of a limit in kilobits per second (1000 bits).
int64_t LimitBytesPerSecond(int64_t kilobitsPerSecond);

class SpeedLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `bytesPerSecond` (at least 1) on average; time without bytes
  // banks no more than kBurst of them.
  explicit SpeedLimiter(int64_t bytesPerSecond);

  static constexpr std::chrono::milliseconds kBurst{100};

  int64_t BytesPerSecond() const { return bytesPerSecond_; }
  // A receive buffer small enough that one block is about a twentieth of a
  // second of the limit (16 KiB to 512 KiB): bytes arrive evenly, not in
  // bursts of seconds.
  long ReceiveBufferBytes() const;
  // Books `bytes` taken at `now`; how long the taker waits before it may go on.
  Clock::duration Charge(size_t bytes, Clock::time_point now);
  // Books `bytes` and waits; false when `cancel` was raised while waiting
  // (checked every 50 ms).
  bool Take(size_t bytes, const std::atomic<bool>& cancel);

 private:
  const int64_t bytesPerSecond_;
  std::mutex mutex_;
  // When the bytes booked so far are due at the limit's rate.
  Clock::time_point due_{};
  bool started_ = false;
};

}  // namespace logic
