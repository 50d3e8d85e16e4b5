#pragma once
// TThread of the design on std::thread: Synchronize hands a closure to the
// main loop and blocks until it has run; CreateAnonymousThread runs a
// closure on a thread of its own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace rtl {

uint32_t GetTickCount();  // milliseconds since an arbitrary start, wrapping

class TThread {
 public:
  // Runs `work` on the main loop's thread and waits for it; on the main
  // thread itself it runs at once.
  static void Synchronize(const std::function<void()>& work);
  // A started thread running `work`; the object joins it when destroyed.
  static std::unique_ptr<TThread> CreateAnonymousThread(std::function<void()> work);

  explicit TThread(std::function<void()> work);
  ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  void Start();
  void WaitFor();
  bool Finished() const { return finished_; }

 private:
  std::function<void()> work_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

}  // namespace rtl
