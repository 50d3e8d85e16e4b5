#pragma once
// Where controls sit in their form, and which one the pointer is over: the
// same rules for every backend that takes pointer input.
#include "platform/ui/controls.h"

namespace ui {

class TForm;

struct TRectF {
  float x = 0, y = 0, width = 0, height = 0;
  bool Contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// The control's rectangle in its form's client coordinates.
TRectF FormRect(const TControl& control);

// The topmost shown control under the point that takes pointer input
// (HitTest set), or nullptr. Later controls lie above earlier ones and
// children above their parent; rotation is not taken into account.
TControl* ControlAt(const TForm& form, float x, float y);

}  // namespace ui
