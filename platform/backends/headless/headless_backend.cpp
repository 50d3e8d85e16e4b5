/*
 * Stands in for a window by turning boxes, reports, opened addresses and progress into text lines
 * on two streams. One mutex guards those streams' use here, the recorded lists, the progress state
 * and the wake flag, so calls may come from several threads. Progress on a terminal leaves its
 * line unfinished, and EndProgressLine closes it before other standard output. WaitForEvents and
 * Wake form a pair through the flag, and the list getters hand back what was recorded.
 */
#include "platform/backends/headless/headless_backend.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace ui {

HeadlessBackend::HeadlessBackend(ScreenMetrics screen, bool verbose, std::ostream& out,
                                 std::ostream& err)
    : screen_(screen), verbose_(verbose), out_(out), err_(err) {}

// Folds line breaks into a literal \n so a box stays on one output line; "a\r\nb" gives a\nb with
// one mark, because the pair counts as one break.
std::string HeadlessBackend::BoxLine(const std::string& caption, const std::string& text) {
  std::string line = "[" + caption + "] ";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += "\\n";
    } else {
      line.push_back(text[i]);
    }
  }
  return line;
}

MessageBoxResult HeadlessBackend::ShowMessageBox(MessageBoxKind kind, const UnicodeString& caption,
                                                 const UnicodeString& text) {
  Box box{kind, rtl::Utf16ToUtf8(caption), rtl::Utf16ToUtf8(text)};
  {
    std::lock_guard lock(mutex_);
    EndProgressLine();
    err_ << BoxLine(box.caption, box.text) << std::endl;
    // The move empties box, so it has to follow the line that prints it.
    boxes_.push_back(std::move(box));
  }
  // Nobody can press a button here, so the call answers Ok at once instead of blocking.
  return MessageBoxResult::Ok;
}

void HeadlessBackend::Report(std::string_view channel, const UnicodeString& text) {
  std::string line(channel);
  line += ": " + rtl::Utf16ToUtf8(text);
  std::lock_guard lock(mutex_);
  EndProgressLine();
  out_ << line << std::endl;
  reports_.push_back(std::move(line));
}

void HeadlessBackend::ReportFailure(const UnicodeString& text) {
  std::lock_guard lock(mutex_);
  err_ << rtl::Utf16ToUtf8(text) << std::endl;
}

void HeadlessBackend::ConsoleLine(const UnicodeString& text) {
  if (!verbose_) return;
  std::lock_guard lock(mutex_);
  EndProgressLine();
  out_ << rtl::Utf16ToUtf8(text) << std::endl;
}

void HeadlessBackend::OpenAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  EndProgressLine();
  out_ << "open: " << address << std::endl;
  opened_.push_back(address);
}

namespace {

constexpr uint64_t kTerminalRefreshMs = 200;
constexpr uint64_t kPlainLineMs = 5000;

// A negative value means unknown. 3725 seconds gives 1:02:05, and 59 gives 0:59.
std::string TimeLeftText(int64_t seconds) {
  if (seconds < 0) return "--:--";
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

// The file name is joined outside the fixed buffer, so a long name cannot cut off the figures.
// 1572864 bytes per second reads 1.50 MB/s.
std::string HeadlessBackend::ProgressText(const ProgressLine& line) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "  %.1f %%  %.2f MB/s  %s left", line.percent,
                static_cast<double>(line.bytesPerSecond) / 1024.0 / 1024.0, TimeLeftText(line.secondsLeft).c_str());
  return "progress: [" + std::to_string(line.entry) + "/" + std::to_string(line.entries) + "] " +
         rtl::Utf16ToUtf8(line.fileName) + numbers;
}

void HeadlessBackend::Progress(const ProgressLine& line) {
  std::lock_guard lock(mutex_);
  const bool sameEntry = progressShown_ && line.entry == lastProgressEntry_;
  const uint64_t sinceLast = line.nowMs - lastProgressMs_;
  // A new entry is shown at once; repeats of the same entry are dropped until the interval has
  // passed. On a terminal, after a line at 1000 ms, 1199 is skipped and 1200 is shown. Skipped
  // updates are not recorded either.
  if (sameEntry && sinceLast < (terminal_ ? kTerminalRefreshMs : kPlainLineMs)) return;
  const std::string text = ProgressText(line);
  if (terminal_) {
    // Back to the line's start and clear what a longer text left there.
    out_ << '\r' << text << "\033[K" << std::flush;
    progressLineOpen_ = true;
  } else {
    out_ << text << std::endl;
  }
  progressShown_ = true;
  lastProgressEntry_ = line.entry;
  lastProgressMs_ = line.nowMs;
  progress_.push_back(text);
}

// Takes no lock itself: the caller must already hold mutex_.
void HeadlessBackend::EndProgressLine() {
  if (!progressLineOpen_) return;
  out_ << '\n';
  progressLineOpen_ = false;
}

void HeadlessBackend::WaitForEvents(int timeoutMs) {
  std::unique_lock lock(mutex_);
  // The flag keeps a Wake that came before the wait, which then returns immediately; several wakes
  // before one wait merge into one.
  wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
  woken_ = false;
}

void HeadlessBackend::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  // Notifying after the lock is released lets the waiter take the mutex straight away.
  wake_.notify_all();
}

// Returns a copy made under the lock, so the caller can read it while other threads add boxes.
std::vector<HeadlessBackend::Box> HeadlessBackend::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<std::string> HeadlessBackend::Reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<std::string> HeadlessBackend::ProgressLines() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::vector<std::string> HeadlessBackend::OpenedAddresses() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace ui
