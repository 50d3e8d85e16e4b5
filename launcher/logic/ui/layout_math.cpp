/*
 * Computes control places, window size and animation steps as pure functions; nothing is
 * remembered between calls, so callers hold the ratios and angles.
 */
#include "launcher/logic/ui/layout_math.h"

#include <algorithm>

namespace logic {

namespace {
constexpr double kWideRatio = 1.7777777777777777;
constexpr float kCloseStep = 14;
constexpr float kSpinnerStep = 18;
}  // namespace

LayoutRatio RatioOf(float x, float y, float width, float height, float windowWidth, float windowHeight) {
  return LayoutRatio{x / windowWidth, y / windowHeight, width / windowWidth, height / windowHeight};
}

PixelRect ScaledRect(const LayoutRatio& r, int width, int height) {
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  return PixelRect{static_cast<int>(w * r.rX), static_cast<int>(h * r.rY), static_cast<int>(w * r.rW),
                   static_cast<int>(h * r.rH)};
}

PixelSize Fit16By9(int width, int height) {
  int w = width;
  int h = static_cast<int>(w / kWideRatio);
  // 1920 x 1000 would need a height of 1080, so the height leads instead and the width becomes
  // 1777.
  if (height < h) {
    h = height;
    w = static_cast<int>(h * kWideRatio);
  }
  return PixelSize{w, h};
}

CloseTurn StepCloseTurn(CloseTurn turn) {
  if (turn.spinIn) {
    turn.angle += kCloseStep;
    // From 0, six ticks reach 84; the seventh passes 90 and ends the turn at 0.
    if (turn.angle >= 90) {
      turn.angle = 0;
      turn.spinIn = false;
    }
  }
  if (turn.spinOut) {
    turn.angle -= kCloseStep;
    if (turn.angle <= 0) {
      turn.angle = 0;
      turn.spinOut = false;
    }
  }
  return turn;
}

// Whole-number division: 89 gives 18 and 90 gives 19; the clamp catches negative and oversized
// percentages.
int32_t SpinnerFrame(int32_t totalPercent) { return std::clamp(totalPercent / 5 + 1, 1, 19); }

float StepSpinnerAngle(float angle) {
  angle += kSpinnerStep;
  return angle >= 360 ? 0 : angle;
}

}  // namespace logic
