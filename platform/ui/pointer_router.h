#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// Pointer input turned into the controls' events by hit testing: enter and
// leave, down, move with the button state, up and click; combo boxes open
// their list on a click and select from it. Every window backend feeds its
// pointer events through this, so the same control gets the same event.
#include <functional>

#include "platform/ui/form.h"
#include "platform/ui/hit_test.h"

namespace ui {

// The combo box whose list is open, and the item under the pointer.
struct DropDown {
  const TComboBox* combo = nullptr;
  int hoverItem = -1;
};

// The open list of `combo`: below it, or above it when the form's bottom
// edge would cut it; one row per item, as high as the combo box.
TRectF DropDownRect(const TComboBox& combo, float formHeight);
// The item of the open list under the point, or -1.
int DropDownItemAt(const TComboBox& combo, float formHeight, float x, float y);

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

}  // namespace ui
