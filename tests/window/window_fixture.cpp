/*
 * Runs the launcher's window on an Xvfb display of its own, so that tests can operate it and look
 * at real pixels. SetUp starts the display, points the environment at it and opens the SDL
 * backend; Form then creates the window on first use. Input goes in as SDL events that Pump
 * delivers, and Shot reads the result from the screen file that Xvfb keeps. The application runs
 * on a manual clock that Advance moves. The destructor takes everything down in reverse, because
 * form and application depend on the backend and the backend on the display.
 */
#include "tests/window/window_fixture.h"

#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/os/process_start.h"
#include "tests/support/file_helpers.h"
#include "tests/support/xvfb.h"

namespace {

uint32_t BigEndian32(const unsigned char* p) {
  // The bytes are widened before shifting, because a byte of 0x80 or more shifted by 24 does not
  // fit a signed int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Counts the zero bits below a colour mask: 0x00FF0000 gives 16. The test for zero keeps an empty
// mask from looping forever.
int Shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

Rgba Screenshot::At(int x, int y) const {
  // Points outside give alpha 0, while pixels taken by Shot have alpha 255, so the two can be told
  // apart.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgba{0, 0, 0, 0};
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

bool Screenshot::SavePng(const std::string& path, int x0, int y0, int w, int h) const {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (s == nullptr) return false;
  for (int y = 0; y < h; ++y) {
    // Rows are found through pitch, because a surface may pad them beyond w * 4 bytes.
    auto* row = static_cast<unsigned char*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < w; ++x) {
      const Rgba c = At(x0 + x, y0 + y);
      row[x * 4 + 0] = static_cast<unsigned char>(c.r);
      row[x * 4 + 1] = static_cast<unsigned char>(c.g);
      row[x * 4 + 2] = static_cast<unsigned char>(c.b);
      // The picture is always opaque; parts of the area outside the screenshot therefore come out
      // black.
      row[x * 4 + 3] = 255;
    }
  }
  const bool saved = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return saved;
}

Picture::Picture(const std::string& path) {
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) {
    // A constructor has no result to return, so the failure is recorded in the running test and
    // the picture stays without pixels.
    ADD_FAILURE() << "cannot load " << path << ": " << IMG_GetError();
    return;
  }
  // RGBA32 means the bytes lie in memory as red, green, blue, alpha on every machine, which is
  // what the indexes below expect.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  width_ = s->w;
  height_ = s->h;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = static_cast<const unsigned char*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x) pixels_.push_back(Rgba{row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]});
  }
  SDL_FreeSurface(s);
}

Rgba Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgba{0, 0, 0, 0};
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

// Alpha is not compared, and the tolerance is inclusive: 100 and 103 are near with a tolerance of
// 3.
bool Near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Describe(const Rgba& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a) + ")";
}

Rgba Over(const Rgba& top, const Rgba& below) {
  // The division drops the fraction: 200 with alpha 128 over 100 is (25600 + 12700) / 255 = 150. A
  // renderer that rounds may differ by one, so compare with Near.
  const auto mixChannel = [&](int t, int b) { return (t * top.a + b * (255 - top.a)) / 255; };
  return Rgba{mixChannel(top.r, below.r), mixChannel(top.g, below.g), mixChannel(top.b, below.b), 255};
}

WindowTest::WindowTest() {
  std::string cwd(PATH_MAX, '\0');
  // Going through c_str() ends the string at the first zero instead of keeping all PATH_MAX
  // characters. If getcwd fails, savedCwd_ stays empty and the destructor does not try to return.
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) savedCwd_ = cwd.c_str();
}

void WindowTest::SetUp() {
  const std::string fbDir = dir_.path() + "screen";
  ::mkdir(fbDir.c_str(), 0755);
  const int display = testing_support::StartXvfb(fbDir, xvfb_);
  // Skipping also leaves SetUp, so nothing below runs without a display.
  if (display < 0) GTEST_SKIP() << "Xvfb is not available";
  // Xvfb keeps the contents of screen 0 in a file of this name in its framebuffer folder.
  screenFile_ = fbDir + "/Xvfb_screen0";
  ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");
  ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  testing_support::CopyTree(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/LancherRes", dir_.path() + "LancherRes");
  if (::chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_.path();
  std::string why;
  // The environment has to be complete by now, since SDL chooses its video driver and display when
  // it is opened.
  auto backend = ui::SdlBackend::Open(false, out_, err_, &why);
  ASSERT_TRUE(backend) << why;
  // The plain pointer is taken before the move, which leaves the unique_ptr empty.
  backend_ = backend.get();
  ui::SetBackend(std::move(backend));
  application_ = std::make_unique<ui::TApplication>(std::make_unique<ui::ManualClock>());
}

WindowTest::~WindowTest() {
  form_.reset();
  os::CollectStartedPrograms(5000);
  application_.reset();
  ui::SetBackend(nullptr);
  // The check matters: kill with process 0 would signal the whole process group of the test.
  // Waiting afterwards keeps the ended server from remaining as a zombie.
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    ::waitpid(xvfb_, nullptr, 0);
  }
  // Members are destroyed after this body, so the process leaves the temporary folder before dir_
  // goes away.
  if (!savedCwd_.empty() && ::chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
}

TForm2& WindowTest::Form() {
  if (!form_) {
    LaunchOptions options;
    options.exeDir = dir_.path();
    form_ = std::make_unique<TForm2>(Loop(), options);
    form_->SetMainForm(true);
    form_->FormCreate();
    // The state machine's start stays parked: these tests look at the window.
    form_->onStartTimer.SetEnabled(false);
    backend_->ShowForm(*form_);
    backend_->Pump();
  }
  return *form_;
}

void WindowTest::Advance(uint64_t ms) {
  // The clock moves first, so the pump that follows also handles whatever the timers have caused.
  Loop().Advance(ms);
  backend_->Pump();
}

Screenshot WindowTest::Shot() {
  // Pending events and drawing are handled first, so the file shows the current state.
  backend_->Pump();
  std::ifstream in(screenFile_, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An XWD header has 25 words of 4 bytes, so with less than 100 bytes the fields below could not
  // be read.
  if (data.size() < 100) {
    ADD_FAILURE() << "no screen file " << screenFile_;
    return {};
  }
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const auto field = [p](int i) { return BigEndian32(p + 4 * i); };
  const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12);
  const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
  // The pixels follow the header and the colour table of 12 bytes per entry: a header of 160 bytes
  // with 256 colours puts them at 160 + 3072 = 3232.
  const size_t offset = headerSize + colours * 12u;
  // This check covers every read in the loops below, which rely on 4 bytes per pixel.
  if (bitsPerPixel != 32 || data.size() < offset + static_cast<size_t>(bytesPerLine) * height) {
    ADD_FAILURE() << "unexpected screen file layout";
    return {};
  }
  std::vector<Rgba> pixels;
  pixels.reserve(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Lines are bytesPerLine apart, which may be more than width * 4.
      const unsigned char* q = p + offset + static_cast<size_t>(y) * bytesPerLine + x * 4u;
      const uint32_t v = byteOrder == 0 ? (uint32_t{q[3]} << 24 | uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0])
                                        : BigEndian32(q);
      // The mask selects a channel and the shift brings it down to 0 to 255: 0x00336699 with the
      // red mask 0x00FF0000 gives 0x33, or 51.
      pixels.push_back(Rgba{static_cast<int>((v & redMask) >> Shift(redMask)),
                            static_cast<int>((v & greenMask) >> Shift(greenMask)),
                            static_cast<int>((v & blueMask) >> Shift(blueMask)), 255});
    }
  }
  return Screenshot(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

SDL_Point WindowTest::WindowOrigin() const {
  SDL_Point origin{0, 0};
  SDL_GetWindowPosition(backend_->MainWindow(), &origin.x, &origin.y);
  return origin;
}

SDL_Rect WindowTest::WindowArea() const {
  const SDL_Point o = WindowOrigin();
  int w = 0, h = 0;
  SDL_GetWindowSize(backend_->MainWindow(), &w, &h);
  return SDL_Rect{o.x, o.y, w, h};
}

// The point is relative to the window, as Click and MoveTo want it.
SDL_Point WindowTest::CentreOf(const ui::TControl& control) const {
  const ui::TRectF r = ui::FormRect(control);
  return SDL_Point{static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2)};
}

// Maps a pixel of the picture to the stretched control and adds the window's position, which suits
// Screenshot::At but not Click. With a 200 pixel wide picture on a control 100 wide, px 50 lands
// 25 to the right of the control's edge. The picture must have loaded, as its size is the divisor.
SDL_Point WindowTest::ScreenPointOf(const ui::TControl& control, const Picture& picture, float px, float py) const {
  const ui::TRectF r = ui::FormRect(control);
  const SDL_Point o = WindowOrigin();
  return SDL_Point{o.x + static_cast<int>(r.x + px * r.width / static_cast<float>(picture.Width())),
                   o.y + static_cast<int>(r.y + py * r.height / static_cast<float>(picture.Height()))};
}

void WindowTest::MoveTo(SDL_Point p, Uint32 buttons) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  // The window id tells which window the event belongs to. A pushed event does not change the
  // mouse state that SDL itself keeps, so buttons carries the held buttons for a drag.
  e.motion.windowID = SDL_GetWindowID(backend_->MainWindow());
  e.motion.x = p.x;
  e.motion.y = p.y;
  e.motion.state = buttons;
  SDL_PushEvent(&e);
  backend_->Pump();
}

void WindowTest::Click(SDL_Point p) {
  // The pointer arrives first, as with a real mouse, and each event is pumped on its own, so the
  // press has been handled before the release comes.
  MoveTo(p);
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(backend_->MainWindow());
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = p.x;
    e.button.y = p.y;
    SDL_PushEvent(&e);
    backend_->Pump();
  }
}

// Only queues the key press; it takes effect at the next Pump, Advance or Shot. The window id is a
// parameter so that windows other than the main one can be reached.
void WindowTest::PushKey(Uint32 windowId, SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = windowId;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void WindowTest::KeepForDocs(const Screenshot& shot, const std::string& name, SDL_Rect area) const {
  const char* folder = std::getenv("VEQ_WINDOW_SHOTS");
  // Without the variable, or with an empty one, an ordinary test run writes no pictures.
  if (folder == nullptr || *folder == '\0') return;
  EXPECT_TRUE(shot.SavePng(std::string(folder) + "/" + name, area.x, area.y, area.w, area.h)) << name;
}
