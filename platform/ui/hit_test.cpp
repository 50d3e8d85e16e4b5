/*
 * Finds the control under the pointer by searching the tree against its drawing order, comparing
 * the point with rectangles moved into form coordinates.
 */
#include "platform/ui/hit_test.h"

#include "platform/ui/form.h"

namespace ui {

namespace {

TControl* TopmostIn(const TControl& parent, float x, float y) {
  const auto& children = parent.Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    TControl& child = **it;
    if (!child.Visible) continue;
    // Children are tried whether or not the parent holds the point, so one sticking out of its
    // parent is still hit.
    if (TControl* inner = TopmostIn(child, x, y)) return inner;
    if (child.HitTest && FormRect(child).Contains(x, y)) return &child;
  }
  return nullptr;
}

}  // namespace

TRectF FormRect(const TControl& control) {
  TRectF rect{control.X, control.Y, control.Width, control.Height};
  // Stops short of the root, whose own position is no part of client coordinates.
  for (const TControl* p = control.Parent(); p != nullptr && p->Parent() != nullptr; p = p->Parent()) {
    rect.x += p->X;
    rect.y += p->Y;
  }
  return rect;
}

TControl* ControlAt(const TForm& form, float x, float y) { return TopmostIn(form, x, y); }

}  // namespace ui
