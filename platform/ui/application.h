#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// The application object: the event loop and the main form.
#include <memory>

#include "platform/ui/event_loop.h"

namespace ui {

class TApplication {
 public:
  explicit TApplication(std::unique_ptr<Clock> clock);
  ~TApplication();
  EventLoop& Loop() { return loop_; }
  void ProcessMessages() { loop_.ProcessMessages(); }
  void Run() { loop_.Run(); }
  void Terminate() { loop_.Terminate(); }
  bool Terminated() const { return loop_.Terminated(); }

 private:
  EventLoop loop_;
};

}  // namespace ui

// The one application object of the program; set while it lives.
extern ui::TApplication* Application;
