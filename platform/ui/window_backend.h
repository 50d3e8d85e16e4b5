#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// What every window backend does alike, whatever draws its window: the
// progress and console lines go to the launcher's output (the console ones
// only when verbose), and web addresses to the desktop's opener.
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/ui/backend.h"

namespace ui {

class WindowBackend : public Backend {
 public:
  void Report(std::string_view channel, const UnicodeString& text) override;
  void ConsoleLine(const UnicodeString& text) override;
  void OpenAddress(const std::string& address) override;
  bool IsHeadless() const override { return false; }

 protected:
  WindowBackend(bool verbose, std::ostream& out, std::ostream& err) : verbose_(verbose), out_(out), err_(err) {}

  bool verbose_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace ui
