/*
 * Keeps the process-wide backend in a function-local static, and CurrentBackend throws
 * std::logic_error while none is installed.
 */
#include "platform/ui/backend.h"

#include <stdexcept>

namespace ui {
namespace {
std::unique_ptr<Backend>& Slot() {
  static std::unique_ptr<Backend> backend;
  return backend;
}
}  // namespace

Backend& CurrentBackend() {
  if (!Slot()) throw std::logic_error("no user-interface backend installed");
  return *Slot();
}

void SetBackend(std::unique_ptr<Backend> backend) { Slot() = std::move(backend); }

}  // namespace ui
