#pragma once
// Drawing a form's control tree with an SDL renderer: pictures stretched or
// fitted and turned about their centre, labels in their font size, colour
// and alignment, combo boxes and their open list, hidden controls skipped.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/backends/sdl/sdl_fonts.h"
#include "platform/backends/sdl/sdl_handles.h"
#include "platform/ui/control_colours.h"
#include "platform/ui/dirty_areas.h"
#include "platform/ui/drawn_state.h"
#include "platform/ui/form.h"
#include "platform/ui/hit_test.h"

namespace ui::sdl {

// The open list and the redraw rules are the same for every window backend.
using ui::DrawnStateSignature;
using ui::DropDown;
using ui::DropDownItemAt;
using ui::DropDownRect;

enum class TextAlign { Leading, Center };

class Painter {
 public:
  Painter(SDL_Renderer* renderer, FontCache& fonts) : renderer_(renderer), fonts_(fonts) {}

  void DrawForm(const TForm& form, const DropDown& open);
  // The form as DrawForm would draw it now: where each shown part lies and
  // how it looks, for ChangedAreas.
  DrawnFrame Snapshot(const TForm& form, const DropDown& open);
  // Draws the form again inside `areas` only (window pixels); the rest of
  // the frame is left as it is.
  void DrawAreas(const TForm& form, const DropDown& open, const std::vector<PixelRect>& areas);
  // One line of text in `box`, vertically centred; cut at the box's width
  // unless the box has no width.
  void DrawText(const std::string& utf8, int pixelSize, SDL_Color color, SDL_Rect box, TextAlign align);
  // The size the text takes; {0, 0} for none.
  SDL_Point MeasureText(const std::string& utf8, int pixelSize);
  void FillRect(SDL_Rect rect, SDL_Color color);
  void FrameRect(SDL_Rect rect, SDL_Color color);

 private:
  struct Text {
    TexturePtr texture;
    int width = 0, height = 0;
  };
  // The picture scaled once to `width` × `height` (the software renderer
  // would otherwise scale it again on every frame).
  SDL_Texture* Picture(const TBitmap& bitmap, int width, int height);
  SurfacePtr Decode(const TBitmap& bitmap) const;
  const Text* TextTexture(const std::string& utf8, int pixelSize, SDL_Color color);
  // Where DrawText puts `text` for `box`.
  static SDL_Rect TextTarget(const Text& text, SDL_Rect box, TextAlign align);
  // Every pixel DrawControl may touch for `control` at `rect`.
  SDL_Rect Bounds(const TControl& control, const SDL_FRect& rect);
  void DrawChildren(const TControl& parent);
  void DrawControlText(const ControlText& text, SDL_Rect box);
  void DrawControl(const TControl& control, const SDL_FRect& rect);
  void DrawImage(const TImage& image, const SDL_FRect& rect);
  void DrawCombo(const TComboBox& combo, const SDL_FRect& rect);
  void DrawDropDown(const TComboBox& combo, int hoverItem, float formHeight);
  void SetDrawColour(Rgba colour);

  SDL_Renderer* renderer_;
  FontCache& fonts_;
  std::map<std::string, TexturePtr> pictures_;
  std::map<std::string, SurfacePtr> sources_;  // decoded, by file or generation
  std::map<std::string, Text> texts_;
};

}  // namespace ui::sdl
