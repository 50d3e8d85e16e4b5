#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// What every window backend draws where, and what it needs to know to draw
// a form again only when, and only where, something drawn changed: a number
// over everything drawn, and the form's parts as they would be drawn now,
// for ChangedAreas.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/dirty_areas.h"
#include "platform/ui/form.h"
#include "platform/ui/pointer_router.h"

namespace ui {

// A number that changes whenever anything that is drawn changes.
uint64_t DrawnStateSignature(const TForm& form, const DropDown& open);

// Every pixel a backend's drawing of `control` at `rect` (form coordinates,
// unrounded) may touch.
using PartBounds = std::function<PixelRect(const TControl& control, const TRectF& rect)>;

// The form as it would be drawn now: each shown control (and the open list,
// drawn above everything) with its bounds widened by a pixel on every side,
// since float positions round one way in one draw and the other way in the
// next.
DrawnFrame SnapshotForm(const TForm& form, const DropDown& open, const PartBounds& bounds);

// The rectangle in whole pixels, each edge rounded to the nearest.
PixelRect RoundedRect(const TRectF& rect);

// Calls `draw` for every shown control below `parent` in drawing order
// (parents before their children, later siblings above earlier ones), with
// its rectangle in form coordinates.
void ForEachShown(const TControl& parent, const std::function<void(const TControl&, const TRectF&)>& draw);

// Where an image control at `rect` draws its picture: all of `rect` when
// stretched, else the whole picture with its proportions kept, centred.
TRectF PictureRect(const TImage& image, const TRectF& rect);
// Every pixel a picture at `rect` turned about its centre may touch: the
// square around the circle through its corners.
PixelRect TurnedBounds(const TRectF& rect);

// The one line of text a control shows.
struct ControlText {
  UnicodeString text;
  int pixelSize = 12;
  uint32_t argb = 0;     // 0: the platform style's text colour
  bool cut = true;       // cut at the box's width (an autosized label is not)
  bool centred = true;   // else from the box's leading edge
};
std::optional<ControlText> TextOf(const TControl& control);
// Where a text of `width` × `height` lies for `box` (vertically centred);
// a text wider than its box is cut unless the box has no width.
PixelRect TextPlace(int width, int height, const PixelRect& box, bool centred);

}  // namespace ui
