#include "platform/backends/sdl/sdl_drawing.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui::sdl {

namespace {

constexpr size_t kMaxCachedPictures = 96;
constexpr size_t kMaxCachedTexts = 512;
constexpr SDL_Color kDefaultText{0, 0, 0, 255};
constexpr SDL_Color kFace{240, 240, 240, 255};
constexpr SDL_Color kComboFill{24, 30, 44, 235};
constexpr SDL_Color kComboDisabledFill{40, 40, 46, 200};
constexpr SDL_Color kComboBorder{150, 160, 180, 255};
constexpr SDL_Color kComboText{240, 240, 240, 255};
constexpr SDL_Color kComboDisabledText{130, 130, 130, 255};
constexpr SDL_Color kListHover{70, 110, 170, 255};

SDL_Color FromArgb(uint32_t argb) {
  if (argb == 0) return kDefaultText;
  return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb),
                   static_cast<Uint8>(argb >> 24)};
}

SDL_Rect ToRect(const SDL_FRect& r) {
  return SDL_Rect{static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                  static_cast<int>(std::lround(r.w)), static_cast<int>(std::lround(r.h))};
}

class Hash {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 1099511628211ull;
  }
  template <typename T>
  void Add(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Add(&v, sizeof v);
  }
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

PixelRect ToPixels(const SDL_Rect& r) { return PixelRect{r.x, r.y, r.w, r.h}; }

// One pixel more on every side: float positions rounded one way in one draw
// and the other way in the next.
SDL_Rect Widened(const SDL_Rect& r) {
  if (r.w <= 0 || r.h <= 0) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2};
}

SDL_Rect UnionOf(const SDL_Rect& a, const SDL_Rect& b) {
  const PixelRect u = Union(ToPixels(a), ToPixels(b));
  return SDL_Rect{u.x, u.y, u.width, u.height};
}

void HashTree(const TControl& parent, Hash& hash) {
  for (const auto& child : parent.Children()) {
    const TControl& c = *child;
    hash.Add(c.Visible);
    if (!c.Visible) continue;
    HashLook(c, hash);
    HashTree(c, hash);
  }
}

}  // namespace

TRectF DropDownRect(const TComboBox& combo, float formHeight) {
  const TRectF box = FormRect(combo);
  const float height = box.height * static_cast<float>(combo.Items().size());
  const float below = box.y + box.height;
  const float y = below + height > formHeight && box.y - height >= 0 ? box.y - height : below;
  return TRectF{box.x, y, box.width, height};
}

int DropDownItemAt(const TComboBox& combo, float formHeight, float x, float y) {
  const TRectF list = DropDownRect(combo, formHeight);
  if (!list.Contains(x, y) || combo.Height <= 0) return -1;
  const int item = static_cast<int>((y - list.y) / combo.Height);
  return item < static_cast<int>(combo.Items().size()) ? item : -1;
}

uint64_t DrawnStateSignature(const TForm& form, const DropDown& open) {
  Hash hash;
  hash.Add(form.Width);
  hash.Add(form.Height);
  hash.Add(reinterpret_cast<uintptr_t>(open.combo));
  hash.Add(open.hoverItem);
  HashTree(form, hash);
  return hash.Value();
}

void Painter::DrawForm(const TForm& form, const DropDown& open) {
  // The platform style's face colour, for forms without a picture of their own.
  SDL_SetRenderDrawColor(renderer_, kFace.r, kFace.g, kFace.b, kFace.a);
  SDL_RenderClear(renderer_);
  DrawChildren(form, 0, 0);
  if (open.combo != nullptr && open.combo->IsShown()) DrawDropDown(*open.combo, open.hoverItem, form.Height);
}

void Painter::DrawAreas(const TForm& form, const DropDown& open, const std::vector<PixelRect>& areas) {
  for (const PixelRect& area : areas) {
    const SDL_Rect clip{area.x, area.y, area.width, area.height};
    // Every drawing below stays inside the area; what lies outside is
    // already on screen as the form would draw it.
    SDL_RenderSetClipRect(renderer_, &clip);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, kFace.r, kFace.g, kFace.b, kFace.a);
    SDL_RenderFillRect(renderer_, &clip);
    DrawChildren(form, 0, 0);
    if (open.combo != nullptr && open.combo->IsShown()) DrawDropDown(*open.combo, open.hoverItem, form.Height);
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
}

DrawnFrame Painter::Snapshot(const TForm& form, const DropDown& open) {
  DrawnFrame frame;
  frame.width = static_cast<int>(std::lround(form.Width));
  frame.height = static_cast<int>(std::lround(form.Height));
  Hash layers;
  HashLayers(form, layers);
  frame.layers = layers.Value();
  SnapshotChildren(form, 0, 0, frame);
  if (open.combo != nullptr && open.combo->IsShown()) {
    const TRectF list = DropDownRect(*open.combo, form.Height);
    Hash look;
    HashLook(*open.combo, look);
    look.Add(open.hoverItem);
    // The list is drawn above everything else, as its own part.
    static const char kOpenList = 0;
    frame.parts.push_back(DrawnPart{&kOpenList, ToPixels(Widened(ToRect(SDL_FRect{list.x, list.y, list.width, list.height}))),
                                    look.Value()});
  }
  return frame;
}

void Painter::SnapshotChildren(const TControl& parent, float originX, float originY, DrawnFrame& frame) {
  for (const auto& child : parent.Children()) {
    const TControl& c = *child;
    if (!c.Visible) continue;
    const SDL_FRect rect{originX + c.X, originY + c.Y, c.Width, c.Height};
    Hash look;
    HashLook(c, look);
    frame.parts.push_back(DrawnPart{&c, ToPixels(Widened(Bounds(c, rect))), look.Value()});
    SnapshotChildren(c, rect.x, rect.y, frame);
  }
}

SDL_Rect Painter::Bounds(const TControl& c, const SDL_FRect& rect) {
  const SDL_Rect box = ToRect(rect);
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    if (rect.w <= 0 || rect.h <= 0 || image->RotationAngle == 0) return box;
    // Turned about its centre: within the circle through its corners.
    const double cx = rect.x + rect.w / 2.0, cy = rect.y + rect.h / 2.0;
    const double radius = std::hypot(rect.w, rect.h) / 2.0 + 1;
    const int left = static_cast<int>(std::floor(cx - radius)), top = static_cast<int>(std::floor(cy - radius));
    const int side = static_cast<int>(std::ceil(2 * radius)) + 1;
    return SDL_Rect{left, top, side, side};
  }
  std::string text;
  int pixelSize = 12;
  SDL_Color color = kDefaultText;
  SDL_Rect textBox = box;
  TextAlign align = TextAlign::Center;
  if (c.ClassName() == "TLabel") {
    text = rtl::Utf16ToUtf8(c.Text);
    pixelSize = static_cast<int>(std::lround(c.FontSize));
    color = FromArgb(c.FontColor);
    if (c.AutoSize) textBox.w = 0;
    align = c.TextAlign == "center" ? TextAlign::Center : TextAlign::Leading;
  } else if (c.ClassName() == "TButton" || c.ClassName() == "TEdit" || c.ClassName() == "TMemo") {
    text = rtl::Utf16ToUtf8(c.Text);
  }
  // A text may reach past its control: an autosized label's whole width, a
  // font taller than the box above and below it.
  if (const Text* drawn = TextTexture(text, pixelSize, color)) {
    return UnionOf(box, TextTarget(*drawn, textBox, align));
  }
  return box;
}

void Painter::DrawChildren(const TControl& parent, float originX, float originY) {
  for (const auto& child : parent.Children()) {
    const TControl& c = *child;
    if (!c.Visible) continue;
    const SDL_FRect rect{originX + c.X, originY + c.Y, c.Width, c.Height};
    DrawControl(c, rect);
    DrawChildren(c, rect.x, rect.y);
  }
}

void Painter::DrawControl(const TControl& c, const SDL_FRect& rect) {
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    DrawImage(*image, rect);
  } else if (const auto* combo = dynamic_cast<const TComboBox*>(&c)) {
    DrawCombo(*combo, rect);
  } else if (c.ClassName() == "TLabel") {
    DrawText(rtl::Utf16ToUtf8(c.Text), static_cast<int>(std::lround(c.FontSize)), FromArgb(c.FontColor),
             c.AutoSize ? SDL_Rect{ToRect(rect).x, ToRect(rect).y, 0, ToRect(rect).h} : ToRect(rect),
             c.TextAlign == "center" ? TextAlign::Center : TextAlign::Leading);
  } else if (c.ClassName() == "TPanel") {
    FillRect(ToRect(rect), SDL_Color{8, 12, 24, 110});
    FrameRect(ToRect(rect), SDL_Color{200, 180, 120, 120});
  } else if (const auto* bar = dynamic_cast<const TProgressBar*>(&c)) {
    FillRect(ToRect(rect), SDL_Color{30, 30, 30, 200});
    const float span = bar->Max - bar->Min;
    const float part = span > 0 ? std::clamp((bar->Value - bar->Min) / span, 0.0f, 1.0f) : 0.0f;
    FillRect(ToRect(SDL_FRect{rect.x, rect.y, rect.w * part, rect.h}), SDL_Color{60, 170, 90, 255});
  } else if (c.ClassName() == "TButton" || c.ClassName() == "TEdit" || c.ClassName() == "TMemo") {
    FillRect(ToRect(rect), SDL_Color{230, 230, 230, 255});
    FrameRect(ToRect(rect), kComboBorder);
    DrawText(rtl::Utf16ToUtf8(c.Text), 12, kDefaultText, ToRect(rect), TextAlign::Center);
  }
}

void Painter::DrawImage(const TImage& image, const SDL_FRect& rect) {
  if (rect.w <= 0 || rect.h <= 0) return;
  SDL_FRect target = rect;
  if (!image.Stretch && image.Bitmap.width > 0 && image.Bitmap.height > 0) {
    // Fitted: the whole picture, proportions kept, centred.
    const float scale = std::min(rect.w / static_cast<float>(image.Bitmap.width),
                                 rect.h / static_cast<float>(image.Bitmap.height));
    target.w = static_cast<float>(image.Bitmap.width) * scale;
    target.h = static_cast<float>(image.Bitmap.height) * scale;
    target.x = rect.x + (rect.w - target.w) / 2;
    target.y = rect.y + (rect.h - target.h) / 2;
  }
  const SDL_Rect whole = ToRect(target);
  SDL_Texture* texture = Picture(image.Bitmap, whole.w, whole.h);
  if (texture == nullptr) return;
  if (image.RotationAngle == 0) {
    SDL_RenderCopy(renderer_, texture, nullptr, &whole);
  } else {
    SDL_RenderCopyEx(renderer_, texture, nullptr, &whole, image.RotationAngle, nullptr, SDL_FLIP_NONE);
  }
}

void Painter::DrawCombo(const TComboBox& combo, const SDL_FRect& rect) {
  const SDL_Rect box = ToRect(rect);
  const bool enabled = combo.Enabled;
  FillRect(box, enabled ? kComboFill : kComboDisabledFill);
  FrameRect(box, kComboBorder);
  const int fontSize = std::max(8, std::min(13, box.h - 8));
  if (const UnicodeString* selected = combo.Selected()) {
    DrawText(rtl::Utf16ToUtf8(*selected), fontSize, enabled ? kComboText : kComboDisabledText,
             SDL_Rect{box.x + 6, box.y, box.w - 24, box.h}, TextAlign::Leading);
  }
  // The drop-down arrow.
  const int cx = box.x + box.w - 11, cy = box.y + box.h / 2;
  SDL_SetRenderDrawColor(renderer_, kComboBorder.r, kComboBorder.g, kComboBorder.b, 255);
  for (int i = 0; i < 4; ++i) SDL_RenderDrawLine(renderer_, cx - 4 + i, cy - 2 + i, cx + 4 - i, cy - 2 + i);
}

void Painter::DrawDropDown(const TComboBox& combo, int hoverItem, float formHeight) {
  const TRectF list = DropDownRect(combo, formHeight);
  const SDL_Rect area = ToRect(SDL_FRect{list.x, list.y, list.width, list.height});
  FillRect(area, SDL_Color{16, 20, 32, 250});
  const int row = static_cast<int>(std::lround(combo.Height));
  const int fontSize = std::max(8, std::min(13, row - 8));
  for (size_t i = 0; i < combo.Items().size(); ++i) {
    const SDL_Rect cell{area.x, area.y + static_cast<int>(i) * row, area.w, row};
    const bool chosen = static_cast<int>(i) == hoverItem ||
                        (hoverItem < 0 && static_cast<int>(i) == combo.ItemIndex());
    if (chosen) FillRect(cell, kListHover);
    DrawText(rtl::Utf16ToUtf8(combo.Items()[i]), fontSize, kComboText, SDL_Rect{cell.x + 6, cell.y, cell.w - 12, cell.h},
             TextAlign::Leading);
  }
  FrameRect(area, kComboBorder);
}

SurfacePtr Painter::Decode(const TBitmap& bitmap) const {
  SDL_Surface* decoded = nullptr;
  if (bitmap.encoded) {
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
  auto source = sources_.find(sourceKey);
  if (source == sources_.end()) {
    if (sources_.size() >= kMaxCachedPictures) sources_.clear();
    source = sources_.emplace(sourceKey, Decode(bitmap)).first;
  }
  if (source->second) {
    SDL_Surface* decoded = source->second.get();
    SurfacePtr scaled;
    if (decoded->w != width || decoded->h != height) {
      scaled.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
      if (scaled && SDL_SoftStretchLinear(decoded, nullptr, scaled.get(), nullptr) != 0) scaled.reset();
    }
    SDL_Surface* picture = scaled ? scaled.get() : decoded;
    // Opaque pictures are copied, not blended: much cheaper per frame.
    bool opaque = true;
    for (int y = 0; y < picture->h && opaque; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) + y * picture->pitch);
      for (int x = 0; x < picture->w; ++x) {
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
  const Text* text = TextTexture(utf8, pixelSize, kDefaultText);
  return text == nullptr ? SDL_Point{0, 0} : SDL_Point{text->width, text->height};
}

void Painter::DrawText(const std::string& utf8, int pixelSize, SDL_Color color, SDL_Rect box, TextAlign align) {
  const Text* text = TextTexture(utf8, pixelSize, color);
  if (text == nullptr) return;
  const SDL_Rect target = TextTarget(*text, box, align);
  const SDL_Rect source{0, 0, target.w, target.h};
  SDL_RenderCopy(renderer_, text->texture.get(), &source, &target);
}

SDL_Rect Painter::TextTarget(const Text& text, SDL_Rect box, TextAlign align) {
  const int width = box.w > 0 && text.width > box.w ? box.w : text.width;
  SDL_Rect target{box.x, box.y + (box.h - text.height) / 2, width, text.height};
  if (align == TextAlign::Center && box.w > 0) target.x = box.x + (box.w - width) / 2;
  return target;
}

void Painter::FillRect(SDL_Rect rect, SDL_Color color) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
  SDL_RenderFillRect(renderer_, &rect);
}

void Painter::FrameRect(SDL_Rect rect, SDL_Color color) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
  SDL_RenderDrawRect(renderer_, &rect);
}

}  // namespace ui::sdl
