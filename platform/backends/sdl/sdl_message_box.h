#pragma once
// The window backend's own message box: a small window of its own with the
// caption, the text (Chinese included, wrapped to the box), an information
// or error sign and the buttons OK and Cancel. Return answers OK, Escape or
// closing the window Cancel.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/sdl/sdl_drawing.h"
#include "platform/backends/sdl/sdl_fonts.h"
#include "platform/backends/sdl/sdl_handles.h"
#include "platform/ui/backend.h"

namespace ui::sdl {

// Splits `utf8` into lines no wider than `maxWidth` as `measure` counts:
// at line ends, else after the last space that fits, else between any two
// characters (Chinese has no spaces).
std::vector<std::string> WrapText(const std::string& utf8, int maxWidth,
                                  const std::function<int(const std::string&)>& measure);

class MessageBoxWindow {
 public:
  // Centred over `over` (or the screen); nullptr with the reason in `error`.
  static std::unique_ptr<MessageBoxWindow> Create(FontCache& fonts, MessageBoxKind kind, const std::string& caption,
                                                  const std::string& text, SDL_Window* over, std::string* error);

  Uint32 Id() const { return SDL_GetWindowID(window_.get()); }
  SDL_Window* Window() const { return window_.get(); }
  void Draw();
  // The answer when the event gives one.
  std::optional<MessageBoxResult> Handle(const SDL_Event& event);
  // The display's bell, where the window system has one.
  void Beep() const;

 private:
  enum Button { kNone = -1, kOk = 0, kCancel = 1 };
  MessageBoxWindow(MessageBoxKind kind, std::string caption, std::vector<std::string> lines, int width, int height);
  SDL_Rect ButtonRect(int button) const;
  int ButtonAt(int x, int y) const;

  MessageBoxKind kind_;
  std::string caption_;
  std::vector<std::string> lines_;
  int width_, height_;
  WindowPtr window_;
  RendererPtr renderer_;
  std::unique_ptr<Painter> painter_;
  int hover_ = kNone;
  int pressed_ = kNone;
};

}  // namespace ui::sdl
