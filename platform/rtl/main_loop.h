#pragma once
// The program's main loop as the thread services see it: somewhere to post a
// closure, and a way to tell whether the caller is on its thread. The
// application registers its loop here for as long as it lives.
#include <functional>

namespace rtl {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Any thread: runs `work` on the loop's thread as soon as it is free.
  // Closures still queued when the loop goes away are destroyed unrun.
  virtual void Post(std::function<void()> work) = 0;
  virtual bool OnLoopThread() const = 0;
  // Loop thread only: runs what has been posted so far, nothing else.
  virtual void RunPostedWork() = 0;
};

// Registers (or, with nullptr, removes) the program's main loop.
void SetMainLoop(MainLoop* loop);

}  // namespace rtl
