/*
 * Turns a form into comparable numbers and rectangles, so that a backend can tell whether and
 * where to draw again. The signature folds everything drawn into one number; the snapshot walks
 * the shown controls instead, pairing a hash of each one's look with the pixels the caller's
 * bounds function reports. Both rely on HashLook, so a newly drawn property must be added there to
 * be noticed. The other functions work out where pictures and text lie. Nothing is kept between
 * calls: the caller holds the earlier result to compare with.
 */
#include "platform/ui/drawn_state.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ui {

namespace {

class Hash {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    // Each byte is mixed in by xor and multiply, so order counts as well as value; unsigned
    // overflow just wraps.
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 1099511628211ull;
  }
  template <typename T>
  void Add(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Add(&v, sizeof v);
  }
  // The length goes in first, so "ab" then "c" hashes differently from "a" then "bc".
  void Add(const UnicodeString& s) {
    Add(s.size());
    Add(s.data(), s.size() * sizeof(char16_t));
  }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 1469598103934665603ull;
};

// Everything drawn of one control but where it lies.
void HashLook(const TControl& c, Hash& hash) {
  // X and Y are offsets within the parent: when only the parent moves, this look stays the same
  // and the child's bounds tell of the move.
  hash.Add(c.X);
  hash.Add(c.Y);
  hash.Add(c.Width);
  hash.Add(c.Height);
  hash.Add(c.RotationAngle);
  hash.Add(static_cast<bool>(c.Enabled));
  hash.Add(c.FontSize);
  hash.Add(c.FontColor);
  hash.Add(c.AutoSize);
  hash.Add(c.TextAlign.size());
  hash.Add(c.TextAlign.data(), c.TextAlign.size());
  hash.Add(c.Text);
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    // The pixels are not read, so a new picture is noticed only through its generation.
    hash.Add(image->Bitmap.generation);
    hash.Add(image->Stretch);
  }
  if (const auto* combo = dynamic_cast<const TComboBox*>(&c)) {
    hash.Add(combo->ItemIndex());
    hash.Add(combo->Items().size());
    for (const UnicodeString& item : combo->Items()) hash.Add(item);
  }
  if (const auto* bar = dynamic_cast<const TProgressBar*>(&c)) {
    hash.Add(bar->Value);
    hash.Add(bar->Min);
    hash.Add(bar->Max);
  }
}

// The drawing order of every control, shown or not.
void HashLayers(const TControl& parent, Hash& hash) {
  for (const auto& child : parent.Children()) {
    hash.Add(reinterpret_cast<uintptr_t>(child.get()));
    HashLayers(*child, hash);
  }
}

void HashTree(const TControl& parent, Hash& hash) {
  for (const auto& child : parent.Children()) {
    const TControl& c = *child;
    // Hashed before the skip, so hiding or showing a control counts while changes inside a hidden
    // one do not.
    hash.Add(c.Visible);
    if (!c.Visible) continue;
    HashLook(c, hash);
    HashTree(c, hash);
  }
}

PixelRect Widened(const PixelRect& r) {
  // Without this an empty rectangle would grow to 2 × 2 pixels and count as drawn.
  if (r.Empty()) return PixelRect{};
  return PixelRect{r.x - 1, r.y - 1, r.width + 2, r.height + 2};
}

}  // namespace

uint64_t DrawnStateSignature(const TForm& form, const DropDown& open) {
  Hash hash;
  hash.Add(form.Width);
  hash.Add(form.Height);
  hash.Add(reinterpret_cast<uintptr_t>(open.combo));
  hash.Add(open.hoverItem);
  HashTree(form, hash);
  return hash.Value();
}

PixelRect RoundedRect(const TRectF& r) {
  return PixelRect{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                   static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
}

void ForEachShown(const TControl& parent, const std::function<void(const TControl&, const TRectF&)>& draw) {
  const std::function<void(const TControl&, float, float)> walk = [&](const TControl& p, float x, float y) {
    for (const auto& child : p.Children()) {
      const TControl& c = *child;
      // Skips the whole subtree: children of a hidden control are not drawn even when their own
      // Visible is set.
      if (!c.Visible) continue;
      const TRectF rect{x + c.X, y + c.Y, c.Width, c.Height};
      draw(c, rect);
      walk(c, rect.x, rect.y);
    }
  };
  walk(parent, 0, 0);
}

TRectF PictureRect(const TImage& image, const TRectF& rect) {
  if (image.Stretch || image.Bitmap.width <= 0 || image.Bitmap.height <= 0) return rect;
  // The smaller ratio lets both sides fit: a 200 × 100 picture in a 100 × 100 box gets scale 0.5,
  // becomes 100 × 50 and starts 25 down. The return above also keeps zero sizes out of the
  // division.
  const float scale = std::min(rect.width / static_cast<float>(image.Bitmap.width),
                               rect.height / static_cast<float>(image.Bitmap.height));
  TRectF fitted;
  fitted.width = static_cast<float>(image.Bitmap.width) * scale;
  fitted.height = static_cast<float>(image.Bitmap.height) * scale;
  fitted.x = rect.x + (rect.width - fitted.width) / 2;
  fitted.y = rect.y + (rect.height - fitted.height) / 2;
  return fitted;
}

PixelRect TurnedBounds(const TRectF& rect) {
  const double cx = rect.x + rect.width / 2.0, cy = rect.y + rect.height / 2.0;
  // Half the diagonal reaches the corners at any angle. For 30 × 40 at the origin the radius is 25
  // + 1, giving left -11, top -6 and side 53; the side's extra pixel makes up for rounding left
  // and top down.
  const double radius = std::hypot(rect.width, rect.height) / 2.0 + 1;
  const int left = static_cast<int>(std::floor(cx - radius)), top = static_cast<int>(std::floor(cy - radius));
  const int side = static_cast<int>(std::ceil(2 * radius)) + 1;
  return PixelRect{left, top, side, side};
}

std::optional<ControlText> TextOf(const TControl& c) {
  if (c.ClassName() == "TLabel") {
    return ControlText{c.Text, static_cast<int>(std::lround(c.FontSize)), c.FontColor, !c.AutoSize,
                       c.TextAlign == "center"};
  }
  // These take ControlText's defaults for size, colour, cutting and centring; the control's own
  // font settings are not read.
  if (c.ClassName() == "TButton" || c.ClassName() == "TEdit" || c.ClassName() == "TMemo") return ControlText{c.Text};
  return std::nullopt;
}

PixelRect TextPlace(int width, int height, const PixelRect& box, bool centred) {
  const int shown = box.width > 0 && width > box.width ? box.width : width;
  // A text 16 high in a box 30 high starts 7 below its top; a taller text gets a negative offset
  // and sticks out evenly.
  PixelRect place{box.x, box.y + (box.height - height) / 2, shown, height};
  if (centred && box.width > 0) place.x = box.x + (box.width - shown) / 2;
  return place;
}

DrawnFrame SnapshotForm(const TForm& form, const DropDown& open, const PartBounds& bounds) {
  DrawnFrame frame;
  frame.width = static_cast<int>(std::lround(form.Width));
  frame.height = static_cast<int>(std::lround(form.Height));
  Hash layers;
  HashLayers(form, layers);
  frame.layers = layers.Value();
  ForEachShown(form, [&](const TControl& c, const TRectF& rect) {
    Hash look;
    HashLook(c, look);
    frame.parts.push_back(DrawnPart{&c, Widened(bounds(c, rect)), look.Value()});
  });
  if (open.combo != nullptr && open.combo->IsShown()) {
    Hash look;
    HashLook(*open.combo, look);
    look.Add(open.hoverItem);
    // The list is drawn above everything else, as its own part.
    static const char kOpenList = 0;
    // The static's address is an id that stays the same between snapshots and equals no control's,
    // so the list and its combo box are compared separately.
    frame.parts.push_back(
        DrawnPart{&kOpenList, Widened(RoundedRect(DropDownRect(*open.combo, form.Height))), look.Value()});
  }
  return frame;
}

}  // namespace ui
