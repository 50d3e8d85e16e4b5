#pragma once
// Pointer input turned into the controls' events by hit testing: enter and
// leave, down, move with the button state, up and click; combo boxes open
// their list on a click and select from it.
#include <functional>

#include "platform/backends/sdl/sdl_drawing.h"
#include "platform/ui/form.h"

namespace ui::sdl {

class PointerRouter {
 public:
  // `run` calls a handler the way the event loop does (errors shown, the
  // loop goes on).
  PointerRouter(TForm& form, std::function<void(const std::function<void()>&)> run)
      : form_(form), run_(std::move(run)) {}

  // Positions are in the form's client coordinates; `buttons` holds
  // TShiftState bits, `button` a TMouseButton.
  void Move(float x, float y, int buttons);
  void Press(int button, float x, float y, int buttons);
  void Release(int button, float x, float y, int buttons);
  // The pointer left the window.
  void Leave();

  const DropDown& Open() const { return open_; }

 private:
  void Hover(TControl* control);
  bool PressOnOpenList(float x, float y);
  template <typename Handler, typename... Args>
  void Call(const Handler& handler, Args... args) {
    if (handler) {
      const Handler copy = handler;
      run_([&] { copy(args...); });
    }
  }

  TForm& form_;
  std::function<void(const std::function<void()>&)> run_;
  TControl* hover_ = nullptr;
  TControl* pressed_ = nullptr;
  DropDown open_;
};

}  // namespace ui::sdl
