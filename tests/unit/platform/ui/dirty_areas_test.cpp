// Which areas of a frame are drawn again: parts that changed, appeared or
// went, inside the frame, merged where they meet; the whole frame where a
// partial draw cannot be trusted or would cost more.
#include "platform/ui/dirty_areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::ChangedAreas;
using ui::DrawnFrame;
using ui::DrawnPart;
using ui::PixelRect;

// The addresses are what tells the parts apart; four separate objects have four different ones,
// though each holds 0.
const int kA = 0, kB = 0, kC = 0, kD = 0;  // stand-ins for controls

// A 1000 × 500 frame with three parts apart from each other.
DrawnFrame Frame() {
  DrawnFrame f;
  f.width = 1000;
  f.height = 500;
  f.layers = 7;
  f.parts = {DrawnPart{&kA, {10, 10, 40, 40}, 1}, DrawnPart{&kB, {500, 400, 60, 20}, 2},
             DrawnPart{&kC, {900, 10, 50, 50}, 3}};
  return f;
}

// Writes each area as "x,y WxH" with a space between areas, in the order given. The expected
// strings therefore fix the order of the areas too, and no area at all gives "".
std::string Text(const std::vector<PixelRect>& areas) {
  std::string s;
  for (const PixelRect& r : areas) {
    s += (s.empty() ? "" : " ") + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
         "x" + std::to_string(r.height);
  }
  return s;
}

TEST(ChangedAreas, AreThePartsThatChangedOrTheWholeFrame) {
  struct Case {
    const char* what;
    void (*change)(DrawnFrame& before, DrawnFrame& after);
    const char* areas;
  };
  // Areas cover the old and the new bounds together. In the case kept inside the frame, the old
  // part spans 900 to 950 by 10 to 60 and the new one, cut at the edges, 940 to 1000 by 0 to 45,
  // which joins to 900,0 100x60. In the last case the new part alone takes 320,000 of 500,000
  // pixels.
  const Case cases[] = {
      {"nothing changed", [](DrawnFrame&, DrawnFrame&) {}, ""},
      {"a part's look", [](DrawnFrame&, DrawnFrame& a) { a.parts[0].look = 9; }, "10,10 40x40"},
      {"a part moved far: where it was and where it is",
       [](DrawnFrame&, DrawnFrame& a) { a.parts[0].bounds = {10, 300, 40, 40}; }, "10,10 40x40 10,300 40x40"},
      {"a part grew: both in one", [](DrawnFrame&, DrawnFrame& a) { a.parts[1].bounds = {500, 400, 90, 20}; },
       "500,400 90x20"},
      {"a part shown", [](DrawnFrame& b, DrawnFrame&) { b.parts.erase(b.parts.begin() + 2); }, "900,10 50x50"},
      {"a part hidden", [](DrawnFrame&, DrawnFrame& a) { a.parts.erase(a.parts.begin() + 2); }, "900,10 50x50"},
      {"two changes that meet are merged",
       [](DrawnFrame&, DrawnFrame& a) {
         a.parts[0].look = 9;
         // Overlaps the first part between x 45 and 50, so both become one area from x 10 to 75,
         // as high as the first part.
         a.parts.push_back(DrawnPart{&kD, {45, 20, 30, 10}, 4});
       },
       "10,10 65x40"},
      {"an area is kept inside the frame",
       [](DrawnFrame&, DrawnFrame& a) { a.parts[2].bounds = {940, -5, 80, 50}; }, "900,0 100x60"},
      {"nothing drawn yet", [](DrawnFrame& b, DrawnFrame&) { b = DrawnFrame{}; }, "0,0 1000x500"},
      {"a new size", [](DrawnFrame& b, DrawnFrame&) { b.width = 990; }, "0,0 1000x500"},
      {"a new drawing order", [](DrawnFrame& b, DrawnFrame&) { b.layers = 8; }, "0,0 1000x500"},
      {"changes over most of the frame",
       [](DrawnFrame&, DrawnFrame& a) { a.parts[1].bounds = {0, 0, 800, 400}; }, "0,0 1000x500"},
  };
  for (const Case& c : cases) {
    DrawnFrame before = Frame(), after = Frame();
    c.change(before, after);
    EXPECT_EQ(Text(ChangedAreas(before, after)), c.areas) << c.what;
  }
}

TEST(ChangedAreas, ManyScatteredChangesDrawTheWholeFrame) {
  DrawnFrame before;
  before.width = 1000;
  before.height = 500;
  DrawnFrame after = before;
  // Forty elements give forty different addresses, so no two parts count as the same one.
  static int ids[40];
  // A grid of ten columns and four rows. The squares cover only 1,000 of 500,000 pixels and none
  // touch, so it is their number, not their size, that calls for the whole frame.
  for (int i = 0; i < 40; ++i) after.parts.push_back(DrawnPart{&ids[i], {(i % 10) * 100, (i / 10) * 120, 5, 5}, 0});
  EXPECT_EQ(Text(ChangedAreas(before, after)), "0,0 1000x500");
  after.parts.resize(3);
  EXPECT_EQ(Text(ChangedAreas(before, after)), "0,0 5x5 100,0 5x5 200,0 5x5");
}

}  // namespace
