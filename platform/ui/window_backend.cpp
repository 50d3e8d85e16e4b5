#include "platform/ui/window_backend.h"

#include <ostream>

#include "platform/os/process_start.h"

namespace ui {

void WindowBackend::Report(std::string_view channel, const UnicodeString& text) {
  out_ << channel << ": " << rtl::Utf16ToUtf8(text) << std::endl;
}

void WindowBackend::ConsoleLine(const UnicodeString& text) {
  if (verbose_) out_ << rtl::Utf16ToUtf8(text) << std::endl;
}

void WindowBackend::OpenAddress(const std::string& address) { os::OpenWebAddress(address); }

}  // namespace ui
