/*
 * Turns pointer positions into control events by hit testing against the form. An open combo list
 * comes first: while one is open, moves only update its highlighted row and a press only picks or
 * closes. Otherwise `hover_` tracks what is under the pointer and `pressed_` what took the last
 * press, which ties Press, Move and Release into drags and clicks.
 */
#include "platform/ui/pointer_router.h"

namespace ui {

TRectF DropDownRect(const TComboBox& combo, float formHeight) {
  const TRectF box = FormRect(combo);
  const float height = box.height * static_cast<float>(combo.Items().size());
  const float below = box.y + box.height;
  // With a box at y 500, height 20, 5 items and a form 600 high, the list would end at 620, so it
  // starts at 400. If it fits on neither side it stays below.
  const float y = below + height > formHeight && box.y - height >= 0 ? box.y - height : below;
  return TRectF{box.x, y, box.width, height};
}

int DropDownItemAt(const TComboBox& combo, float formHeight, float x, float y) {
  const TRectF list = DropDownRect(combo, formHeight);
  // The height test also guards the division that follows.
  if (!list.Contains(x, y) || combo.Height <= 0) return -1;
  const int item = static_cast<int>((y - list.y) / combo.Height);
  return item < static_cast<int>(combo.Items().size()) ? item : -1;
}

void PointerRouter::Hover(TControl* control) {
  if (control == hover_) return;
  TControl* left = hover_;
  // Stored before the handlers run, so one that causes another Hover sees the new state.
  hover_ = control;
  if (left != nullptr) Call(left->OnMouseLeave);
  if (control != nullptr) Call(control->OnMouseEnter);
}

void PointerRouter::Move(float x, float y, int buttons) {
  if (open_.combo != nullptr) {
    open_.hoverItem = DropDownItemAt(*open_.combo, form_.Height, x, y);
    return;
  }
  // While a button is held, the control that got it keeps the moves (so a
  // drag goes on when the pointer runs ahead of the window).
  TControl* target = pressed_ != nullptr && buttons != 0 ? pressed_ : ControlAt(form_, x, y);
  // Hover follows the pointer even while the pressed control keeps receiving the moves.
  Hover(ControlAt(form_, x, y));
  if (target != nullptr) {
    const TRectF rect = FormRect(*target);
    Call(target->OnMouseMove, buttons, x - rect.x, y - rect.y);
  }
}

bool PointerRouter::PressOnOpenList(float x, float y) {
  auto* combo = const_cast<TComboBox*>(open_.combo);
  const int item = DropDownItemAt(*combo, form_.Height, x, y);
  // Closed before the selection runs, so its handlers find no open list; a press outside the rows
  // closes it and selects nothing.
  open_ = DropDown{};
  if (item >= 0) run_([&] { combo->SetItemIndex(item); });
  return true;
}

void PointerRouter::Press(int button, float x, float y, int buttons) {
  (void)buttons;
  if (open_.combo != nullptr) {
    PressOnOpenList(x, y);
    return;
  }
  TControl* target = ControlAt(form_, x, y);
  Hover(target);
  pressed_ = target;
  if (target == nullptr) return;
  if (auto* combo = dynamic_cast<TComboBox*>(target)) {
    // Combo boxes get no OnMouseDown, and Release skips them too; the list opens with the current
    // item highlighted.
    if (button == mbLeft && combo->Enabled && !combo->Items().empty()) open_ = DropDown{combo, combo->ItemIndex()};
    return;
  }
  const TRectF rect = FormRect(*target);
  Call(target->OnMouseDown, button, x - rect.x, y - rect.y);
}

void PointerRouter::Release(int button, float x, float y, int buttons) {
  (void)buttons;
  TControl* pressed = pressed_;
  pressed_ = nullptr;
  if (pressed == nullptr || dynamic_cast<TComboBox*>(pressed) != nullptr) return;
  const TRectF rect = FormRect(*pressed);
  Call(pressed->OnMouseUp, button, x - rect.x, y - rect.y);
  // A click: the left button went down and up on the same shown control.
  if (button == mbLeft && pressed->IsShown() && pressed->Enabled && ControlAt(form_, x, y) == pressed) {
    Call(pressed->OnClick);
  }
}

void PointerRouter::Leave() {
  if (pressed_ == nullptr) Hover(nullptr);
}

}  // namespace ui
