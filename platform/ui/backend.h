#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// The contract between the launcher's control model and whatever presents it:
// the headless backend (tests, CI, servers) or a window backend.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/strings.h"

namespace ui {

class TForm;

enum class MessageBoxKind { Information, Error };
enum class MessageBoxResult { Ok, Cancel };

// Where a walk over the file table stands, for people watching a headless
// launcher; the window shows the same on its own controls.
struct ProgressLine {
  int entry = 0;            // 1-based number of the entry being worked on
  int entries = 0;          // entries of the walk
  UnicodeString fileName;   // the entry's name
  double percent = 0;       // of all bytes of the walk, 0 to 100
  int64_t bytesPerSecond = 0;
  int64_t secondsLeft = -1;  // -1 when unknown
  uint64_t nowMs = 0;        // the loop's clock, to space the lines
};

struct ScreenMetrics {
  int width = 1920;
  int height = 1080;
  int dpi = 96;  // horizontal dots per inch; 96 is 100 %
};

class Backend {
 public:
  virtual ~Backend() = default;

  // A modal box with OK and Cancel, preceded by the kind's beep. Blocks until
  // answered; the window backend keeps timers running meanwhile.
  virtual MessageBoxResult ShowMessageBox(MessageBoxKind kind, const UnicodeString& caption,
                                          const UnicodeString& text) = 0;
  virtual ScreenMetrics Screen() const = 0;

  // A line of progress or state for people watching a headless launcher
  // ("version: Client Packet V1.2.3"); the window backend shows these on screen.
  virtual void Report(std::string_view channel, const UnicodeString& text) = 0;
  // The walk's progress; called often, the backend decides how often to show it.
  virtual void Progress(const ProgressLine& line) { (void)line; }
  // Why a run without a window ends as a failure, for whoever started it; a
  // window says it with its boxes, so the window backend shows nothing more.
  virtual void ReportFailure(const UnicodeString& text) { (void)text; }
  // A diagnostic line added to the hidden console memo.
  virtual void ConsoleLine(const UnicodeString& text) = 0;
  // Hands a web address to the desktop's opener.
  virtual void OpenAddress(const std::string& address) = 0;

  // Window presentation; the headless backend draws nothing.
  virtual void ShowForm(TForm& form) { (void)form; }
  virtual void FormChanged(TForm& form) { (void)form; }
  // Waits for input events up to `timeoutMs` and dispatches them; returns
  // early when `Wake` is called from another thread.
  virtual void WaitForEvents(int timeoutMs) = 0;
  virtual void Wake() = 0;
  virtual bool IsHeadless() const = 0;
};

// The process-wide backend; set once at program start (tests install their own).
Backend& CurrentBackend();
void SetBackend(std::unique_ptr<Backend> backend);

}  // namespace ui
