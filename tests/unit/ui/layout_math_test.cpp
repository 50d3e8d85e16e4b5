/*
 * Pins the pure arithmetic behind the window layout and its two animations. Sizes and places are
 * worked out from the 964 x 604 design and cut to whole pixels. The animation steps take the
 * present state and return the next, so each test feeds a result back in, tick by tick.
 */
#include "launcher/logic/ui/layout_math.h"

#include <gtest/gtest.h>

namespace {

// The side that limits is kept and the other is cut down: 1000 * 9 / 16 = 562.5 gives 562, and
// 1000 * 16 / 9 = 1777.7 gives 1777.
TEST(LayoutMath, TheLargest16By9RectangleInsideTheRequestedSize) {
  struct Case {
    int width, height;
    logic::PixelSize fitted;
  };
  const Case cases[] = {
      {1000, 1000, {1000, 562}}, {1920, 1000, {1777, 1000}}, {1920, 1080, {1920, 1080}},
      {964, 604, {964, 542}},    {960, 540, {960, 540}},     {1344, 756, {1344, 756}},
  };
  for (const Case& c : cases) EXPECT_EQ(logic::Fit16By9(c.width, c.height), c.fitted) << c.width << "x" << c.height;
}

TEST(LayoutMath, ScaledPlacesAreTruncatedProductsOfTheDesignRatios) {
  // The play button: 690,534 175 x 40 in the 964 x 604 design.
  const logic::LayoutRatio play = logic::RatioOf(690, 534, 175, 40, 964, 604);
  // 534 / 604 * 1080 is 954.8 and gives 954, so rounding to the nearest pixel would fail here.
  EXPECT_EQ(logic::ScaledRect(play, 1920, 1080), (logic::PixelRect{1374, 954, 348, 71}));
  EXPECT_EQ(logic::ScaledRect(play, 964, 542), (logic::PixelRect{690, 479, 175, 35}));
  // The title buttons' fractional design Y.
  const logic::LayoutRatio quit = logic::RatioOf(925, 8.15333557128906f, 30, 30, 964, 604);
  EXPECT_EQ(logic::ScaledRect(quit, 1777, 1000), (logic::PixelRect{1705, 13, 55, 49}));
}

TEST(LayoutMath, CloseButtonTurnsFourteenDegreesATickAndEndsAtZero) {
  logic::CloseTurn turn{0, true, false};
  std::vector<float> angles;
  for (int tick = 0; tick < 7; ++tick) {
    turn = logic::StepCloseTurn(turn);
    angles.push_back(turn.angle);
  }
  // 98 snaps back to 0 and ends the forward turn.
  EXPECT_EQ(angles, (std::vector<float>{14, 28, 42, 56, 70, 84, 0}));
  EXPECT_FALSE(turn.spinIn);

  // Leaving in the middle: the angle jumps to 90 and turns back to 0.
  turn = logic::CloseTurn{90, false, true};
  angles.clear();
  for (int tick = 0; tick < 8; ++tick) {
    turn = logic::StepCloseTurn(turn);
    angles.push_back(turn.angle);
  }
  // After 6 the next step would be -8, so the angle stops at 0 and stays there on the following
  // tick.
  EXPECT_EQ(angles, (std::vector<float>{76, 62, 48, 34, 20, 6, 0, 0}));
  EXPECT_FALSE(turn.spinOut);
}

// The frame is percent / 5 + 1, kept within 1 and 19: 89 gives 18, while 100 would give 21 and is
// held at 19.
TEST(LayoutMath, SpinnerFrameFollowsTheTotalPercentage) {
  const std::pair<int, int> cases[] = {{0, 1},  {4, 1},   {5, 2},   {11, 3},  {14, 3}, {85, 18},
                                       {89, 18}, {90, 19}, {99, 19}, {100, 19}, {-3, 1}};
  for (const auto& [percent, frame] : cases) EXPECT_EQ(logic::SpinnerFrame(percent), frame) << percent;
}

TEST(LayoutMath, SpinnerTurnsOnceEveryTwentyTicks) {
  float angle = 0;
  for (int tick = 1; tick < 20; ++tick) {
    angle = logic::StepSpinnerAngle(angle);
    EXPECT_EQ(angle, 18.0f * static_cast<float>(tick));
  }
  // The twentieth step reaches 360, which is returned as 0.
  EXPECT_EQ(logic::StepSpinnerAngle(angle), 0.0f);
}

}  // namespace
