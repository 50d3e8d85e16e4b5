/*
 * Shows a form in an SDL window, turns SDL events into input for its controls and runs message
 * boxes in a nested loop. WaitForEvents takes events from SDL, Route hands each one to the form's
 * window or to the box on top, and DrawIfChanged then presents what differs from the last frame.
 * While boxes_ is not empty, events for the top box pass through boxEvents_ to
 * ShowBoxOnLoopThread, which itself calls WaitForEvents. Until ShowForm has made a window, draws
 * do nothing and window events are dropped.
 */
#include "platform/backends/sdl/sdl_backend.h"

#include <SDL2/SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "platform/rtl/thread.h"
#include "platform/ui/application.h"

namespace ui {

namespace {

// Translates bit by bit because the two sets of flags need not share values: SDL's mask 5, left
// and right held, becomes ssLeft | ssRight.
int ShiftState(Uint32 sdlButtons) {
  int state = 0;
  if ((sdlButtons & SDL_BUTTON_LMASK) != 0) state |= ssLeft;
  if ((sdlButtons & SDL_BUTTON_RMASK) != 0) state |= ssRight;
  if ((sdlButtons & SDL_BUTTON_MMASK) != 0) state |= ssMiddle;
  return state;
}

int MouseButton(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_RIGHT:
      return mbRight;
    case SDL_BUTTON_MIDDLE:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// Gives 0 for event types that are not listed, the wake event among them. SDL numbers windows from
// 1, so 0 matches neither the form's window nor a box.
Uint32 WindowOf(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    default:
      return 0;
  }
}

// The window's pixels are not what was drawn any more: the window system
// asks for them again, or a new size gave the window a new frame.
bool LostPixels(const SDL_WindowEvent& e) {
  return e.event == SDL_WINDOWEVENT_EXPOSED || e.event == SDL_WINDOWEVENT_SIZE_CHANGED;
}

}  // namespace

std::unique_ptr<SdlBackend> SdlBackend::Open(bool verbose, std::ostream& out, std::ostream& err, std::string* why) {
  // SIGTERM and SIGINT keep their ordinary meaning: the launcher ends, as it
  // does headless, whatever the window shows.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // The software renderer presents through the window system's own shared
  // memory image; SDL would otherwise put an OpenGL renderer behind it, which
  // on a display without a GPU costs a core at the spinner's 50 frames.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The hints above come first because SDL reads them while it starts up and creates windows and
  // renderers.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (why != nullptr) *why = SDL_GetError();
    return nullptr;
  }
  // When the display cannot be opened SDL falls back to drawing into memory;
  // that counts as no display unless it was asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  const char* named = std::getenv("SDL_VIDEODRIVER");
  // With SDL_VIDEODRIVER unset, "dummy" is a fallback and is refused; with SDL_VIDEODRIVER=dummy
  // the same driver is accepted.
  if ((driver == "offscreen" || driver == "dummy") && (named == nullptr || driver != named)) {
    if (why != nullptr) *why = "the display cannot be opened";
    SDL_Quit();
    return nullptr;
  }
  if (TTF_Init() != 0) {
    // The message is copied out before SDL_Quit, since the text belongs to the library.
    if (why != nullptr) *why = TTF_GetError();
    SDL_Quit();
    return nullptr;
  }
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  const Uint32 wakeEvent = SDL_RegisterEvents(1);
  // A font for Simplified Chinese is preferred; the general sans-serif one is looked up only when
  // that search finds nothing.
  std::string font = sdl::FindFontFile(":lang=zh-cn");
  if (font.empty()) font = sdl::FindFontFile("sans-serif");
  return std::unique_ptr<SdlBackend>(new SdlBackend(verbose, out, err, wakeEvent, std::move(font)));
}

SdlBackend::SdlBackend(bool verbose, std::ostream& out, std::ostream& err, Uint32 wakeEvent, std::string fontFile)
    : WindowBackend(verbose, out, err), wakeEvent_(wakeEvent), fonts_(std::move(fontFile)) {}

// Textures belong to the window's renderer, so the painter goes before the window. Members are
// otherwise destroyed after this body, when TTF_Quit has already run, so the font cache is
// replaced by an empty one here.
SdlBackend::~SdlBackend() {
  router_.reset();
  painter_.reset();
  window_.reset();
  fonts_ = sdl::FontCache(std::string());
  IMG_Quit();
  TTF_Quit();
  SDL_Quit();
}

// A query that fails leaves the default values of ScreenMetrics in place. The horizontal density
// is the one used, rounded to a whole number: 96.4 becomes 96.
ScreenMetrics SdlBackend::Screen() const {
  ScreenMetrics screen;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    screen.width = mode.w;
    screen.height = mode.h;
  }
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, nullptr, &dpi, nullptr) == 0 && dpi > 0) screen.dpi = static_cast<int>(std::lround(dpi));
  return screen;
}

void SdlBackend::ShowForm(TForm& form) {
  std::string error;
  window_ = sdl::FormWindow::Create(form, &error);
  if (!window_) {
    err_ << "cannot open the window: " << error << std::endl;
    return;
  }
  painter_ = std::make_unique<sdl::Painter>(window_->Renderer(), fonts_);
  SDL_RendererInfo info{};
  // Drawing only parts relies on the old pixels still being there after a present, which holds for
  // the software renderer; with another one every draw covers the whole window.
  keepsFrame_ = SDL_GetRendererInfo(window_->Renderer(), &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  // A new window has no earlier frame to compare with, so the first draw is forced.
  drawn_ = DrawnFrame{};
  router_ = std::make_unique<PointerRouter>(form, [](const std::function<void()>& handler) {
    if (Application != nullptr) {
      Application->Loop().Guard(handler);
    } else {
      handler();
    }
  });
  DrawIfChanged(true);
}

void SdlBackend::FormChanged(TForm& form) {
  if (window_ && &window_->Form() == &form) DrawIfChanged(false);
}

// The signature is a cheap first test that ends most idle calls; only when it differs, or the draw
// is forced, is a snapshot taken and compared with drawn_. The areas must be worked out before
// drawn_ takes over the new frame.
void SdlBackend::DrawIfChanged(bool force) {
  if (!window_) return;
  window_->Sync();
  const sdl::DropDown open = router_ ? router_->Open() : sdl::DropDown{};
  const uint64_t signature = sdl::DrawnStateSignature(window_->Form(), open);
  if (!force && signature == drawnSignature_) return;
  drawnSignature_ = signature;
  TForm& form = window_->Form();
  DrawnFrame frame = painter_->Snapshot(form, open);
  // A forced draw (the window system lost the pixels) draws everything.
  std::vector<PixelRect> areas =
      force || !keepsFrame_ ? std::vector<PixelRect>{PixelRect{0, 0, frame.width, frame.height}}
                            : ChangedAreas(drawn_, frame);
  drawn_ = std::move(frame);
  if (areas.empty()) return;
  const bool whole = areas.size() == 1 && areas.front() == PixelRect{0, 0, drawn_.width, drawn_.height};
  if (whole) {
    painter_->DrawForm(form, open);
    SDL_RenderPresent(window_->Renderer());
  } else {
    painter_->DrawAreas(form, open, areas);
    // The flush carries out the queued drawing on the window's surface before the listed
    // rectangles of that surface are shown.
    SDL_RenderFlush(window_->Renderer());
    std::vector<SDL_Rect> rects;
    for (const PixelRect& a : areas) rects.push_back(SDL_Rect{a.x, a.y, a.width, a.height});
    SDL_UpdateWindowSurfaceRects(window_->Window(), rects.data(), static_cast<int>(rects.size()));
  }
  for (const PixelRect& a : areas) pixelsDrawn_ += static_cast<uint64_t>(a.Area());
  ++framesDrawn_;
}

void SdlBackend::Dispatch(const SDL_Event& e) {
  if (e.type == wakeEvent_) {
    wakePending_ = false;
    return;
  }
  if (!window_ || WindowOf(e) != window_->Id()) return;
  PointerRouter& router = *router_;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      router.Move(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), ShiftState(e.motion.state));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // A button event names just its own button, so the held ones are asked for separately. SDL
      // answers with the state after its latest pump, which may already be past this event.
      const Uint32 held = SDL_GetMouseState(nullptr, nullptr);
      const auto x = static_cast<float>(e.button.x), y = static_cast<float>(e.button.y);
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        router.Press(MouseButton(e.button.button), x, y, ShiftState(held));
      } else {
        router.Release(MouseButton(e.button.button), x, y, ShiftState(held));
      }
      break;
    }
    case SDL_WINDOWEVENT:
      // The window takes in the event first, so a redraw for a new size sees the window as it is
      // now.
      window_->OnWindowEvent(e.window);
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) router.Leave();
      if (LostPixels(e.window)) DrawIfChanged(true);
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        TForm& form = window_->Form();
        if (Application != nullptr) {
          Application->Loop().Guard([&form] { form.Close(); });
        } else {
          form.Close();
        }
      }
      break;
    default:
      break;
  }
}

// The wake event also passes here; with a box open it has no window and so reaches
// DispatchWhileBoxOpen.
void SdlBackend::Route(const SDL_Event& e) {
  if (boxes_.empty()) {
    Dispatch(e);
  } else if (WindowOf(e) == boxes_.back()->Id()) {
    boxEvents_.push_back(e);
  } else {
    DispatchWhileBoxOpen(e);
  }
}

void SdlBackend::Pump() { WaitForEvents(0); }

// Changes made since the last pass are drawn before sleeping, or they would stay unseen until the
// next event. Queued events are then handled as one batch with one AfterDispatch and one closing
// draw, so ten mouse moves do not cost ten frames. A timeout returns without either.
void SdlBackend::WaitForEvents(int timeoutMs) {
  DrawIfChanged(false);
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, timeoutMs) == 0) return;
  Route(e);
  while (SDL_PollEvent(&e) != 0) Route(e);
  if (Application != nullptr) Application->Loop().AfterDispatch();
  DrawIfChanged(false);
}

void SdlBackend::Wake() {
  // Repeated wakes share one queued event. Both dispatch paths must clear the flag on receiving
  // it, or later wakes would be swallowed; a failed push clears it so the next call tries again.
  if (wakePending_.exchange(true)) return;
  SDL_Event e{};
  e.type = wakeEvent_;
  if (SDL_PushEvent(&e) < 0) wakePending_ = false;
}

void SdlBackend::DispatchWhileBoxOpen(const SDL_Event& e) {
  if (e.type == wakeEvent_) {
    wakePending_ = false;
    return;
  }
  // The window below a box only redraws and follows moves; its input waits.
  if (window_ && WindowOf(e) == window_->Id() && e.type == SDL_WINDOWEVENT) {
    window_->OnWindowEvent(e.window);
    if (LostPixels(e.window)) DrawIfChanged(true);
  }
}

MessageBoxResult SdlBackend::ShowBoxOnLoopThread(MessageBoxKind kind, const UnicodeString& caption,
                                                 const UnicodeString& text) {
  const std::string caption8 = rtl::Utf16ToUtf8(caption), text8 = rtl::Utf16ToUtf8(text);
  std::string error;
  auto box = sdl::MessageBoxWindow::Create(fonts_, kind, caption8, text8, MainWindow(), &error);
  if (!box) {
    // A box that cannot be created must not block the caller, so it is reported and answered with
    // Ok.
    ReportUnshownBox(caption, text, error);
    return MessageBoxResult::Ok;
  }
  box->Beep();
  box->Draw();
  // Registered before the hook runs, so that OpenBoxWindowId already names this box and its events
  // are routed to it.
  boxes_.push_back(box.get());
  if (OnMessageBoxShown) {
    // Called through a copy, so the hook may replace or clear OnMessageBoxShown while it runs.
    const auto hook = OnMessageBoxShown;
    hook(caption8, text8);
  }
  std::optional<MessageBoxResult> answer;
  const auto answerFromQueue = [&] {
    while (!answer && !boxEvents_.empty()) {
      const SDL_Event e = boxEvents_.front();
      boxEvents_.pop_front();
      answer = box->Handle(e);
    }
  };
  while (!answer) {
    // Timers and posted work go on while the box waits, as the state machine
    // expects of its boxes; the loop's input pass routes the box's events
    // into boxEvents_.
    int waitMs = 250;
    if (Application != nullptr) {
      Application->ProcessMessages();
      const int64_t untilTimer = Application->Loop().MsUntilNextTimer();
      // A timer due in 40 ms shortens the wait to 40; a negative value leaves it at 250.
      if (untilTimer >= 0 && untilTimer < waitMs) waitMs = static_cast<int>(untilTimer);
    }
    // ProcessMessages may already have queued the answering click; looking now avoids sleeping
    // once more before the box closes.
    answerFromQueue();
    if (answer) break;
    WaitForEvents(waitMs);
    answerFromQueue();
  }
  // Events of a box that is gone are of no use to anyone.
  boxEvents_.clear();
  // boxes_ holds plain pointers and the box is freed on return, so its entry must go first.
  boxes_.pop_back();
  return *answer;
}

}  // namespace ui
