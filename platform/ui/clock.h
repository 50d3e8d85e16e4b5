#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// Time source of the event loop: the steady clock in production, a manual
// clock in tests so a timer can be stepped tick by tick.
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace ui {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() const = 0;
  // How long the loop sleeps in real time for `ms` of this clock's time.
  virtual uint64_t RealMs(uint64_t ms) const { return ms; }
};

// The steady clock, optionally running `speed` times faster than real time:
// tests that kill and restart launcher processes compress the timers' idle
// waits so that most of a run is real work.
class SteadyClock : public Clock {
 public:
  explicit SteadyClock(uint64_t speed = 1) : speed_(speed == 0 ? 1 : speed) {}
  uint64_t NowMs() const override {
    return speed_ * static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
  }
  uint64_t RealMs(uint64_t ms) const override { return (ms + speed_ - 1) / speed_; }

 private:
  uint64_t speed_;
};

// VEQ_CLOCK_SPEED=N (2 to 100) runs a headless program's timers N times
// faster: tests that start, kill and restart launchers and loaders spend
// their time on the work, not on the idle seconds between steps. A window
// always runs at real time, as does any other value.
inline uint64_t ClockSpeedFromEnvironment(bool headless) {
  const char* value = std::getenv("VEQ_CLOCK_SPEED");
  if (!headless || value == nullptr) return 1;
  char* end = nullptr;
  const long speed = std::strtol(value, &end, 10);
  return (end != value && *end == '\0' && speed >= 2 && speed <= 100) ? static_cast<uint64_t>(speed) : 1;
}

class ManualClock : public Clock {
 public:
  uint64_t NowMs() const override { return now_; }
  void Set(uint64_t nowMs) { now_ = nowMs; }

 private:
  uint64_t now_ = 0;
};

}  // namespace ui
