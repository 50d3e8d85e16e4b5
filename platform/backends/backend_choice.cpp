#include "platform/backends/backend_choice.h"

#include <cstdlib>
#include <string>

#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/sdl/sdl_backend.h"

namespace ui {

namespace {
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}
}  // namespace

bool DisplayAvailable() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("SDL_VIDEODRIVER"); }

std::unique_ptr<Backend> ChooseBackend(const BackendRequest& request, std::ostream& out, std::ostream& err,
                                       std::string* note) {
  const char* chosen = std::getenv("VEQ_BACKEND");
  const bool headless = request.headless || (chosen != nullptr && std::string(chosen) == "headless");
  if (!headless) {
    // Without a display name SDL would try the console's own video
    // drivers; a launcher started from a terminal or a service stays headless.
    if (!DisplayAvailable()) {
      if (note != nullptr) *note = "no display";
    } else {
      std::string why;
      if (auto window = SdlBackend::Open(request.verbose, out, err, &why)) return window;
      if (note != nullptr) *note = why;
    }
  }
  auto headlessBackend = std::make_unique<HeadlessBackend>(request.screen, request.verbose, out, err);
  headlessBackend->SetProgressOnTerminal(request.progressOnTerminal);
  return headlessBackend;
}

}  // namespace ui
