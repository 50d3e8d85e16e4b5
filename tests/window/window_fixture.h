#pragma once
// A TForm2 in a real window on a private Xvfb display (started per test,
// its screen kept in a file so a screenshot is the X server's own pixels),
// with a manual clock. Tests are skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <memory>
#include <sstream>
#include <string>

#include "launcher/window/core/downloaddemo.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/os/temp_folder.h"
#include "platform/ui/application.h"

struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
};

// The X screen as it was when taken.
class Screenshot {
 public:
  Screenshot() = default;
  Screenshot(int width, int height, std::vector<Rgba> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgba At(int x, int y) const;
  // Saves the part x, y, w × h as a PNG file.
  bool SavePng(const std::string& path, int x, int y, int w, int h) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgba> pixels_;
};

// A picture file decoded, for comparing the screen with it.
class Picture {
 public:
  explicit Picture(const std::string& path);
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgba At(int x, int y) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<Rgba> pixels_;
};

// Each channel within `tolerance`.
bool Near(const Rgba& a, const Rgba& b, int tolerance);
std::string Describe(const Rgba& c);
// `top` drawn over `below` with its alpha.
Rgba Over(const Rgba& top, const Rgba& below);

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;
  void SetUp() override;

  // Builds and shows the window on first use.
  TForm2& Form();
  ui::SdlBackend& Backend() { return *backend_; }
  ui::EventLoop& Loop() { return application_->Loop(); }
  void Advance(uint64_t ms);

  // Handles queued events and draws, then reads the X screen.
  Screenshot Shot();
  // Where the window's client area is on the screen.
  SDL_Point WindowOrigin() const;
  // The centre of a control on the screen.
  SDL_Point CentreOf(const ui::TControl& control) const;
  // The screen point that shows picture point (px, py) of `control`'s
  // stretched picture of the given size.
  SDL_Point ScreenPointOf(const ui::TControl& control, const Picture& picture, float px, float py) const;

  // Pointer input as the window system delivers it, in client coordinates.
  void MoveTo(SDL_Point p, Uint32 buttons = 0);
  void Click(SDL_Point p);
  void PushKey(Uint32 windowId, SDL_Keycode key);

  std::string Res(const std::string& name) const { return dir_.path() + "LancherRes/" + name; }
  const std::string& Dir() const { return dir_.path(); }
  // Saves the window's part of `shot` under docs/ when VEQ_WINDOW_SHOTS names
  // a folder (the README's pictures are made so).
  void KeepForDocs(const Screenshot& shot, const std::string& name, SDL_Rect area) const;
  SDL_Rect WindowArea() const;

 private:
  os::TempFolder dir_;
  std::string savedCwd_;
  pid_t xvfb_ = -1;
  std::string screenFile_;
  std::ostringstream out_, err_;
  ui::SdlBackend* backend_ = nullptr;
  std::unique_ptr<ui::TApplication> application_;
  std::unique_ptr<TForm2> form_;
};
