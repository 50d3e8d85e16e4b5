/*
 * Converts an address to UTF-8 and hands it to the desktop backend if the web-address check
 * passes; otherwise logs a cleaned, shortened copy and returns false.
 */
#include "launcher/window/remote/open_address.h"

#include <string>

#include "launcher/window/core/text_services.h"
#include "platform/os/process_start.h"
#include "platform/ui/backend.h"

namespace {

// Enough of the address to recognise it, on one log line.
std::string LoggableAddress(const std::string& address) {
  constexpr size_t kShown = 200;
  std::string shown;
  for (char c : address.substr(0, kShown)) {
    // Without the cast, a UTF-8 byte such as 0xC3 could be negative as a plain char, pass the
    // below-0x20 test and be logged as '?'.
    const auto u = static_cast<unsigned char>(c);
    shown.push_back(u < 0x20 || u == 0x7f ? '?' : c);
  }
  if (address.size() > kShown) shown += "...";
  return shown;
}

}  // namespace

bool OpenServiceAddress(const UnicodeString& address) {
  const std::string text = rtl::Utf16ToUtf8(address);
  if (!os::IsWebAddress(text)) {
    WriteErrorLog("refused to open an address that is not http:// or https://: " +
                  logic::Narrow(rtl::Utf8ToUtf16(LoggableAddress(text))));
    return false;
  }
  ui::CurrentBackend().OpenAddress(text);
  return true;
}
