#pragma once
// The backend for no display: tests, CI and servers. Message boxes become one
// line "[caption] text" on standard error, answered OK; reports, opened
// addresses and (when verbose) console lines go to standard output. Every
// box, report and address is also kept, so tests can look at them.
#include <condition_variable>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

namespace ui {

class HeadlessBackend : public Backend {
 public:
  struct Box {
    MessageBoxKind kind;
    std::string caption;  // UTF-8
    std::string text;     // UTF-8
  };

  HeadlessBackend(ScreenMetrics screen, bool verbose, std::ostream& out, std::ostream& err);

  MessageBoxResult ShowMessageBox(MessageBoxKind kind, const UnicodeString& caption,
                                  const UnicodeString& text) override;
  ScreenMetrics Screen() const override { return screen_; }
  void Report(std::string_view channel, const UnicodeString& text) override;
  void ReportFailure(const UnicodeString& text) override;
  void ConsoleLine(const UnicodeString& text) override;
  // On a terminal one line rewritten in place (at most five times a second);
  // otherwise a plain line when the entry changes or every few seconds.
  void Progress(const ProgressLine& line) override;
  void SetProgressOnTerminal(bool terminal) { terminal_ = terminal; }
  // "progress: [n/N] name  p %  s MB/s  m:ss left"
  static std::string ProgressText(const ProgressLine& line);
  void OpenAddress(const std::string& address) override;
  void WaitForEvents(int timeoutMs) override;
  void Wake() override;
  bool IsHeadless() const override { return true; }

  // The one line a box becomes: "[caption] text" with line ends as "\n".
  static std::string BoxLine(const std::string& caption, const std::string& text);

  std::vector<Box> Boxes() const;
  std::vector<std::string> Reports() const;  // "channel: text"
  std::vector<std::string> OpenedAddresses() const;
  std::vector<std::string> ProgressLines() const;  // as printed, without line control
  void SetScreen(ScreenMetrics screen) { screen_ = screen; }

 private:
  ScreenMetrics screen_;
  bool verbose_;
  std::ostream& out_;
  std::ostream& err_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::vector<Box> boxes_;
  std::vector<std::string> reports_;
  std::vector<std::string> opened_;
  std::vector<std::string> progress_;
  bool terminal_ = false;
  bool progressLineOpen_ = false;  // a terminal line waits to be rewritten
  bool progressShown_ = false;
  int lastProgressEntry_ = 0;
  uint64_t lastProgressMs_ = 0;

  void EndProgressLine();  // mutex_ held
};

}  // namespace ui
