#pragma once
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window's controls, loop or boxes."
#endif
// Which parts of a window to draw again. Each shown part of a form (a
// control, an open list) is kept as it was last drawn: the pixels it may
// touch and a number that changes whenever anything else that is drawn of it
// changes. Compared with the form as it would be drawn now, that gives the
// areas a backend that keeps its frame between draws must draw again and
// present; everything outside them is on screen as it would be drawn.
#include <cstdint>
#include <vector>

namespace ui {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  int64_t Area() const { return Empty() ? 0 : int64_t{width} * height; }
  bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle holding both; an empty one adds nothing.
PixelRect Union(const PixelRect& a, const PixelRect& b);
// What both hold; empty when they do not meet.
PixelRect Intersection(const PixelRect& a, const PixelRect& b);

struct DrawnPart {
  const void* id = nullptr;  // the control, or whatever else is drawn on its own
  PixelRect bounds;          // every pixel its drawing may touch
  uint64_t look = 0;         // everything else that is drawn of it
};

struct DrawnFrame {
  int width = 0, height = 0;  // 0 × 0: nothing drawn yet
  uint64_t layers = 0;        // the drawing order of all parts, shown or not
  std::vector<DrawnPart> parts;  // the shown ones, in drawing order
};

// The areas of `after` to draw again while `before` is on screen, inside the
// frame and not overlapping: none when nothing drawn changed; the whole
// frame when nothing was drawn yet, when the size or the drawing order
// changed, or when the changed areas would cover most of it anyway.
std::vector<PixelRect> ChangedAreas(const DrawnFrame& before, const DrawnFrame& after);

}  // namespace ui
