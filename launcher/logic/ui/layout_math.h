#pragma once
// The window's 16:9 layout and its animations as plain arithmetic: the
// ratios of the scaled controls, the largest 16:9 size inside a requested
// one, the close button's turn and the spinner's frame.
#include <array>
#include <cstddef>
#include <cstdint>

namespace logic {

// Fractions of the design window: x / width, y / height, and so on.
struct LayoutRatio {
  float rX = 0, rY = 0, rW = 0, rH = 0;
};

// The controls the layout pass moves, in the order it moves them; the last
// one (LabelTotalPercent) only gets its Y.
inline constexpr std::array<const char*, 12> kLayoutControls = {
    "ImgBtnQuit", "ImgBtnRegister", "ImgBtnWeb",  "ImgBtnCS", "ImgBtnPlay", "ImgBtnOption",
    "ImageCurrentBG", "ImageTotalBG", "PanelWeb", "ImageMin", "ImageTitle", "LabelTotalPercent"};
inline constexpr size_t kLayoutControlCount = kLayoutControls.size();
inline constexpr size_t kScaledControlCount = kLayoutControlCount - 1;

LayoutRatio RatioOf(float x, float y, float width, float height, float windowWidth, float windowHeight);

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};
// A control's place in a window of `width` × `height`: each product of the
// size and the single-precision ratio truncated.
PixelRect ScaledRect(const LayoutRatio& ratio, int width, int height);

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};
// The largest 16:9 rectangle inside the requested size: the side that is too
// long shrinks (1000 × 1000 → 1000 × 562, 1920 × 1000 → 1777 × 1000).
PixelSize Fit16By9(int width, int height);

// The close button's turn: forward from 0 while the pointer is on it, back
// from 90 after it left, 14 degrees a tick; it always ends at 0.
struct CloseTurn {
  float angle = 0;
  bool spinIn = false;
  bool spinOut = false;
};
CloseTurn StepCloseTurn(CloseTurn turn);

// The spinner frame (1 to 19) for a total percentage: one frame per five
// percent, 19 from 90 on.
int32_t SpinnerFrame(int32_t totalPercent);
// The spinner's angle after one tick: 18 degrees on, back to 0 at a full turn.
float StepSpinnerAngle(float angle);

}  // namespace logic
