#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// What every window backend does alike, whatever draws its window: message
// boxes are shown on the loop's thread, which owns the windows; the
// progress and console lines go to the launcher's output (the console ones
// only when verbose), and web addresses to the desktop's opener.
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/ui/backend.h"

namespace ui {

class WindowBackend : public Backend {
 public:
  // A box asked for on another thread is shown on the loop's, and the asking
  // thread waits for the answer; a loop that stops meanwhile leaves the text
  // on the error output and the answer Cancel.
  MessageBoxResult ShowMessageBox(MessageBoxKind kind, const UnicodeString& caption,
                                  const UnicodeString& text) final;
  void Report(std::string_view channel, const UnicodeString& text) override;
  void ConsoleLine(const UnicodeString& text) override;
  void OpenAddress(const std::string& address) override;
  bool IsHeadless() const override { return false; }

 protected:
  WindowBackend(bool verbose, std::ostream& out, std::ostream& err) : verbose_(verbose), out_(out), err_(err) {}

  // The box itself, on the loop's thread.
  virtual MessageBoxResult ShowBoxOnLoopThread(MessageBoxKind kind, const UnicodeString& caption,
                                               const UnicodeString& text) = 0;
  // Where no box could be shown, its text still reaches whoever watches;
  // `why` (may be empty) says what stopped the box.
  void ReportUnshownBox(const UnicodeString& caption, const UnicodeString& text, const std::string& why);

  bool verbose_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace ui
