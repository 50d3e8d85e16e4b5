#include "platform/backends/headless/headless_backend.h"

#include <chrono>
#include <ostream>

namespace ui {

HeadlessBackend::HeadlessBackend(ScreenMetrics screen, bool verbose, std::ostream& out,
                                 std::ostream& err)
    : screen_(screen), verbose_(verbose), out_(out), err_(err) {}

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
    err_ << BoxLine(box.caption, box.text) << std::endl;
    boxes_.push_back(std::move(box));
  }
  return MessageBoxResult::Ok;
}

void HeadlessBackend::Report(std::string_view channel, const UnicodeString& text) {
  std::string line(channel);
  line += ": " + rtl::Utf16ToUtf8(text);
  std::lock_guard lock(mutex_);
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
  out_ << rtl::Utf16ToUtf8(text) << std::endl;
}

void HeadlessBackend::OpenAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  out_ << "open: " << address << std::endl;
  opened_.push_back(address);
}

void HeadlessBackend::WaitForEvents(int timeoutMs) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return woken_; });
  woken_ = false;
}

void HeadlessBackend::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

std::vector<HeadlessBackend::Box> HeadlessBackend::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<std::string> HeadlessBackend::Reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::vector<std::string> HeadlessBackend::OpenedAddresses() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace ui
