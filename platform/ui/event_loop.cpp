#include "platform/ui/event_loop.h"

#include <algorithm>
#include <limits>

#include "platform/ui/backend.h"

namespace ui {

EventLoop::EventLoop(std::unique_ptr<Clock> clock)
    : clock_(std::move(clock)), loopThread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() = default;

ManualClock* EventLoop::Manual() { return dynamic_cast<ManualClock*>(clock_.get()); }

void EventLoop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  wake_.notify_all();
  try {
    CurrentBackend().Wake();
  } catch (const std::logic_error&) {
    // No backend yet: the condition variable already woke the loop.
  }
}

bool EventLoop::RunPosted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(posted_);
  }
  for (auto& work : batch) Guard(work);
  if (!batch.empty()) AfterDispatch();
  return !batch.empty();
}

void EventLoop::Fire(TTimer* timer, uint64_t now) {
  // Like Windows timers, ticks missed while a handler blocked are not queued.
  timer->deadline_ += timer->interval_;
  if (timer->deadline_ <= now) timer->deadline_ = now + timer->interval_;
  // The handler may destroy or disable the timer, or fire it again from a
  // nested loop of a modal box; keep no reference to it across the call.
  std::function<void()> handler = timer->OnTimer;
  if (handler) {
    Guard(handler);
    AfterDispatch();
  }
}

void EventLoop::AddDispatchListener(const void* owner, std::function<void()> listener) {
  dispatchListeners_.emplace_back(owner, std::move(listener));
}

void EventLoop::RemoveDispatchListener(const void* owner) {
  std::erase_if(dispatchListeners_, [owner](const auto& entry) { return entry.first == owner; });
}

void EventLoop::AfterDispatch() {
  // A listener may add or remove listeners (a form built or destroyed by a
  // handler): walk a copy of the owners and call only those still listed.
  std::vector<const void*> owners;
  for (const auto& entry : dispatchListeners_) owners.push_back(entry.first);
  for (const void* owner : owners) {
    const auto it = std::find_if(dispatchListeners_.begin(), dispatchListeners_.end(),
                                 [owner](const auto& entry) { return entry.first == owner; });
    if (it == dispatchListeners_.end()) continue;
    const std::function<void()> listener = it->second;
    Guard(listener);
  }
}

int64_t EventLoop::MsUntilNextTimer() const {
  const uint64_t next = NextDeadline();
  if (next == std::numeric_limits<uint64_t>::max()) return -1;
  const uint64_t now = clock_->NowMs();
  return next > now ? static_cast<int64_t>(next - now) : 0;
}

void EventLoop::Guard(const std::function<void()>& work) {
  if (!OnException) {
    work();
    return;
  }
  try {
    work();
  } catch (const std::exception& e) {
    OnException(e);
  }
}

TTimer* EventLoop::EarliestDue(uint64_t now, const std::vector<TTimer*>& skip) const {
  TTimer* due = nullptr;
  for (TTimer* t : timers_) {
    if (t->enabled_ && t->deadline_ <= now &&
        std::find(skip.begin(), skip.end(), t) == skip.end() &&
        (due == nullptr || t->deadline_ < due->deadline_)) {
      due = t;
    }
  }
  return due;
}

uint64_t EventLoop::NextDeadline() const {
  uint64_t next = std::numeric_limits<uint64_t>::max();
  for (const TTimer* t : timers_) {
    if (t->enabled_) next = std::min(next, t->deadline_);
  }
  return next;
}

void EventLoop::TakeInput() {
  // The window backend dispatches what the player did meanwhile; a nested
  // wait (a closing window, a modal box) must not freeze the window.
  try {
    Backend& backend = CurrentBackend();
    if (!backend.IsHeadless()) backend.WaitForEvents(0);
  } catch (const std::logic_error&) {
  }
}

void EventLoop::ProcessMessages() {
  TakeInput();
  RunPosted();
  const uint64_t now = clock_->NowMs();
  // Each timer that is due fires once per pass, earliest deadline first.
  std::vector<TTimer*> fired;
  while (TTimer* due = EarliestDue(now, fired)) {
    fired.push_back(due);
    Fire(due, now);
    RunPosted();
  }
}

void EventLoop::Run() {
  while (!terminated_) {
    ProcessMessages();
    if (terminated_) break;
    const uint64_t now = clock_->NowMs();
    const uint64_t next = NextDeadline();
    const uint64_t waitMs = next == std::numeric_limits<uint64_t>::max() ? 1000 : (next > now ? next - now : 0);
    if (waitMs == 0) continue;
    {
      std::unique_lock lock(mutex_);
      if (!posted_.empty() || terminated_) continue;
    }
    Backend* backend = nullptr;
    try {
      backend = &CurrentBackend();
    } catch (const std::logic_error&) {
    }
    const int timeout = static_cast<int>(std::min<uint64_t>(clock_->RealMs(waitMs), 1000));
    if (backend != nullptr && !backend->IsHeadless()) {
      backend->WaitForEvents(timeout);
    } else {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(timeout),
                     [this] { return !posted_.empty() || terminated_.load(); });
    }
  }
}

void EventLoop::Terminate() {
  terminated_ = true;
  wake_.notify_all();
  try {
    CurrentBackend().Wake();
  } catch (const std::logic_error&) {
  }
}

void EventLoop::Advance(uint64_t ms) {
  ManualClock* manual = Manual();
  if (manual == nullptr) return;
  const uint64_t target = manual->NowMs() + ms;
  RunPosted();
  for (;;) {
    const uint64_t next = NextDeadline();
    if (next > target) break;
    manual->Set(std::max(next, manual->NowMs()));
    if (TTimer* due = EarliestDue(manual->NowMs(), {})) Fire(due, manual->NowMs());
    RunPosted();
  }
  manual->Set(target);
  RunPosted();
}

void EventLoop::AddTimer(TTimer* timer) { timers_.push_back(timer); }

void EventLoop::RemoveTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

TTimer::TTimer(EventLoop& loop, std::string name) : loop_(loop), name_(std::move(name)) {
  loop_.AddTimer(this);
}

TTimer::~TTimer() { loop_.RemoveTimer(this); }

void TTimer::SetEnabled(bool enabled) {
  if (enabled && !enabled_) deadline_ = loop_.GetClock().NowMs() + interval_;
  enabled_ = enabled;
}

void TTimer::SetInterval(unsigned ms) {
  interval_ = ms == 0 ? 1 : ms;
  deadline_ = loop_.GetClock().NowMs() + interval_;
}

}  // namespace ui
