/*
 * Draws a form's controls with an SDL renderer, either whole or inside given areas, and keeps
 * pictures and texts as textures between frames. Snapshot asks Bounds for the pixels each control
 * may touch, the caller compares frames, and DrawForm or DrawAreas then walks the same controls
 * through DrawControl. Bounds and the drawing methods must agree on where things land, which is
 * why both place text with TextTarget and read it from the same cache. Textures belong to the
 * renderer, so it has to outlive the painter.
 */
#include "platform/backends/sdl/sdl_drawing.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui::sdl {

namespace {

// A cache that reaches its limit is emptied as a whole and fills again from what is drawn next.
// The picture limit applies separately to scaled textures and to decoded sources.
constexpr size_t kMaxCachedPictures = 96;
constexpr size_t kMaxCachedTexts = 512;
SDL_Color ToSdl(Rgba c) { return SDL_Color{c.r, c.g, c.b, c.a}; }

// Position and size are rounded separately, halves away from zero: x 10.5 with width 20.4 gives x
// 11 and width 20.
SDL_Rect ToRect(const SDL_FRect& r) {
  return SDL_Rect{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                  static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h))};
}

PixelRect ToPixels(const SDL_Rect& r) { return PixelRect{r.x, r.y, r.w, r.h}; }

SDL_Rect UnionOf(const SDL_Rect& a, const SDL_Rect& b) {
  const PixelRect u = Union(ToPixels(a), ToPixels(b));
  return SDL_Rect{u.x, u.y, u.width, u.height};
}

}  // namespace

void Painter::DrawForm(const TForm& form, const DropDown& open) {
  // The platform style's face colour, for forms without a picture of their own.
  SetDrawColour(colours::kFace);
  SDL_RenderClear(renderer_);
  DrawChildren(form);
  // The open list is drawn after the children because it lies over them.
  if (open.combo != nullptr && open.combo->IsShown()) DrawDropDown(*open.combo, open.hoverItem, form.Height);
}

// Each area gets a full pass over the control tree, cut by the clip rectangle, so two areas cost
// two passes.
void Painter::DrawAreas(const TForm& form, const DropDown& open, const std::vector<PixelRect>& areas) {
  for (const PixelRect& area : areas) {
    const SDL_Rect clip{area.x, area.y, area.width, area.height};
    // Every drawing below stays inside the area; what lies outside is
    // already on screen as the form would draw it.
    SDL_RenderSetClipRect(renderer_, &clip);
    // FillRect and FrameRect leave blending switched on; here the background has to replace the
    // old pixels, not mix with them.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SetDrawColour(colours::kFace);
    SDL_RenderFillRect(renderer_, &clip);
    DrawChildren(form);
    if (open.combo != nullptr && open.combo->IsShown()) DrawDropDown(*open.combo, open.hoverItem, form.Height);
  }
  // Without this reset, the next whole draw would still be cut to the last area.
  SDL_RenderSetClipRect(renderer_, nullptr);
}

DrawnFrame Painter::Snapshot(const TForm& form, const DropDown& open) {
  return SnapshotForm(form, open, [this](const TControl& c, const TRectF& rect) {
    return ToPixels(Bounds(c, SDL_FRect{rect.x, rect.y, rect.width, rect.height}));
  });
}

// An area that is too large costs only time, while one that is too small leaves stale pixels on
// screen. Any change to how a control is drawn must therefore be matched here.
SDL_Rect Painter::Bounds(const TControl& c, const SDL_FRect& rect) {
  const SDL_Rect box = ToRect(rect);
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    if (rect.w <= 0 || rect.h <= 0 || image->RotationAngle == 0) return box;
    // The angle is not passed on, so a turning picture reports the same area at each step.
    const PixelRect turned = TurnedBounds(TRectF{rect.x, rect.y, rect.w, rect.h});
    return SDL_Rect{turned.x, turned.y, turned.width, turned.height};
  }
  // A text may reach past its control: an autosized label's whole width, a
  // font taller than the box above and below it.
  const std::optional<ControlText> text = TextOf(c);
  if (!text) return box;
  // The size is known only once the text is rendered. The texture goes into the cache under the
  // same key that DrawControlText will use, so drawing it afterwards needs no second rendering.
  if (const Text* drawn = TextTexture(rtl::Utf16ToUtf8(text->text), text->pixelSize, ToSdl(TextColour(text->argb)))) {
    return UnionOf(box, TextTarget(*drawn, text->cut ? box : SDL_Rect{box.x, box.y, 0, box.h},
                                   text->centred ? TextAlign::Center : TextAlign::Leading));
  }
  return box;
}

void Painter::DrawChildren(const TControl& parent) {
  ForEachShown(parent, [this](const TControl& c, const TRectF& rect) {
    DrawControl(c, SDL_FRect{rect.x, rect.y, rect.width, rect.height});
  });
}

// A box of width 0 means the text is not cut, the same choice Bounds makes. A text 80 pixels wide
// in a control of 50 is shown 50 wide when cut is set and 80 wide otherwise.
void Painter::DrawControlText(const ControlText& text, SDL_Rect box) {
  DrawText(rtl::Utf16ToUtf8(text.text), text.pixelSize, ToSdl(TextColour(text.argb)),
           text.cut ? box : SDL_Rect{box.x, box.y, 0, box.h}, text.centred ? TextAlign::Center : TextAlign::Leading);
}

// A control of a class not listed here draws nothing itself. The branches that dereference TextOf
// rely on it giving a value for labels, buttons, edits and memos.
void Painter::DrawControl(const TControl& c, const SDL_FRect& rect) {
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    DrawImage(*image, rect);
  } else if (const auto* combo = dynamic_cast<const TComboBox*>(&c)) {
    DrawCombo(*combo, rect);
  } else if (c.ClassName() == "TLabel") {
    DrawControlText(*TextOf(c), ToRect(rect));
  } else if (c.ClassName() == "TPanel") {
    FillRect(ToRect(rect), ToSdl(colours::kPanelFill));
    FrameRect(ToRect(rect), ToSdl(colours::kPanelFrame));
  } else if (const auto* bar = dynamic_cast<const TProgressBar*>(&c)) {
    FillRect(ToRect(rect), ToSdl(colours::kBarTrack));
    const float span = bar->Max - bar->Min;
    // An empty or reversed range counts as no progress, which also avoids dividing by zero. With
    // Min 0, Max 200 and Value 50, a bar 300 wide is filled for 75 pixels; a value beyond the
    // range is held at its ends.
    const float part = span > 0 ? std::clamp((bar->Value - bar->Min) / span, 0.0f, 1.0f) : 0.0f;
    FillRect(ToRect(SDL_FRect{rect.x, rect.y, rect.w * part, rect.h}), ToSdl(colours::kBarFill));
  } else if (c.ClassName() == "TButton" || c.ClassName() == "TEdit" || c.ClassName() == "TMemo") {
    FillRect(ToRect(rect), ToSdl(colours::kButtonFace));
    FrameRect(ToRect(rect), ToSdl(colours::kComboBorder));
    DrawControlText(*TextOf(c), ToRect(rect));
  }
}

void Painter::DrawImage(const TImage& image, const SDL_FRect& rect) {
  if (rect.w <= 0 || rect.h <= 0) return;
  const TRectF fitted = PictureRect(image, TRectF{rect.x, rect.y, rect.w, rect.h});
  const SDL_FRect target{fitted.x, fitted.y, fitted.width, fitted.height};
  const SDL_Rect whole = ToRect(target);
  // The target is rounded to whole pixels before the texture is requested, so the copy normally
  // needs no further scaling.
  SDL_Texture* texture = Picture(image.Bitmap, whole.w, whole.h);
  if (texture == nullptr) return;
  if (image.RotationAngle == 0) {
    SDL_RenderCopy(renderer_, texture, nullptr, &whole);
  } else {
    // The angle is in degrees clockwise, and the null centre turns the picture about the middle of
    // its target.
    SDL_RenderCopyEx(renderer_, texture, nullptr, &whole, image.RotationAngle, nullptr, SDL_FLIP_NONE);
  }
}

void Painter::DrawCombo(const TComboBox& combo, const SDL_FRect& rect) {
  const SDL_Rect box = ToRect(rect);
  const bool enabled = combo.Enabled;
  FillRect(box, ToSdl(enabled ? colours::kComboFill : colours::kComboDisabledFill));
  FrameRect(box, ToSdl(colours::kComboBorder));
  // The font follows the box height between 8 and 13: a box 20 high gives 12, one of 14 gives 8
  // and one of 30 gives 13.
  const int fontSize = std::max(8, std::min(13, box.h - 8));
  if (const UnicodeString* selected = combo.Selected()) {
    // The text starts 6 pixels in and ends 18 before the right edge, clear of the arrow, which
    // begins 15 before it.
    DrawText(rtl::Utf16ToUtf8(*selected), fontSize, ToSdl(enabled ? colours::kComboText : colours::kComboDisabledText),
             SDL_Rect{box.x + 6, box.y, box.w - 24, box.h}, TextAlign::Leading);
  }
  // The drop-down arrow.
  const int cx = box.x + box.w - 11, cy = box.y + box.h / 2;
  SetDrawColour(colours::kComboBorder);
  // Four centred lines, 9, 7, 5 and 3 pixels wide, form a triangle pointing down.
  for (int i = 0; i < 4; ++i) SDL_RenderDrawLine(renderer_, cx - 4 + i, cy - 2 + i, cx + 4 - i, cy - 2 + i);
}

void Painter::DrawDropDown(const TComboBox& combo, int hoverItem, float formHeight) {
  const TRectF list = DropDownRect(combo, formHeight);
  const SDL_Rect area = ToRect(SDL_FRect{list.x, list.y, list.width, list.height});
  FillRect(area, ToSdl(colours::kListFill));
  // The row height is rounded once and then multiplied, so rows meet without gaps: a height of
  // 21.4 gives rows of 21, and the third starts 42 below the top.
  const int row = static_cast<int>(std::lround(combo.Height));
  const int fontSize = std::max(8, std::min(13, row - 8));
  for (size_t i = 0; i < combo.Items().size(); ++i) {
    const SDL_Rect cell{area.x, area.y + static_cast<int>(i) * row, area.w, row};
    // A hovered row takes the highlight from the selected one; the selection shows only while
    // hoverItem is negative.
    const bool chosen = static_cast<int>(i) == hoverItem ||
                        (hoverItem < 0 && static_cast<int>(i) == combo.ItemIndex());
    if (chosen) FillRect(cell, ToSdl(colours::kListHover));
    DrawText(rtl::Utf16ToUtf8(combo.Items()[i]), fontSize, ToSdl(colours::kComboText),
             SDL_Rect{cell.x + 6, cell.y, cell.w - 12, cell.h}, TextAlign::Leading);
  }
  // The frame comes last so that row highlights do not paint over it.
  FrameRect(area, ToSdl(colours::kComboBorder));
}

// Returns null when the data or file cannot be read as a picture. The fixed 32-bit format is what
// lets Picture test alpha by reading whole pixels.
SurfacePtr Painter::Decode(const TBitmap& bitmap) const {
  SDL_Surface* decoded = nullptr;
  if (bitmap.encoded) {
    // The stream reads the bytes in place without copying them; IMG_Load_RW closes it, as its
    // second argument asks.
    SDL_RWops* stream = SDL_RWFromConstMem(bitmap.encoded->data(), static_cast<int>(bitmap.encoded->size()));
    if (stream != nullptr) decoded = IMG_Load_RW(stream, 1);
  } else {
    decoded = IMG_Load(bitmap.path.c_str());
  }
  if (decoded == nullptr) return nullptr;
  SurfacePtr converted(SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0));
  SDL_FreeSurface(decoded);
  return converted;
}

// Works in two steps: pictures_ holds textures for one source at one size, sources_ the decoded
// picture for any size. The returned texture stays owned by the cache and may be freed when a
// later call empties it, so it should be used at once.
SDL_Texture* Painter::Picture(const TBitmap& bitmap, int width, int height) {
  if (bitmap.IsEmpty() || width <= 0 || height <= 0) return nullptr;
  const std::string key = (bitmap.encoded ? "memory:" + std::to_string(bitmap.generation) : bitmap.path) + '@' +
                          std::to_string(width) + 'x' + std::to_string(height);
  auto it = pictures_.find(key);
  if (it != pictures_.end()) return it->second.get();
  if (pictures_.size() >= kMaxCachedPictures) pictures_.clear();
  SDL_Texture* texture = nullptr;
  // A picture that cannot be decoded stays undrawn (and is not tried again).
  // The decoded picture is kept too: a progress bar's picture is scaled to
  // a new width on every report of a download.
  // A file loaded again may hold another picture: each load is its own.
  const std::string sourceKey = key.substr(0, key.rfind('@')) + '#' + std::to_string(bitmap.generation);
  // Cutting at the last '@' keeps a path that itself contains '@' whole. The key "memory:7@120x40"
  // gives the source key "memory:7#7".
  auto source = sources_.find(sourceKey);
  if (source == sources_.end()) {
    if (sources_.size() >= kMaxCachedPictures) sources_.clear();
    source = sources_.emplace(sourceKey, Decode(bitmap)).first;
  }
  if (source->second) {
    SDL_Surface* decoded = source->second.get();
    SurfacePtr scaled;
    // If scaling fails, the texture is made from the unscaled picture and the renderer stretches
    // it while copying.
    if (decoded->w != width || decoded->h != height) {
      scaled.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
      if (scaled && SDL_SoftStretchLinear(decoded, nullptr, scaled.get(), nullptr) != 0) scaled.reset();
    }
    SDL_Surface* picture = scaled ? scaled.get() : decoded;
    // Opaque pictures are copied, not blended: much cheaper per frame.
    bool opaque = true;
    for (int y = 0; y < picture->h && opaque; ++y) {
      // Rows are stepped by pitch, in bytes, because a surface may pad its rows beyond the
      // picture's width.
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) + y * picture->pitch);
      for (int x = 0; x < picture->w; ++x) {
        // Alpha is the top byte in ARGB8888; one pixel below 0xFF is enough to need blending, so
        // the scan stops there.
        if ((row[x] >> 24) != 0xFF) {
          opaque = false;
          break;
        }
      }
    }
    texture = SDL_CreateTextureFromSurface(renderer_, picture);
    if (texture != nullptr) SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  }
  return pictures_.emplace(key, TexturePtr(texture)).first->second.get();
}

// Colour is part of the key because it is rendered into the texture. A text that failed to render
// is kept without a texture and gives null from then on, until the cache is emptied. The pointer
// survives later insertions, as map entries do not move, but not that emptying.
const Painter::Text* Painter::TextTexture(const std::string& utf8, int pixelSize, SDL_Color color) {
  if (utf8.empty()) return nullptr;
  std::string key = std::to_string(pixelSize) + ':' + std::to_string(color.r) + ',' + std::to_string(color.g) + ',' +
                    std::to_string(color.b) + ',' + std::to_string(color.a) + ':' + utf8;
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second.texture ? &it->second : nullptr;
  if (texts_.size() >= kMaxCachedTexts) texts_.clear();
  Text text;
  if (TTF_Font* font = fonts_.At(pixelSize)) {
    SurfacePtr surface(TTF_RenderUTF8_Blended(font, utf8.c_str(), color));
    if (surface) {
      text.width = surface->w;
      text.height = surface->h;
      text.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
    }
  }
  it = texts_.emplace(std::move(key), std::move(text)).first;
  return it->second.texture ? &it->second : nullptr;
}

SDL_Point Painter::MeasureText(const std::string& utf8, int pixelSize) {
  // Colour has no effect on the size, so any would do; measuring leaves a rendered texture in the
  // cache.
  const Text* text = TextTexture(utf8, pixelSize, ToSdl(colours::kDefaultText));
  return text == nullptr ? SDL_Point{0, 0} : SDL_Point{text->width, text->height};
}

void Painter::DrawText(const std::string& utf8, int pixelSize, SDL_Color color, SDL_Rect box, TextAlign align) {
  const Text* text = TextTexture(utf8, pixelSize, color);
  if (text == nullptr) return;
  const SDL_Rect target = TextTarget(*text, box, align);
  // The source is limited to the target's size, so a text that is too long is cut off, not
  // squeezed.
  const SDL_Rect source{0, 0, target.w, target.h};
  SDL_RenderCopy(renderer_, text->texture.get(), &source, &target);
}

SDL_Rect Painter::TextTarget(const Text& text, SDL_Rect box, TextAlign align) {
  const PixelRect place =
      TextPlace(text.width, text.height, PixelRect{box.x, box.y, box.w, box.h}, align == TextAlign::Center);
  return SDL_Rect{place.x, place.y, place.width, place.height};
}

// Blending lets a colour with alpha below 255 show what was drawn beneath it.
void Painter::FillRect(SDL_Rect rect, SDL_Color color) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
  SDL_RenderFillRect(renderer_, &rect);
}

void Painter::SetDrawColour(Rgba colour) { SDL_SetRenderDrawColor(renderer_, colour.r, colour.g, colour.b, colour.a); }

// The outline is one pixel wide and lies inside the rectangle, so it stays within the box that
// Bounds reports.
void Painter::FrameRect(SDL_Rect rect, SDL_Color color) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
  SDL_RenderDrawRect(renderer_, &rect);
}

}  // namespace ui::sdl
