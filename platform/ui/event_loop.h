#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// One event loop per program: due timers, closures posted from other threads
// and the backend's input events. It sleeps until the next deadline.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/main_loop.h"
#include "platform/ui/clock.h"

namespace ui {

class TTimer;

class EventLoop : public rtl::MainLoop {
 public:
  explicit EventLoop(std::unique_ptr<Clock> clock);
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  Clock& GetClock() { return *clock_; }
  ManualClock* Manual();  // the manual clock, or nullptr in production

  // Any thread: runs `work` on the loop's thread as soon as it is free.
  void Post(std::function<void()> work) override;
  bool OnLoopThread() const override { return std::this_thread::get_id() == loopThread_; }
  void RunPostedWork() override { RunPosted(); }

  // Takes the backend's pending input, then runs what is posted and every
  // timer due now, once, without sleeping.
  void ProcessMessages();
  // Runs until Terminate; sleeps until the next deadline or post.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Manual clock only: moves time forward by `ms`, firing every timer at its
  // own deadline in order and running posted work in between.
  void Advance(uint64_t ms);

  // Runs `work`; an exception that escapes it goes to OnException when one
  // is set (the application's standard display), and the loop goes on.
  void Guard(const std::function<void()>& work);
  std::function<void(const std::exception&)> OnException;

  // `listener` runs after every timer handler, posted closure and batch of
  // input events the loop dispatched (forms use it to tell their backend
  // that they may have changed). `owner` identifies it for removal.
  void AddDispatchListener(const void* owner, std::function<void()> listener);
  void RemoveDispatchListener(const void* owner);
  void AfterDispatch();

  // Milliseconds until the next enabled timer is due (0 when one is due now),
  // or -1 when no timer is enabled.
  int64_t MsUntilNextTimer() const;

  // Timer bookkeeping (used by TTimer).
  void AddTimer(TTimer* timer);
  void RemoveTimer(TTimer* timer);

 private:
  bool RunPosted();
  void TakeInput();
  void Fire(TTimer* timer, uint64_t now);
  TTimer* EarliestDue(uint64_t now, const std::vector<TTimer*>& skip) const;
  uint64_t NextDeadline() const;

  std::unique_ptr<Clock> clock_;
  std::thread::id loopThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  std::vector<TTimer*> timers_;
  std::vector<std::pair<const void*, std::function<void()>>> dispatchListeners_;
  std::atomic<bool> terminated_{false};
};

// Windows-style timer: fires OnTimer every Interval ms while Enabled.
// Enabling it, or changing its interval, starts a fresh interval from now.
class TTimer {
 public:
  explicit TTimer(EventLoop& loop, std::string name = {});
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  const std::string& Name() const { return name_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  std::function<void()> OnTimer;

 private:
  friend class EventLoop;
  EventLoop& loop_;
  std::string name_;
  bool enabled_ = false;
  unsigned interval_ = 1000;
  uint64_t deadline_ = 0;
};

}  // namespace ui
