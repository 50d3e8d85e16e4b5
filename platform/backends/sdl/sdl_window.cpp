/*
 * Creates the SDL window and software renderer for a form and then carries changes both ways. Sync
 * pushes the form's size, place and minimised state to the window, while OnWindowEvent writes
 * moves, minimising and restoring back into the form. Both update the same remembered values, so a
 * move reported by the window system is not sent back to it by the next Sync.
 */
#include "platform/backends/sdl/sdl_window.h"

#include <cmath>

namespace ui::sdl {

namespace {
int Whole(float v) { return static_cast<int>(std::lround(v)); }
}  // namespace

RendererPtr MakeRenderer(SDL_Window* window) {
  return RendererPtr(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
}

std::unique_ptr<FormWindow> FormWindow::Create(TForm& form, std::string* error) {
  const std::string caption = rtl::Utf16ToUtf8(form.Caption);
  // Stays hidden until the end of Create, so it first appears with its minimum size set and its
  // renderer made.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (form.Borderless) flags |= SDL_WINDOW_BORDERLESS;
  WindowPtr window(SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    Whole(form.Width), Whole(form.Height), flags));
  if (!window) {
    if (error != nullptr) *error = SDL_GetError();
    return nullptr;
  }
  RendererPtr renderer = MakeRenderer(window.get());
  if (!renderer) {
    if (error != nullptr) *error = SDL_GetError();
    return nullptr;
  }
  if (form.MinWidth > 0 && form.MinHeight > 0) {
    SDL_SetWindowMinimumSize(window.get(), Whole(form.MinWidth), Whole(form.MinHeight));
  }
  auto made = std::unique_ptr<FormWindow>(new FormWindow(form, std::move(window), std::move(renderer)));
  SDL_ShowWindow(made->Window());
  return made;
}

FormWindow::FormWindow(TForm& form, WindowPtr window, RendererPtr renderer)
    : form_(form), window_(std::move(window)), renderer_(std::move(renderer)) {
  // The form takes over the place the window really got, but not its size: where the size differs
  // from the form's, the next Sync asks for the form's size again.
  SDL_GetWindowSize(window_.get(), &width_, &height_);
  SDL_GetWindowPosition(window_.get(), &left_, &top_);
  form_.Left = static_cast<float>(left_);
  form_.Top = static_cast<float>(top_);
}

void FormWindow::Sync() {
  const int width = Whole(form_.Width), height = Whole(form_.Height);
  if (width != width_ || height != height_) {
    SDL_SetWindowSize(window_.get(), width, height);
    width_ = width;
    height_ = height;
  }
  const int left = Whole(form_.Left), top = Whole(form_.Top);
  if (left != left_ || top != top_) {
    SDL_SetWindowPosition(window_.get(), left, top);
    left_ = left;
    top_ = top;
  }
  const bool minimize = form_.WindowState == TWindowState::wsMinimized;
  // Only a change of state is passed on, so repeated calls do not minimise or restore again.
  if (minimize && !minimized_) SDL_MinimizeWindow(window_.get());
  if (!minimize && minimized_) SDL_RestoreWindow(window_.get());
  minimized_ = minimize;
}

void FormWindow::OnWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
      left_ = event.data1;
      top_ = event.data2;
      form_.Left = static_cast<float>(left_);
      form_.Top = static_cast<float>(top_);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimized_ = true;
      form_.WindowState = TWindowState::wsMinimized;
      break;
    case SDL_WINDOWEVENT_RESTORED:
      minimized_ = false;
      form_.WindowState = TWindowState::wsNormal;
      break;
    default:
      break;
  }
}

}  // namespace ui::sdl
