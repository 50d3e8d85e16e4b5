#pragma once
// The form's own borderless window: created centred with the form's size,
// and kept in step with the form's size, place and window state.
#include <memory>
#include <string>

#include "platform/backends/sdl/sdl_handles.h"
#include "platform/ui/form.h"

namespace ui::sdl {

class FormWindow {
 public:
  // nullptr (and the reason in `error`) when SDL cannot make the window.
  static std::unique_ptr<FormWindow> Create(TForm& form, std::string* error);

  TForm& Form() const { return form_; }
  SDL_Window* Window() const { return window_.get(); }
  SDL_Renderer* Renderer() const { return renderer_.get(); }
  Uint32 Id() const { return SDL_GetWindowID(window_.get()); }

  // Applies what the form asks for: size, place on the screen, minimised.
  void Sync();
  // Takes what the window system did (moved, restored) back into the form.
  void OnWindowEvent(const SDL_WindowEvent& event);

 private:
  FormWindow(TForm& form, WindowPtr window, RendererPtr renderer);

  TForm& form_;
  WindowPtr window_;
  RendererPtr renderer_;
  int width_ = 0, height_ = 0, left_ = 0, top_ = 0;
  bool minimized_ = false;
};

// A software renderer for `window`: the same pixels on every display,
// Xvfb and the offscreen driver included.
RendererPtr MakeRenderer(SDL_Window* window);

}  // namespace ui::sdl
