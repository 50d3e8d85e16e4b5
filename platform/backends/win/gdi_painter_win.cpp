/*
 * Draws a form's controls with GDI into a memory bitmap. DrawForm is DrawAreas over the whole
 * target: each area becomes the clip, is filled with the face colour, and gets the shown controls
 * and then an open list drawn over it. Pictures go from Decode into Source's cache of decoded
 * pixels and on to PictureAt's cache of scaled surfaces, while turned ones are computed anew at
 * each draw. Snapshot takes its bounds from the same measuring and placing as the drawing, so they
 * match what is painted.
 */
#include "platform/backends/win/gdi_painter.h"

#include <wincodec.h>

#include <algorithm>
#include <cmath>

#include "platform/os/wide_win.h"
#include "platform/ui/com_win.h"

namespace ui::win {

namespace {

// The limit for each of the two picture caches. A full cache is emptied as a whole before the next
// entry goes in.
constexpr size_t kMaxCachedPictures = 96;

// The faces tried in turn: the Chinese UI faces of Windows, the one wine
// and most Linux desktops bring for Chinese, then wine's own UI face.
constexpr const wchar_t* kPreferredFaces[] = {L"Microsoft YaHei", L"SimHei", L"WenQuanYi Micro Hei", L"Tahoma"};

int CALLBACK NoteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration, as one hit is enough.
  return 0;
}

// Given a face name, the enumeration calls back only for fonts of that name, so a single call of
// NoteFace proves the face is there. DEFAULT_CHARSET keeps the search open to fonts of every
// character set.
bool HasFace(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  // The structure starts zeroed, so stopping one character short of the array leaves a terminator
  // in place.
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  return found;
}

// A premultiplied BGRA pixel from its channels.
uint32_t Pack(double b, double g, double r, double a) {
  // Without the clamp a sum that rounds past 255 would spill into the neighbouring channel.
  const auto c = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return c(b) | c(g) << 8 | c(r) << 16 | c(a) << 24;
}

// The picture at (x, y) in its own pixel coordinates (pixel centres at
// .5), mixed from the four nearest pixels; transparent outside it.
uint32_t Sample(const Pixels& p, double x, double y) {
  // Moves pixel centres to whole numbers. For x = 2.25 this gives 1.75, so pixel 1 is weighted
  // 0.25 and pixel 2 is weighted 0.75.
  x -= 0.5;
  y -= 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  double sum[4] = {0, 0, 0, 0};
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const int px = x0 + dx, py = y0 + dy;
      // A neighbour outside adds nothing, so colour and alpha fall off together at the border.
      // That fits premultiplied pixels, whose colour is already scaled by alpha.
      if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
      const double w = (dx != 0 ? fx : 1 - fx) * (dy != 0 ? fy : 1 - fy);
      const uint32_t v = p.bgra[static_cast<size_t>(py) * p.width + px];
      for (int ch = 0; ch < 4; ++ch) sum[ch] += w * ((v >> (8 * ch)) & 0xFF);
    }
  }
  return Pack(sum[0], sum[1], sum[2], sum[3]);
}

// Reads the encoded bytes when the bitmap holds them, else the file at its path, and converts the
// first frame. Any failing step gives nullptr.
std::unique_ptr<Pixels> Decode(const TBitmap& bitmap) {
  // WIC is built on COM, which has to be started on this thread before the factory can be created.
  if (FAILED(StartComForThread())) return nullptr;
  Com<IWICImagingFactory> factory;
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory.p)))) {
    return nullptr;
  }
  Com<IWICBitmapDecoder> decoder;
  Com<IWICStream> stream;
  HRESULT result = S_OK;
  if (bitmap.encoded) {
    result = factory.p->CreateStream(&stream.p);
    if (SUCCEEDED(result)) {
      // The stream reads these bytes in place instead of copying them, so they must stay alive
      // until CopyPixels below is done. The const_cast only satisfies the parameter type.
      result = stream.p->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bitmap.encoded->data())),
                                              static_cast<DWORD>(bitmap.encoded->size()));
    }
    if (SUCCEEDED(result)) {
      result = factory.p->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnLoad, &decoder.p);
    }
  } else {
    const std::wstring path = os::win::Widen(bitmap.path);
    result = factory.p->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                                  &decoder.p);
  }
  if (FAILED(result)) return nullptr;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICFormatConverter> converter;
  // Whatever the file's format, the result is premultiplied BGRA, the form that AlphaBlend expects
  // and that Sample can mix channel by channel.
  if (FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(factory.p->CreateFormatConverter(&converter.p)) ||
      FAILED(converter.p->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom))) {
    return nullptr;
  }
  auto pixels = std::make_unique<Pixels>();
  UINT width = 0, height = 0;
  if (FAILED(converter.p->GetSize(&width, &height)) || width == 0 || height == 0) return nullptr;
  pixels->width = static_cast<int>(width);
  pixels->height = static_cast<int>(height);
  pixels->bgra.resize(static_cast<size_t>(width) * height);
  // A row is exactly width * 4 bytes, without padding, which matches the packed vector.
  if (FAILED(converter.p->CopyPixels(nullptr, width * 4, width * height * 4,
                                     reinterpret_cast<BYTE*>(pixels->bgra.data())))) {
    return nullptr;
  }
  return pixels;
}

std::unique_ptr<Surface> SurfaceOf(const Pixels& pixels) {
  auto surface = std::make_unique<Surface>(pixels.width, pixels.height);
  if (!surface->Valid()) return nullptr;
  // Rows of 32-bit pixels need no padding in a DIB either, so all of them are copied as one block.
  std::copy(pixels.bgra.begin(), pixels.bgra.end(), surface->Bits());
  return surface;
}

}  // namespace

bool Pixels::Opaque() const {
  return std::all_of(bgra.begin(), bgra.end(), [](uint32_t v) { return (v >> 24) == 0xFF; });
}

Pixels Scaled(const Pixels& source, int width, int height) {
  Pixels out;
  out.width = width;
  out.height = height;
  out.bgra.resize(static_cast<size_t>(std::max(0, width)) * std::max(0, height));
  // A source without pixels gives a fully transparent result of the size asked for.
  if (source.width <= 0 || source.height <= 0) return out;
  const double sx = static_cast<double>(source.width) / width, sy = static_cast<double>(source.height) / height;
  for (int y = 0; y < height; ++y) {
    // The edges repeat their pixels: a stretched picture keeps its border.
    const double fy = std::clamp((y + 0.5) * sy, 0.5, source.height - 0.5);
    for (int x = 0; x < width; ++x) {
      // Widening 2 pixels to 4, x = 0 maps to 0.25 and is held at 0.5, which is pure pixel 0; x =
      // 1 maps to 0.75, three quarters of pixel 0 and one quarter of pixel 1.
      const double fx = std::clamp((x + 0.5) * sx, 0.5, source.width - 0.5);
      out.bgra[static_cast<size_t>(y) * width + x] = Sample(source, fx, fy);
    }
  }
  return out;
}

// Walks over the target pixels and looks up where each comes from, so the result has no holes, as
// carrying source pixels forward could leave.
Pixels Turned(const Pixels& source, double degrees, int side) {
  Pixels out;
  out.width = out.height = side;
  out.bgra.assign(static_cast<size_t>(side) * side, 0);
  const double angle = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(angle), s = std::sin(angle);
  const double half = side / 2.0, cx = source.width / 2.0, cy = source.height / 2.0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Back from the turned square into the picture: turned the other way.
      const double dx = x + 0.5 - half, dy = y + 0.5 - half;
      // At 90 degrees c is 0 and s is 1: the target point 10 to the right of the centre is read
      // from 10 above the picture's centre. The top thus moves to the right, which is clockwise.
      const double px = c * dx + s * dy + cx, py = -s * dx + c * dy + cy;
      // Up to half a pixel outside the picture Sample still finds a neighbour inside, which
      // softens the turned edge. Farther out there is none, and the pixel keeps its transparent
      // zero.
      if (px < -0.5 || py < -0.5 || px > source.width + 0.5 || py > source.height + 0.5) continue;
      out.bgra[static_cast<size_t>(y) * side + x] = Sample(source, px, py);
    }
  }
  return out;
}

Fonts::Fonts() {
  for (const wchar_t* face : kPreferredFaces) {
    if (HasFace(face)) {
      face_ = face;
      break;
    }
  }
  if (face_.empty()) {
    LOGFONTW gui{};
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
    face_ = gui.lfFaceName;
  }
}

Fonts::~Fonts() {
  for (auto& [size, font] : fonts_) ::DeleteObject(font);
}

HFONT Fonts::At(int pixelSize) {
  // Sizes beyond the limits share the entry of the nearest limit, so the map stays small.
  pixelSize = std::clamp(pixelSize, 4, 200);
  auto it = fonts_.find(pixelSize);
  if (it == fonts_.end()) {
    // A negative height asks for the height of the characters; a positive one would mean the whole
    // cell with its internal leading.
    HFONT font = ::CreateFontW(-pixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                               CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, face_.c_str());
    it = fonts_.emplace(pixelSize, font).first;
  }
  return it->second;
}

Surface::Surface(int width, int height) : width_(width), height_(height) {
  // A surface without area gets neither DC nor bits, so Valid reports false.
  if (width <= 0 || height <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = ::CreateCompatibleDC(nullptr);
  bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
  // Whichever of the two was created is still released by the destructor; clearing bits_ is what
  // makes Valid report false.
  if (dc_ == nullptr || bitmap_ == nullptr) {
    bits_ = nullptr;
    return;
  }
  old_ = ::SelectObject(dc_, bitmap_);
}

Surface::~Surface() {
  // GDI does not delete a bitmap that is selected into a DC, so the old one goes back in first,
  // then the bitmap is deleted, then the DC.
  if (dc_ != nullptr && old_ != nullptr) ::SelectObject(dc_, old_);
  if (bitmap_ != nullptr) ::DeleteObject(bitmap_);
  if (dc_ != nullptr) ::DeleteDC(dc_);
}

void Painter::DrawForm(const TForm& form, const DropDown& open) {
  DrawAreas(form, open, {PixelRect{0, 0, target_.Width(), target_.Height()}});
}

void Painter::DrawAreas(const TForm& form, const DropDown& open, const std::vector<PixelRect>& areas) {
  for (const PixelRect& area : areas) {
    // Every drawing below stays inside the area; what lies outside is
    // already in the bitmap as the form would draw it.
    HRGN clip = ::CreateRectRgn(area.x, area.y, area.x + area.width, area.y + area.height);
    ::SelectClipRgn(target_.Dc(), clip);
    ::DeleteObject(clip);
    // The platform style's face colour, for forms without a picture of their own.
    FillRect(area, colours::kFace);
    ForEachShown(form, [this](const TControl& c, const TRectF& rect) { DrawControl(c, rect); });
    // The list comes after all the controls because it lies over those beneath its combo box.
    if (open.combo != nullptr && open.combo->IsShown()) DrawDropDown(*open.combo, open.hoverItem, form.Height);
  }
  ::SelectClipRgn(target_.Dc(), nullptr);
  ::GdiFlush();
}

DrawnFrame Painter::Snapshot(const TForm& form, const DropDown& open) {
  return SnapshotForm(form, open, [this](const TControl& c, const TRectF& rect) { return Bounds(c, rect); });
}

PixelRect Painter::Bounds(const TControl& c, const TRectF& rect) {
  const PixelRect box = RoundedRect(rect);
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    // An unturned picture stays inside its box, while the corners of a turned one can reach beyond
    // it.
    if (rect.width <= 0 || rect.height <= 0 || image->RotationAngle == 0) return box;
    return TurnedBounds(rect);
  }
  // A text may reach past its control: an autosized label's whole width, a
  // font taller than the box above and below it.
  const std::optional<ControlText> text = TextOf(c);
  if (!text || text->text.empty()) return box;
  const SIZE size = MeasureText(text->text, text->pixelSize);
  // DrawControlText calls TextPlace with the same arguments; the two must stay alike, or the
  // bounds would no longer cover the text that is drawn. The union keeps the box itself included
  // when the text is smaller.
  return Union(box, TextPlace(size.cx, size.cy, text->cut ? box : PixelRect{box.x, box.y, 0, box.height},
                              text->centred));
}

void Painter::DrawControlText(const ControlText& text, const PixelRect& box) {
  if (text.text.empty()) return;
  const SIZE size = MeasureText(text.text, text.pixelSize);
  DrawTextAt(text.text, text.pixelSize, TextColour(text.argb),
             TextPlace(size.cx, size.cy, text.cut ? box : PixelRect{box.x, box.y, 0, box.height}, text.centred));
}

// A control that matches none of these kinds draws nothing of its own.
void Painter::DrawControl(const TControl& c, const TRectF& rect) {
  const PixelRect box = RoundedRect(rect);
  if (const auto* image = dynamic_cast<const TImage*>(&c)) {
    DrawImage(*image, rect);
  } else if (const auto* combo = dynamic_cast<const TComboBox*>(&c)) {
    DrawCombo(*combo, box);
  } else if (c.ClassName() == "TLabel") {
    DrawControlText(*TextOf(c), box);
  } else if (c.ClassName() == "TPanel") {
    FillRect(box, colours::kPanelFill);
    FrameRect(box, colours::kPanelFrame);
  } else if (const auto* bar = dynamic_cast<const TProgressBar*>(&c)) {
    FillRect(box, colours::kBarTrack);
    const float span = bar->Max - bar->Min;
    // With Min 0, Max 200 and Value 50 a quarter of the track is filled. A range of zero or less
    // gives an empty bar and avoids the division.
    const float part = span > 0 ? std::clamp((bar->Value - bar->Min) / span, 0.0f, 1.0f) : 0.0f;
    FillRect(RoundedRect(TRectF{rect.x, rect.y, rect.width * part, rect.height}), colours::kBarFill);
  } else if (c.ClassName() == "TButton" || c.ClassName() == "TEdit" || c.ClassName() == "TMemo") {
    FillRect(box, colours::kButtonFace);
    FrameRect(box, colours::kComboBorder);
    // A class added to this branch also needs a text from TextOf, whose result is dereferenced at
    // once.
    DrawControlText(*TextOf(c), box);
  }
}

void Painter::DrawImage(const TImage& image, const TRectF& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const TRectF target = PictureRect(image, rect);
  const PixelRect whole = RoundedRect(target);
  const Picture* picture = PictureAt(image.Bitmap, whole.width, whole.height);
  if (picture == nullptr) return;
  // Without a turn the cached surface is used directly; a turn has to start again from the decoded
  // pixels.
  if (image.RotationAngle == 0) {
    Blend(*picture->surface, whole.x, whole.y, picture->opaque);
    return;
  }
  const Pixels* source = Source(image.Bitmap);
  if (source == nullptr) return;
  const PixelRect turned = TurnedBounds(target);
  std::unique_ptr<Surface> surface =
      SurfaceOf(Turned(Scaled(*source, whole.width, whole.height), image.RotationAngle, turned.width));
  if (!surface) return;
  // The turned picture keeps the centre of the unturned one.
  const int x = whole.x + whole.width / 2 - turned.width / 2, y = whole.y + whole.height / 2 - turned.height / 2;
  // Even an opaque picture leaves the corners of its square transparent once turned, so it is
  // blended, not copied.
  Blend(*surface, x, y, false);
}

void Painter::DrawCombo(const TComboBox& combo, const PixelRect& box) {
  const bool enabled = combo.Enabled;
  FillRect(box, enabled ? colours::kComboFill : colours::kComboDisabledFill);
  FrameRect(box, colours::kComboBorder);
  // A box 20 high gets size 12, one 30 high the upper limit of 13, and one of 16 or less the lower
  // limit of 8.
  const int fontSize = std::max(8, std::min(13, box.height - 8));
  if (const UnicodeString* selected = combo.Selected()) {
    // The text ends 18 pixels before the right edge, and the arrow starts 15 before it, so they do
    // not meet.
    DrawTextIn(*selected, fontSize, enabled ? colours::kComboText : colours::kComboDisabledText,
               PixelRect{box.x + 6, box.y, box.width - 24, box.height});
  }
  // The drop-down arrow.
  const int cx = box.x + box.width - 11, cy = box.y + box.height / 2;
  // Four rows 9, 7, 5 and 3 pixels wide, each centred on cx, make a triangle pointing down.
  for (int i = 0; i < 4; ++i) FillRect(PixelRect{cx - 4 + i, cy - 2 + i, 9 - 2 * i, 1}, colours::kComboBorder);
}

void Painter::DrawDropDown(const TComboBox& combo, int hoverItem, float formHeight) {
  const PixelRect area = RoundedRect(DropDownRect(combo, formHeight));
  FillRect(area, colours::kListFill);
  // Each row is as high as the closed combo box, so the font size follows the same limits as in
  // DrawCombo.
  const int row = static_cast<int>(std::lround(combo.Height));
  const int fontSize = std::max(8, std::min(13, row - 8));
  for (size_t i = 0; i < combo.Items().size(); ++i) {
    const PixelRect cell{area.x, area.y + static_cast<int>(i) * row, area.width, row};
    // The row under the pointer is marked; while the pointer is on none, the selected item is
    // marked instead.
    const bool chosen = static_cast<int>(i) == hoverItem ||
                        (hoverItem < 0 && static_cast<int>(i) == combo.ItemIndex());
    if (chosen) FillRect(cell, colours::kListHover);
    DrawTextIn(combo.Items()[i], fontSize, colours::kComboText,
               PixelRect{cell.x + 6, cell.y, cell.width - 12, cell.height});
  }
  // Comes last because the row fills reach the edge of the list and would cover the frame.
  FrameRect(area, colours::kComboBorder);
}

const Pixels* Painter::Source(const TBitmap& bitmap) {
  if (bitmap.IsEmpty()) return nullptr;
  // A file loaded again may hold another picture: each load is its own.
  const std::string key = (bitmap.encoded ? std::string("memory") : bitmap.path) + '#' +
                          std::to_string(bitmap.generation);
  auto it = sources_.find(key);
  if (it == sources_.end()) {
    // Emptying the cache frees the pixels behind earlier results, so a returned pointer must not
    // be kept across another call.
    if (sources_.size() >= kMaxCachedPictures) sources_.clear();
    // A picture that cannot be decoded stays undrawn (and is not tried again).
    it = sources_.emplace(key, Decode(bitmap)).first;
  }
  return it->second.get();
}

const Painter::Picture* Painter::PictureAt(const TBitmap& bitmap, int width, int height) {
  if (bitmap.IsEmpty() || width <= 0 || height <= 0) return nullptr;
  // The size belongs to the key, so one picture shown at two sizes has two entries: "a.png" in
  // generation 1 at 64 by 48 is "a.png#1@64x48".
  const std::string key = (bitmap.encoded ? std::string("memory") : bitmap.path) + '#' +
                          std::to_string(bitmap.generation) + '@' + std::to_string(width) + 'x' +
                          std::to_string(height);
  auto it = pictures_.find(key);
  if (it == pictures_.end()) {
    if (pictures_.size() >= kMaxCachedPictures) pictures_.clear();
    Picture picture;
    if (const Pixels* source = Source(bitmap)) {
      // At its own size the picture is taken over as it is, without resampling.
      const Pixels scaled =
          source->width == width && source->height == height ? *source : Scaled(*source, width, height);
      picture.surface = SurfaceOf(scaled);
      // Opaque pictures are copied, not blended: much cheaper per frame.
      picture.opaque = scaled.Opaque();
    }
    it = pictures_.emplace(key, std::move(picture)).first;
  }
  // A picture that could not be decoded has an entry without a surface. The caller sees nullptr,
  // and later draws find that entry again.
  return it->second.surface ? &it->second : nullptr;
}

void Painter::Blend(const Surface& source, int x, int y, bool opaque) {
  if (opaque) {
    ::BitBlt(target_.Dc(), x, y, source.Width(), source.Height(), source.Dc(), 0, 0, SRCCOPY);
    return;
  }
  // The constant 255 leaves the opacity to each pixel's own alpha, and AC_SRC_ALPHA tells GDI that
  // the colours are premultiplied.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(target_.Dc(), x, y, source.Width(), source.Height(), source.Dc(), 0, 0, source.Width(),
               source.Height(), blend);
}

SIZE Painter::MeasureText(const UnicodeString& text, int pixelSize) {
  SIZE size{0, 0};
  if (text.empty()) return size;
  // The previous font is put back afterwards, so no font owned by Fonts stays selected in the DC,
  // where it could not be deleted properly.
  HGDIOBJ old = ::SelectObject(target_.Dc(), fonts_.At(pixelSize));
  ::GetTextExtentPoint32W(target_.Dc(), reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()),
                          &size);
  ::SelectObject(target_.Dc(), old);
  return size;
}

void Painter::DrawTextIn(const UnicodeString& text, int pixelSize, Rgba color, const PixelRect& box) {
  if (text.empty()) return;
  const SIZE size = MeasureText(text, pixelSize);
  DrawTextAt(text, pixelSize, color, TextPlace(size.cx, size.cy, box, false));
}

// DT_NOPREFIX keeps an ampersand from being read as a shortcut mark. Callers work out `place` with
// TextPlace from the size measured in the same font.
void Painter::DrawTextAt(const UnicodeString& text, int pixelSize, Rgba color, const PixelRect& place) {
  if (place.Empty()) return;
  HDC dc = target_.Dc();
  HGDIOBJ old = ::SelectObject(dc, fonts_.At(pixelSize));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(color.r, color.g, color.b));
  // Cut at its place, as a line too long for its box is.
  RECT r{place.x, place.y, place.x + place.width, place.y + place.height};
  ::DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP);
  ::SelectObject(dc, old);
}

void Painter::FillRect(const PixelRect& rect, Rgba color) {
  const PixelRect& r = rect;
  if (r.Empty() || color.a == 0) return;
  // A solid brush covers only the fully opaque case and is deleted right after its one use.
  if (color.a == 255) {
    HBRUSH brush = ::CreateSolidBrush(RGB(color.r, color.g, color.b));
    const RECT area{r.x, r.y, r.x + r.width, r.y + r.height};
    ::FillRect(target_.Dc(), &area, brush);
    ::DeleteObject(brush);
    return;
  }
  // GDI fills are opaque: a translucent one is one pixel of the colour
  // stretched over the rectangle at the colour's opacity.
  if (!dot_) dot_ = std::make_unique<Surface>(1, 1);
  if (!dot_->Valid()) return;
  dot_->Bits()[0] = Pack(color.b, color.g, color.r, 255);
  ::GdiFlush();
  // With the last field 0 the dot's own alpha is ignored and color.a applies to the whole fill:
  // 128 gives about half the colour and half of what was there.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, color.a, 0};
  ::AlphaBlend(target_.Dc(), r.x, r.y, r.width, r.height, dot_->Dc(), 0, 0, 1, 1, blend);
}

// The edges do not overlap: the sides leave out the first and last row, so a translucent colour is
// not laid twice on the corners. A 4 × 3 frame is 4 + 4 + 1 + 1 = 10 pixels; with a height of 1 or
// 2 there are no sides, and with a width of 1 only one.
void Painter::FrameRect(const PixelRect& r, Rgba color) {
  if (r.Empty()) return;
  FillRect(PixelRect{r.x, r.y, r.width, 1}, color);
  if (r.height > 1) FillRect(PixelRect{r.x, r.y + r.height - 1, r.width, 1}, color);
  if (r.height > 2) {
    FillRect(PixelRect{r.x, r.y + 1, 1, r.height - 2}, color);
    if (r.width > 1) FillRect(PixelRect{r.x + r.width - 1, r.y + 1, 1, r.height - 2}, color);
  }
}

}  // namespace ui::win
