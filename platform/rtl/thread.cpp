#include "platform/rtl/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/rtl/main_loop.h"

namespace rtl {

namespace {

// What the thread services share. Detached threads may still touch it while
// the program exits, so it is never destroyed.
struct Shared {
  // The registered main loop. Posting happens under the same lock that
  // removes it, so a closure is either queued on a living loop or not at all.
  std::mutex loopMutex;
  MainLoop* loop = nullptr;
  bool loopEverSet = false;
  // Threads that are running now.
  std::mutex runningMutex;
  std::condition_variable runningChanged;
  int running = 0;
};

Shared& Threads() {
  static Shared* const shared = new Shared();
  return *shared;
}

void ChangeRunning(int delta) {
  Shared& t = Threads();
  std::lock_guard lock(t.runningMutex);
  t.running += delta;
  t.runningChanged.notify_all();
}

// One Synchronize call. The waiting thread keeps the outcome slot; when the
// posted closure is destroyed without having run (the loop went away), the
// call's destructor releases the waiter with LoopStopped. The outcome moves
// to the waiter under the slot's lock, so the exception object is released
// by one thread only.
struct CallOutcome {
  std::mutex mutex;
  std::condition_variable settled;
  bool done = false;
  std::exception_ptr error;

  void Settle(std::exception_ptr e) {
    {
      std::lock_guard lock(mutex);
      error = std::move(e);
      done = true;
    }
    settled.notify_all();
  }
  void Wait() {
    std::exception_ptr e;
    {
      std::unique_lock lock(mutex);
      settled.wait(lock, [this] { return done; });
      e = std::move(error);
    }
    if (e) std::rethrow_exception(std::move(e));
  }
};

struct PendingCall {
  PendingCall(const std::function<void()>& w, std::shared_ptr<CallOutcome> o) : work(w), outcome(std::move(o)) {}
  ~PendingCall() {
    if (!ran) outcome->Settle(std::make_exception_ptr(LoopStopped()));
  }
  void Run() {
    ran = true;
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    outcome->Settle(std::move(error));
  }
  const std::function<void()>& work;
  std::shared_ptr<CallOutcome> outcome;
  bool ran = false;
};

// Shows what escaped a thread's work through the loop's exception display.
void HandToMainLoop(std::exception_ptr error) {
  Shared& t = Threads();
  std::lock_guard lock(t.loopMutex);
  if (t.loop == nullptr) return;
  t.loop->Post([error] { std::rethrow_exception(error); });
}

}  // namespace

void SetMainLoop(MainLoop* loop) {
  Shared& t = Threads();
  std::lock_guard lock(t.loopMutex);
  t.loop = loop;
  if (loop != nullptr) t.loopEverSet = true;
}

uint32_t GetTickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TThread::Synchronize(const std::function<void()>& work) {
  auto outcome = std::make_shared<CallOutcome>();
  {
    Shared& t = Threads();
    std::unique_lock lock(t.loopMutex);
    if (t.loop == nullptr) {
      // A program without a loop (a tool, a test) runs the call in place;
      // once a loop has existed and is gone, nobody may touch its objects.
      lock.unlock();
      if (t.loopEverSet) throw LoopStopped();
      work();
      return;
    }
    if (t.loop->OnLoopThread()) {
      lock.unlock();
      work();
      return;
    }
    auto call = std::make_shared<PendingCall>(work, outcome);
    t.loop->Post([call] { call->Run(); });
  }
  outcome->Wait();
}

struct TThread::State {
  std::function<void()> work;
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool finished = false;
  bool freeOnTerminate = false;
  std::thread::id id;
  std::exception_ptr error;
};

std::shared_ptr<TThread> TThread::CreateAnonymousThread(std::function<void()> work) {
  auto thread = std::make_shared<TThread>(std::move(work));
  thread->state_->freeOnTerminate = true;
  thread->Start();
  return thread;
}

TThread::TThread(std::function<void()> work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
}

TThread::~TThread() {
  // A thread that frees itself is not waited for: its work only holds the
  // shared state, which outlives this handle.
  if (state_->freeOnTerminate) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->started || state_->id == std::this_thread::get_id()) return;
  }
  WaitFor();
}

void TThread::Start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
  }
  ChangeRunning(+1);
  std::thread worker([state = state_] {
    {
      std::lock_guard lock(state->mutex);
      state->id = std::this_thread::get_id();
    }
    std::exception_ptr error;
    try {
      state->work();
    } catch (...) {
      error = std::current_exception();
    }
    // The work's captures go now, on this thread, not with the last handle.
    state->work = nullptr;
    if (error) HandToMainLoop(error);
    {
      std::lock_guard lock(state->mutex);
      state->error = error;
      state->finished = true;
    }
    state->changed.notify_all();
    ChangeRunning(-1);
  });
  worker.detach();
}

void TThread::WaitFor() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return !state_->started || state_->finished; });
}

bool TThread::WaitFor(int timeoutMs) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !state_->started || state_->finished; });
}

bool TThread::Started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

bool TThread::Finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard lock(state_->mutex);
  return state_->error;
}

int RunningThreadCount() {
  Shared& t = Threads();
  std::lock_guard lock(t.runningMutex);
  return t.running;
}

bool WaitForAllThreads(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Shared& t = Threads();
  for (;;) {
    {
      std::unique_lock lock(t.loopMutex);
      if (t.loop != nullptr && t.loop->OnLoopThread()) {
        MainLoop* loop = t.loop;
        lock.unlock();
        loop->RunPostedWork();
      }
    }
    std::unique_lock lock(t.runningMutex);
    if (t.running == 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    t.runningChanged.wait_for(lock, std::chrono::milliseconds(5));
  }
}

}  // namespace rtl
