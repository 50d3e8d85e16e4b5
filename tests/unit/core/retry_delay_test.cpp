#include "launcher/logic/core/retry_delay.h"

#include <gtest/gtest.h>

namespace {

TEST(RetryDelay, DoublesFromTheDesignsTwoTicksUpToAMinuteWithinItsJitter) {
  struct Case {
    int32_t failedTries;
    double jitter;
    int32_t ticks;
  } cases[] = {
      {0, 0.9, 2},  {1, 0.0, 2},  {1, 0.99, 2},   // the first retry is the design's
      {2, 0.5, 4},  {3, 0.5, 8},  {4, 0.5, 16}, {5, 0.5, 32}, {6, 0.5, 60}, {50, 0.5, 60},
      {3, 0.0, 6},  {3, 0.999, 10},                // a fifth either way
      {6, 0.0, 48}, {6, 0.999, 60},                // never past the ceiling
      {2, -5.0, 3}, {2, 7.0, 5},                   // jitter outside [0, 1) is clamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logic::RetryDelayTicks(c.failedTries, c.jitter), c.ticks) << c.failedTries << " " << c.jitter;
  }
}

}  // namespace
