/*
 * Wraps a text to a pixel width, sizes a borderless window to the result and runs its two buttons.
 * Create measures at the text size that Draw uses, and only then makes the window, its renderer
 * and the painter. Handle takes SDL events one at a time, keeps the hovered and the pressed button
 * between them, redraws on a hover change or exposure, and returns an answer once an event
 * decides.
 */
#include "platform/backends/sdl/sdl_message_box.h"

#include <SDL2/SDL_syswm.h>

#include <algorithm>

#include "platform/backends/sdl/sdl_window.h"

namespace ui::sdl {

namespace {

constexpr int kTextSize = 15;
constexpr int kCaptionHeight = 30;
constexpr int kLineHeight = 22;
constexpr int kTextLeft = 76;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kMinWidth = 340;
constexpr int kMaxWidth = 620;

// The high bits of the lead byte give the length: 0xE4 shifted right by 4 is 0xE, so three bytes.
// A stray continuation byte counts as one, so the caller still moves on.
size_t Utf8CharLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Grows `line` by one character at a time and breaks it when the next one would pass the width.
// `lastSpace` is a byte index into `line`, or npos while there is no space to break at. The final
// push also gives an empty paragraph its one empty line.
void WrapParagraph(const std::string& paragraph, int maxWidth, const std::function<int(const std::string&)>& measure,
                   std::vector<std::string>& lines) {
  std::string line;
  size_t lastSpace = std::string::npos;
  for (size_t i = 0; i < paragraph.size();) {
    // Limited to what is left, in case the last character is cut short.
    const size_t n = std::min(Utf8CharLength(static_cast<unsigned char>(paragraph[i])), paragraph.size() - i);
    const std::string next = line + paragraph.substr(i, n);
    // An empty line takes its first character even when that alone is too wide; otherwise an empty
    // line would be pushed before it.
    if (!line.empty() && measure(next) > maxWidth) {
      // With "ab cd" in the line and "e" not fitting, "ab" is pushed and "cd" starts the next
      // line, to which "e" is added. If the character that does not fit is itself a space, the
      // whole line is pushed and the space dropped.
      if (lastSpace != std::string::npos && paragraph[i] != ' ') {
        lines.push_back(line.substr(0, lastSpace));
        line = line.substr(lastSpace + 1);
      } else {
        lines.push_back(line);
        line.clear();
      }
      lastSpace = std::string::npos;
      if (paragraph[i] == ' ') {
        i += n;
        continue;
      }
      line += paragraph.substr(i, n);
    } else {
      // The size before the append is the index the space gets in the new line.
      if (paragraph[i] == ' ') lastSpace = line.size();
      line = next;
    }
    i += n;
  }
  lines.push_back(line);
}

}  // namespace

// The part after the last newline is wrapped as well, so "a\n" gives two lines, "a" and an empty
// one.
std::vector<std::string> WrapText(const std::string& utf8, int maxWidth,
                                  const std::function<int(const std::string&)>& measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = utf8.find('\n', start);
    std::string paragraph = utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    WrapParagraph(paragraph, maxWidth, measure, lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::unique_ptr<MessageBoxWindow> MessageBoxWindow::Create(FontCache& fonts, MessageBoxKind kind,
                                                           const std::string& caption, const std::string& text,
                                                           SDL_Window* over, std::string* error) {
  TTF_Font* font = fonts.At(kTextSize);
  const auto measure = [font](const std::string& s) {
    int w = 0, h = 0;
    // Without a usable font the width is estimated at 8 pixels a byte, so the box still gets a
    // size.
    if (font == nullptr || TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return static_cast<int>(s.size()) * 8;
    return w;
  };
  std::vector<std::string> lines = WrapText(text, kMaxWidth - kTextLeft - 24, measure);
  int widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, measure(line));
  // Lines are wrapped at 620 - 76 - 24 = 520 pixels. A line that wide asks for 624 and is held to
  // 620, which still leaves 24 to its right.
  const int width = std::clamp(kTextLeft + widest + 28, kMinWidth, kMaxWidth);
  // The minimum of 40 leaves room for the sign, whose disc is 37 rows high.
  const int textHeight = std::max(static_cast<int>(lines.size()) * kLineHeight, 40);
  const int height = kCaptionHeight + 22 + textHeight + 22 + kButtonHeight + 16;

  auto box = std::unique_ptr<MessageBoxWindow>(new MessageBoxWindow(kind, caption, std::move(lines), width, height));
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (over != nullptr) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(over, &ox, &oy);
    SDL_GetWindowSize(over, &ow, &oh);
    x = ox + (ow - width) / 2;
    y = oy + (oh - height) / 2;
  }
  box->window_.reset(SDL_CreateWindow(caption.c_str(), x, y, width, height,
                                      SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR));
  if (box->window_) box->renderer_ = MakeRenderer(box->window_.get());
  if (!box->window_ || !box->renderer_) {
    if (error != nullptr) *error = SDL_GetError();
    return nullptr;
  }
  // The painter works on the raw renderer. It is declared after renderer_ and window_, so it is
  // destroyed first, then the renderer, then the window.
  box->painter_ = std::make_unique<Painter>(box->renderer_.get(), fonts);
  SDL_RaiseWindow(box->window_.get());
  return box;
}

MessageBoxWindow::MessageBoxWindow(MessageBoxKind kind, std::string caption, std::vector<std::string> lines,
                                   int width, int height)
    : kind_(kind), caption_(std::move(caption)), lines_(std::move(lines)), width_(width), height_(height) {}

// Laid out from the right edge: in a box 340 wide, Cancel starts at 236 and OK at 138. Draw and
// ButtonAt share it, so the area that reacts is the area drawn.
SDL_Rect MessageBoxWindow::ButtonRect(int button) const {
  const int right = width_ - 16 - (button == kOk ? kButtonWidth + 10 : 0);
  return SDL_Rect{right - kButtonWidth, height_ - 16 - kButtonHeight, kButtonWidth, kButtonHeight};
}

int MessageBoxWindow::ButtonAt(int x, int y) const {
  const SDL_Point p{x, y};
  for (int b : {kOk, kCancel}) {
    const SDL_Rect r = ButtonRect(b);
    if (SDL_PointInRect(&p, &r)) return b;
  }
  return kNone;
}

void MessageBoxWindow::Draw() {
  Painter& p = *painter_;
  SDL_SetRenderDrawColor(renderer_.get(), 246, 246, 248, 255);
  SDL_RenderClear(renderer_.get());
  p.FillRect(SDL_Rect{0, 0, width_, kCaptionHeight}, SDL_Color{34, 44, 70, 255});
  p.DrawText(caption_, 14, SDL_Color{255, 255, 255, 255}, SDL_Rect{12, 0, width_ - 24, kCaptionHeight},
             TextAlign::Leading);
  p.FrameRect(SDL_Rect{0, 0, width_, height_}, SDL_Color{34, 44, 70, 255});

  // The sign: a blue disc with "i", or a red disc with "×".
  const bool error = kind_ == MessageBoxKind::Error;
  const SDL_Color disc = error ? SDL_Color{200, 40, 40, 255} : SDL_Color{40, 110, 200, 255};
  const int cx = 40, cy = kCaptionHeight + 22 + 18, radius = 18;
  SDL_SetRenderDrawColor(renderer_.get(), disc.r, disc.g, disc.b, 255);
  // Each row is a line whose half width is the largest dx with dx² + dy² within 18²: 18 in the
  // middle row, 0 (a single pixel) at the top and bottom.
  for (int dy = -radius; dy <= radius; ++dy) {
    int dx = 0;
    while ((dx + 1) * (dx + 1) + dy * dy <= radius * radius) ++dx;
    SDL_RenderDrawLine(renderer_.get(), cx - dx, cy + dy, cx + dx, cy + dy);
  }
  p.DrawText(error ? "\xC3\x97" : "i", 26, SDL_Color{255, 255, 255, 255}, SDL_Rect{cx - radius, cy - radius, 2 * radius, 2 * radius},
             TextAlign::Center);

  int y = kCaptionHeight + 22;
  for (const std::string& line : lines_) {
    p.DrawText(line, kTextSize, SDL_Color{20, 20, 24, 255}, SDL_Rect{kTextLeft, y, 0, kLineHeight}, TextAlign::Leading);
    y += kLineHeight;
  }
  for (int b : {kOk, kCancel}) {
    const SDL_Rect r = ButtonRect(b);
    p.FillRect(r, b == hover_ ? SDL_Color{210, 224, 246, 255} : SDL_Color{228, 228, 232, 255});
    p.FrameRect(r, b == kOk ? SDL_Color{40, 110, 200, 255} : SDL_Color{150, 150, 160, 255});
    p.DrawText(b == kOk ? "OK" : "Cancel", 14, SDL_Color{20, 20, 24, 255}, r, TextAlign::Center);
  }
  SDL_RenderPresent(renderer_.get());
}

// The event's window ID is not looked at, so the caller passes in only events meant for this box.
std::optional<MessageBoxResult> MessageBoxWindow::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) return MessageBoxResult::Ok;
      if (event.key.keysym.sym == SDLK_ESCAPE) return MessageBoxResult::Cancel;
      break;
    case SDL_MOUSEMOTION: {
      const int hover = ButtonAt(event.motion.x, event.motion.y);
      if (hover != hover_) {
        hover_ = hover;
        Draw();
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT) pressed_ = ButtonAt(event.button.x, event.button.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT) {
        const int released = ButtonAt(event.button.x, event.button.y);
        // A click needs press and release on the same button. Sliding off before the release gives
        // no answer, and pressed_ is reset either way.
        const bool clicked = released != kNone && released == pressed_;
        pressed_ = kNone;
        if (clicked) return released == kOk ? MessageBoxResult::Ok : MessageBoxResult::Cancel;
      }
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return MessageBoxResult::Cancel;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) Draw();
      break;
    default:
      break;
  }
  return std::nullopt;
}

void MessageBoxWindow::Beep() const {
  SDL_SysWMinfo info;
  // SDL requires the version to be filled in before SDL_GetWindowWMInfo is called.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_.get(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    XBell(info.info.x11.display, 0);
    // XBell only queues its request; the flush sends it at once.
    XFlush(info.info.x11.display);
  }
}

}  // namespace ui::sdl
