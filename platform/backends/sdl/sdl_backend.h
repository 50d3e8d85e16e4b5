#pragma once
// The window backend: the form in a borderless SDL window, drawn again only
// when something that is drawn changed, and then only where it changed (the
// software renderer keeps its frame; the rest stays as it was drawn),
// pointer input turned into the controls' events, and message boxes drawn
// by the backend itself. Used on the thread that runs the event loop.
#include <atomic>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/sdl/sdl_drawing.h"
#include "platform/ui/pointer_router.h"
#include "platform/backends/sdl/sdl_fonts.h"
#include "platform/backends/sdl/sdl_message_box.h"
#include "platform/backends/sdl/sdl_window.h"
#include "platform/ui/window_backend.h"

namespace ui {

class SdlBackend : public WindowBackend {
 public:
  // The backend on the display SDL finds; nullptr with the reason in `why`
  // when no display can be opened.
  static std::unique_ptr<SdlBackend> Open(bool verbose, std::ostream& out, std::ostream& err, std::string* why);
  ~SdlBackend() override;

  ScreenMetrics Screen() const override;
  void ShowForm(TForm& form) override;
  void FormChanged(TForm& form) override;
  void WaitForEvents(int timeoutMs) override;
  void Wake() override;

  // Handles every event already queued, then draws what changed.
  void Pump();
  SDL_Window* MainWindow() const { return window_ ? window_->Window() : nullptr; }
  // The window of the message box on top, or 0 when none is open.
  Uint32 OpenBoxWindowId() const { return boxes_.empty() ? 0 : boxes_.back()->Id(); }
  uint64_t FramesDrawn() const { return framesDrawn_; }
  // Window pixels drawn again and presented, over all frames.
  uint64_t PixelsDrawn() const { return pixelsDrawn_; }
  // Draws and presents the whole window at once, whatever changed.
  void RedrawAll() { DrawIfChanged(true); }
  const std::string& FontFile() const { return fonts_.File(); }
  // Runs inside a message box's own loop once the box is on screen, with its
  // caption and text (UTF-8).
  std::function<void(const std::string& caption, const std::string& text)> OnMessageBoxShown;

 private:
  MessageBoxResult ShowBoxOnLoopThread(MessageBoxKind kind, const UnicodeString& caption,
                                       const UnicodeString& text) override;
  SdlBackend(bool verbose, std::ostream& out, std::ostream& err, Uint32 wakeEvent, std::string fontFile);
  // Hands an event to the window, or while a box is open to the box on top
  // (queued for its loop) and, for the window, only what keeps it drawn.
  void Route(const SDL_Event& event);
  void Dispatch(const SDL_Event& event);
  void DispatchWhileBoxOpen(const SDL_Event& event);
  void DrawIfChanged(bool force);

  Uint32 wakeEvent_;
  std::atomic<bool> wakePending_{false};
  sdl::FontCache fonts_;
  std::unique_ptr<sdl::FormWindow> window_;
  std::unique_ptr<sdl::Painter> painter_;
  std::unique_ptr<PointerRouter> router_;
  std::vector<sdl::MessageBoxWindow*> boxes_;
  std::deque<SDL_Event> boxEvents_;
  uint64_t drawnSignature_ = 0;
  // The frame on screen, part by part: a software renderer keeps its
  // pixels between presents, so only what changed is drawn and presented.
  DrawnFrame drawn_;
  bool keepsFrame_ = false;
  uint64_t framesDrawn_ = 0;
  uint64_t pixelsDrawn_ = 0;
};

}  // namespace ui
