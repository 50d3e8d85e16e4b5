#pragma once
// TThread of the design on std::thread. Synchronize hands a closure to the
// main loop and blocks until it has run; CreateAnonymousThread runs a closure
// on a thread of its own that frees itself when the work is done, so its
// handle may be dropped at once, as the design's threads are.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace rtl {

uint32_t GetTickCount();  // milliseconds since an arbitrary start, wrapping

// Thrown by Synchronize in the waiting thread when the loop went away
// without running the closure.
class LoopStopped : public std::runtime_error {
 public:
  LoopStopped() : std::runtime_error("the main loop stopped before the call ran") {}
};

class TThread {
 public:
  // Runs `work` on the main loop's thread and waits for it; on the main
  // thread itself (or with no application) it runs at once. An exception
  // thrown by `work` is rethrown here, in the waiting thread.
  static void Synchronize(const std::function<void()>& work);
  // A started thread running `work`. The handle may be dropped: the thread
  // keeps itself alive until its work has ended.
  static std::shared_ptr<TThread> CreateAnonymousThread(std::function<void()> work);

  // A thread created suspended; Start runs `work` on it.
  explicit TThread(std::function<void()> work);
  // Waits for a started thread that has not finished; a thread never waits
  // for itself.
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();
  void WaitFor();
  // Waits at most `timeoutMs`; true when the work has ended.
  bool WaitFor(int timeoutMs);
  bool Started() const;
  bool Finished() const;
  // What escaped the work, if anything. It is also handed to the main loop,
  // whose exception display shows it.
  std::exception_ptr FatalException() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Threads started through TThread that are still running.
int RunningThreadCount();
// Waits until every TThread has ended or `timeoutMs` passed; on the main
// loop's thread it keeps running posted closures meanwhile, so a thread
// blocked in Synchronize can finish. True when none is left.
bool WaitForAllThreads(int timeoutMs);

}  // namespace rtl
