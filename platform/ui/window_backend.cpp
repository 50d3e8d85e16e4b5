/*
 * Gives window backends their shared message box routing and text output. A box request from
 * another thread is passed to the loop's thread through Synchronize, and its text falls back to
 * the error stream if the loop has stopped.
 */
#include "platform/ui/window_backend.h"

#include <ostream>

#include "platform/os/process_start.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"

namespace ui {

MessageBoxResult WindowBackend::ShowMessageBox(MessageBoxKind kind, const UnicodeString& caption,
                                               const UnicodeString& text) {
  // Without an Application there is no loop to hand the box to, so it is shown directly.
  if (Application == nullptr || Application->Loop().OnLoopThread()) return ShowBoxOnLoopThread(kind, caption, text);
  // Stays Cancel unless the lambda runs, which is the answer when LoopStopped is thrown.
  MessageBoxResult result = MessageBoxResult::Cancel;
  try {
    rtl::TThread::Synchronize([&] { result = ShowBoxOnLoopThread(kind, caption, text); });
  } catch (const rtl::LoopStopped&) {
    ReportUnshownBox(caption, text, "");
  }
  return result;
}

void WindowBackend::ReportUnshownBox(const UnicodeString& caption, const UnicodeString& text, const std::string& why) {
  err_ << "[" << rtl::Utf16ToUtf8(caption) << "] " << rtl::Utf16ToUtf8(text);
  if (!why.empty()) err_ << " (no message box: " << why << ")";
  err_ << std::endl;
}

void WindowBackend::Report(std::string_view channel, const UnicodeString& text) {
  out_ << channel << ": " << rtl::Utf16ToUtf8(text) << std::endl;
}

void WindowBackend::ConsoleLine(const UnicodeString& text) {
  if (verbose_) out_ << rtl::Utf16ToUtf8(text) << std::endl;
}

void WindowBackend::OpenAddress(const std::string& address) { os::OpenWebAddress(address); }

}  // namespace ui
