#include "platform/rtl/thread.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/rtl/main_loop.h"

namespace rtl {

namespace {

// The registered main loop. Posting happens under the same lock that
// removes it, so a closure is either queued on a living loop or not at all.
std::mutex gLoopMutex;
MainLoop* gLoop = nullptr;
bool gLoopEverSet = false;

// Threads that are running now.
std::mutex gRunningMutex;
std::condition_variable gRunningChanged;
int gRunning = 0;

void ChangeRunning(int delta) {
  {
    std::lock_guard lock(gRunningMutex);
    gRunning += delta;
  }
  gRunningChanged.notify_all();
}

// One Synchronize call. The waiting thread keeps only the future; when the
// posted closure is destroyed without having run (the loop went away), the
// destructor releases the waiter with LoopStopped.
struct PendingCall {
  explicit PendingCall(const std::function<void()>& w) : work(w) {}
  ~PendingCall() {
    if (!settled) promise.set_exception(std::make_exception_ptr(LoopStopped()));
  }
  void Run() {
    try {
      work();
      promise.set_value();
    } catch (...) {
      promise.set_exception(std::current_exception());
    }
    settled = true;
  }
  const std::function<void()>& work;
  std::promise<void> promise;
  bool settled = false;
};

// Shows what escaped a thread's work through the loop's exception display.
void HandToMainLoop(std::exception_ptr error) {
  std::lock_guard lock(gLoopMutex);
  if (gLoop == nullptr) return;
  gLoop->Post([error] { std::rethrow_exception(error); });
}

}  // namespace

void SetMainLoop(MainLoop* loop) {
  std::lock_guard lock(gLoopMutex);
  gLoop = loop;
  if (loop != nullptr) gLoopEverSet = true;
}

uint32_t GetTickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TThread::Synchronize(const std::function<void()>& work) {
  std::future<void> finished;
  {
    std::unique_lock lock(gLoopMutex);
    if (gLoop == nullptr) {
      // A program without a loop (a tool, a test) runs the call in place;
      // once a loop has existed and is gone, nobody may touch its objects.
      lock.unlock();
      if (gLoopEverSet) throw LoopStopped();
      work();
      return;
    }
    if (gLoop->OnLoopThread()) {
      lock.unlock();
      work();
      return;
    }
    auto call = std::make_shared<PendingCall>(work);
    finished = call->promise.get_future();
    gLoop->Post([call] { call->Run(); });
  }
  finished.get();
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
  std::lock_guard lock(gRunningMutex);
  return gRunning;
}

bool WaitForAllThreads(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::unique_lock lock(gLoopMutex);
      if (gLoop != nullptr && gLoop->OnLoopThread()) {
        MainLoop* loop = gLoop;
        lock.unlock();
        loop->RunPostedWork();
      }
    }
    std::unique_lock lock(gRunningMutex);
    if (gRunning == 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    gRunningChanged.wait_for(lock, std::chrono::milliseconds(5));
  }
}

}  // namespace rtl
