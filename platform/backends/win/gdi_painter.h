#pragma once
// Drawing a form's control tree with GDI into a memory bitmap: pictures
// (decoded by WIC, alpha kept) stretched or fitted and turned about their
// centre, labels in their font size, colour and alignment, combo boxes and
// their open list, hidden controls skipped. The bitmap keeps its pixels, so
// only what changed is drawn again; the window copies it to the screen.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control_colours.h"
#include "platform/ui/drawn_state.h"

namespace ui::win {

// A picture's pixels, premultiplied BGRA, top row first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> bgra;
  bool Opaque() const;
};

// `source` scaled to `width` × `height`, each pixel a linear mix of the four
// nearest source pixels.
Pixels Scaled(const Pixels& source, int width, int height);
// `source` drawn at `width` × `height` and turned by `degrees` clockwise
// about its centre, into a square of `side` × `side` pixels with the same
// centre; what the picture does not cover is transparent.
Pixels Turned(const Pixels& source, double degrees, int side);

// The fonts of the window, one face in many sizes: the first of the
// preferred faces the system has (Chinese first), else the system's GUI face.
class Fonts {
 public:
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  const std::wstring& Face() const { return face_; }
  // The font whose characters are `pixelSize` pixels high.
  HFONT At(int pixelSize);

 private:
  std::wstring face_;
  std::map<int, HFONT> fonts_;
};

// A 32-bit top-down bitmap selected into a memory DC of its own.
class Surface {
 public:
  Surface(int width, int height);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  bool Valid() const { return dc_ != nullptr && bits_ != nullptr; }
  HDC Dc() const { return dc_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t* Bits() const { return static_cast<uint32_t*>(bits_); }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

class Painter {
 public:
  Painter(Surface& target, Fonts& fonts) : target_(target), fonts_(fonts) {}

  void DrawForm(const TForm& form, const DropDown& open);
  // The form as DrawForm would draw it now, for ChangedAreas.
  DrawnFrame Snapshot(const TForm& form, const DropDown& open);
  // Draws the form again inside `areas` only; the rest stays as it is.
  void DrawAreas(const TForm& form, const DropDown& open, const std::vector<PixelRect>& areas);

 private:
  struct Picture {
    std::unique_ptr<Surface> surface;
    bool opaque = false;
  };
  // The picture decoded once and scaled once to `width` × `height`.
  const Picture* PictureAt(const TBitmap& bitmap, int width, int height);
  const Pixels* Source(const TBitmap& bitmap);
  PixelRect Bounds(const TControl& control, const TRectF& rect);
  void DrawControl(const TControl& control, const TRectF& rect);
  void DrawImage(const TImage& image, const TRectF& rect);
  void DrawCombo(const TComboBox& combo, const PixelRect& box);
  void DrawDropDown(const TComboBox& combo, int hoverItem, float formHeight);
  void DrawControlText(const ControlText& text, const PixelRect& box);
  // One line from the leading edge of `box`, vertically centred, cut at its width.
  void DrawTextIn(const UnicodeString& text, int pixelSize, Rgba color, const PixelRect& box);
  void DrawTextAt(const UnicodeString& text, int pixelSize, Rgba color, const PixelRect& place);
  SIZE MeasureText(const UnicodeString& text, int pixelSize);
  void Blend(const Surface& source, int x, int y, bool opaque);
  void FillRect(const PixelRect& rect, Rgba color);
  void FrameRect(const PixelRect& rect, Rgba color);

  Surface& target_;
  Fonts& fonts_;
  std::unique_ptr<Surface> dot_;  // one pixel, stretched for translucent fills
  std::map<std::string, Picture> pictures_;
  std::map<std::string, std::unique_ptr<Pixels>> sources_;  // decoded, by file or load
};

}  // namespace ui::win
