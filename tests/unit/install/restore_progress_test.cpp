/*
 * Pins the wording of the remaining time, and the text and percentage computed from an index, a
 * count and the elapsed seconds.
 */
#include "launcher/logic/install/restore_progress.h"

#include <gtest/gtest.h>

TEST(RestoreProgress, FormatEtaTable) {
  // Minutes are rounded down, so 119 gives 1 min. and 659 still gives 10; from 660 on the text is
  // empty.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 sec."},    {59, "59 sec."},   {60, "1 min."},  {119, "1 min."}, {600, "10 min."},
      {659, "10 min."}, {660, ""},         {3600, ""},      {-1, "-1 sec."},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(logic::FormatEta(seconds), text) << seconds;
}

TEST(RestoreProgress, TextsAfterABatch) {
  struct Case {
    int32_t index, count;
    int64_t elapsed;
    const char* text;
    int32_t percent;
  } cases[] = {
      {10, 10, 5, "Unpacks 100.0 %  ETA: 0 sec.", 100},
      {5, 10, 100, "Unpacks 50.0 %  ", 50},             // exactly half: no estimate
      {6, 10, 30, "Unpacks 60.0 %  ETA: 20 sec.", 60},
      {6, 10, 900, "Unpacks 60.0 %  ETA: 10 min.", 60},  // 600 s left
      {6, 10, 1000, "Unpacks 60.0 %  ", 60},             // 666 s left: above ten minutes
      {51, 100, 100000, "Unpacks 51.0 %  ", 51},         // hours left
      {1, 3, 0, "Unpacks 33.3 %  ", 33},
      {12, 10, 0, "Unpacks 100.0 %  ETA: 0 sec.", 100},  // never above 1
  };
  // The estimates fit elapsed * (count - index) / index: 6 of 10 after 30 s leaves 30 * 4 / 6 = 20
  // s.
  for (const Case& c : cases) {
    const logic::RestoreProgress p = logic::ComputeRestoreProgress(c.index, c.count, c.elapsed);
    EXPECT_EQ(p.text, c.text) << c.index << "/" << c.count;
    EXPECT_EQ(p.percent, c.percent) << c.index << "/" << c.count;
  }
}
