#include "platform/ui/application.h"

ui::TApplication* Application = nullptr;

namespace ui {

TApplication::TApplication(std::unique_ptr<Clock> clock) : loop_(std::move(clock)) {
  Application = this;
}

TApplication::~TApplication() {
  if (Application == this) Application = nullptr;
}

}  // namespace ui
