#include "platform/backends/backend_choice.h"

#include <cstdlib>
#include <string>

#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/win/win32_backend.h"

namespace ui {

// A Windows session always has a desktop; whether a window can be made on
// it is found out by making one.
bool DisplayAvailable() { return true; }

std::unique_ptr<Backend> ChooseBackend(const BackendRequest& request, std::ostream& out, std::ostream& err,
                                       std::string* note) {
  const char* chosen = std::getenv("VEQ_BACKEND");
  const bool headless = request.headless || (chosen != nullptr && std::string(chosen) == "headless");
  if (!headless) {
    std::string why;
    if (auto window = Win32Backend::Open(request.verbose, out, err, &why)) return window;
    if (note != nullptr) *note = why;
  }
  auto headlessBackend = std::make_unique<HeadlessBackend>(request.screen, request.verbose, out, err);
  headlessBackend->SetProgressOnTerminal(request.progressOnTerminal);
  return headlessBackend;
}

}  // namespace ui
