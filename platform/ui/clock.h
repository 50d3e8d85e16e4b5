#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// Time source of the event loop: the steady clock in production, a manual
// clock in tests so a timer can be stepped tick by tick.
#include <chrono>
#include <cstdint>

namespace ui {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() const = 0;
};

class SteadyClock : public Clock {
 public:
  uint64_t NowMs() const override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

class ManualClock : public Clock {
 public:
  uint64_t NowMs() const override { return now_; }
  void Set(uint64_t nowMs) { now_ = nowMs; }

 private:
  uint64_t now_ = 0;
};

}  // namespace ui
