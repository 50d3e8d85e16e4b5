#include "platform/ui/application.h"

#include "platform/rtl/main_loop.h"

ui::TApplication* Application = nullptr;

namespace ui {

TApplication::TApplication(std::unique_ptr<Clock> clock) : loop_(std::move(clock)) {
  Application = this;
  rtl::SetMainLoop(&loop_);
}

TApplication::~TApplication() {
  // Closures still queued for the loop are destroyed with it; a thread
  // waiting in Synchronize for one of them is released with LoopStopped.
  rtl::SetMainLoop(nullptr);
  if (Application == this) Application = nullptr;
}

}  // namespace ui
