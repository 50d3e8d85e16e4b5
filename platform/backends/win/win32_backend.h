#pragma once
// The window backend on Win32: the form in a window of its own (borderless
// when the form is), drawn with GDI into a bitmap that keeps its pixels, so
// only what changed is drawn again and copied to the screen; pointer input
// turned into the controls' events by the shared router; the system's own
// message boxes. Used on the thread that runs the event loop.
#include <windows.h>

#include <atomic>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/backends/win/gdi_painter.h"
#include "platform/ui/window_backend.h"
#include "platform/ui/pointer_router.h"

namespace ui {

class Win32Backend : public WindowBackend {
 public:
  // nullptr with the reason in `why` when the system gives no window.
  static std::unique_ptr<Win32Backend> Open(bool verbose, std::ostream& out, std::ostream& err, std::string* why);
  ~Win32Backend() override;

  ScreenMetrics Screen() const override;
  void ShowForm(TForm& form) override;
  void FormChanged(TForm& form) override;
  void WaitForEvents(int timeoutMs) override;
  void Wake() override;

  HWND MainWindow() const { return window_; }
  uint64_t FramesDrawn() const { return framesDrawn_; }
  // Window pixels drawn again and copied to the screen, over all frames.
  uint64_t PixelsDrawn() const { return pixelsDrawn_; }

 private:
  MessageBoxResult ShowBoxOnLoopThread(MessageBoxKind kind, const UnicodeString& caption,
                                       const UnicodeString& text) override;
  Win32Backend(bool verbose, std::ostream& out, std::ostream& err, HWND messageWindow);
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnFormMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnMessageWindow(UINT message);
  // Runs what the event loop has due while a message box waits for its answer.
  void BoxTick();
  void ScheduleBoxTick();
  void Run(const std::function<void()>& handler);
  // Applies what the form asks for: size, place on the screen, minimised.
  void Sync();
  void DrawIfChanged(bool force);
  void Present(const PixelRect& area);
  void CloseWindow();

  HWND messageWindow_;
  std::atomic<bool> wakePending_{false};
  win::Fonts fonts_;
  TForm* form_ = nullptr;
  HWND window_ = nullptr;
  std::unique_ptr<win::Surface> frame_;
  std::unique_ptr<win::Painter> painter_;
  std::unique_ptr<PointerRouter> router_;
  int width_ = 0, height_ = 0, left_ = 0, top_ = 0;
  bool minimized_ = false;
  bool trackingLeave_ = false;
  int boxesOpen_ = 0;
  bool inBoxTick_ = false;
  uint64_t drawnSignature_ = 0;
  DrawnFrame drawn_;
  uint64_t framesDrawn_ = 0;
  uint64_t pixelsDrawn_ = 0;
};

}  // namespace ui
