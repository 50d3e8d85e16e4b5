#include "platform/backends/backend_choice.h"

#include "platform/backends/headless/headless_backend.h"

// The Windows build has no window backend yet: every launcher runs headless
// and says so when a window was wanted.

namespace ui {

bool DisplayAvailable() { return false; }

std::unique_ptr<Backend> ChooseBackend(const BackendRequest& request, std::ostream& out, std::ostream& err,
                                       std::string* note) {
  if (!request.headless && note != nullptr) *note = "this build has no window yet";
  auto headlessBackend = std::make_unique<HeadlessBackend>(request.screen, request.verbose, out, err);
  headlessBackend->SetProgressOnTerminal(request.progressOnTerminal);
  return headlessBackend;
}

}  // namespace ui
