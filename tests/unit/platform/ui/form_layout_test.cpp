// The control model's placement rules (alignment, anchors, the minimum
// size), hit testing, and the message box's line wrapping.
#include <gtest/gtest.h>

#include "platform/backends/sdl/sdl_message_box.h"
#include "platform/ui/form.h"
#include "platform/ui/hit_test.h"

namespace {

// Hidden comes last and covers the whole form, so a hit test that overlooked visibility would find
// it everywhere. Spin fills Blank but takes no input, and Blank fills the left edge of Button,
// which gives the layout and the hit test a chain of three levels.
constexpr const char* kDesign = R"({
  "name": "F", "clientWidth": 400, "clientHeight": 300, "minWidth": 200, "minHeight": 150,
  "controls": [
    {"name": "Back", "class": "TImage", "align": "client"},
    {"name": "Status", "class": "TLabel", "parent": "Back", "align": "mostbottom", "height": 24, "margins": 5},
    {"name": "Panel", "class": "TImage", "parent": "Back", "x": 250, "y": 100, "width": 100, "height": 80, "anchors": ["right"]},
    {"name": "Inner", "class": "TImage", "parent": "Panel", "x": 10, "y": 10, "width": 30, "height": 30},
    {"name": "Stretch", "class": "TLabel", "parent": "Back", "x": 10, "y": 10, "width": 100, "height": 20, "anchors": ["left", "right", "bottom"]},
    {"name": "Button", "class": "TImage", "x": 20, "y": 200, "width": 120, "height": 40},
    {"name": "Blank", "class": "TImage", "parent": "Button", "align": "left", "width": 30},
    {"name": "Spin", "class": "TImage", "parent": "Blank", "align": "client", "hitTest": false},
    {"name": "Hidden", "class": "TImage", "x": 0, "y": 0, "width": 400, "height": 300, "visible": false}
  ]})";

struct Place {
  float x, y, w, h;
};

// Compares a control's place relative to its parent. The name has to be in the design, as the
// result of Find is used unchecked. Exact comparison of floats works because the expected places
// are whole numbers.
void ExpectPlace(const ui::TForm& form, const char* name, Place want) {
  const ui::TControl& c = *form.Find(name);
  EXPECT_EQ(c.X, want.x) << name;
  EXPECT_EQ(c.Y, want.y) << name;
  EXPECT_EQ(c.Width, want.w) << name;
  EXPECT_EQ(c.Height, want.h) << name;
}

TEST(FormLayout, AlignedAndAnchoredControlsFollowTheirParent) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  ui::TForm form(loop);
  form.LoadDesign(kDesign);
  ExpectPlace(form, "Back", {0, 0, 400, 300});
  // The margin of 5 applies on all sides: 400 - 2 × 5 = 390 wide, and 300 - 5 - 24 = 271 from the
  // top.
  ExpectPlace(form, "Status", {5, 271, 390, 24});

  form.SetSize(600, 400);
  ExpectPlace(form, "Back", {0, 0, 600, 400});
  ExpectPlace(form, "Status", {5, 371, 590, 24});
  // Right only: moves along horizontally, keeps its relative place vertically.
  ExpectPlace(form, "Panel", {450, 150, 100, 80});
  // Panel moved but kept its size, so the place of Inner within it stays the same.
  ExpectPlace(form, "Inner", {10, 10, 30, 30});
  // Held left and right, it widens by the form's 200 to 300. Held at the bottom but not at the
  // top, it moves down by 100 and keeps its height.
  ExpectPlace(form, "Stretch", {10, 110, 300, 20});

  // Held at the minimum size.
  form.SetSize(100, 100);
  // The asked 100x100 becomes 200x150, and the controls follow the size held. Panel goes left by
  // the full loss of width, 250 - 200 = 50, and up by half the loss of height, 100 - 75 = 25.
  EXPECT_EQ(form.Width, 200);
  EXPECT_EQ(form.Height, 150);
  ExpectPlace(form, "Panel", {50, 25, 100, 80});
}

TEST(FormLayout, ChildrenFollowASizeSetInCodeAfterTheNextHandler) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  ui::TForm form(loop);
  form.LoadDesign(kDesign);
  ExpectPlace(form, "Blank", {0, 0, 30, 40});
  ui::TTimer timer(loop);
  timer.SetInterval(10);
  timer.OnTimer = [&] {
    // Height and Width are set like plain fields, so the children are placed again once the
    // handler has ended. Blank takes the new height but keeps its own width of 30, and Spin
    // follows Blank, one level further down.
    form.Find("Button")->Height = 80;
    form.Find("Button")->Width = 200;
  };
  timer.SetEnabled(true);
  loop.Advance(10);
  ExpectPlace(form, "Blank", {0, 0, 30, 80});
  ExpectPlace(form, "Spin", {0, 0, 30, 80});
}

TEST(FormLayout, HitTestingFindsTheTopmostShownControlThatTakesInput) {
  ui::EventLoop loop(std::make_unique<ui::ManualClock>());
  ui::TForm form(loop);
  form.LoadDesign(kDesign);
  const auto at = [&](float x, float y) {
    ui::TControl* c = ui::ControlAt(form, x, y);
    return c == nullptr ? std::string("none") : c->Name;
  };
  // Inside Panel, which spans 250 to 350 by 100 to 180, but right of Inner, which ends at 290.
  EXPECT_EQ(at(300, 150), "Panel");
  EXPECT_EQ(at(265, 115), "Inner");       // a child lies above its parent
  EXPECT_EQ(at(30, 20), "Back");          // labels let the pointer through
  EXPECT_EQ(at(30, 210), "Blank");        // Spin takes no input: its parent does
  // Right of Blank, which ends at 20 + 30 = 50.
  EXPECT_EQ(at(100, 210), "Button");
  EXPECT_EQ(at(500, 10), "none");
  form.Find("Panel")->Visible = false;    // hidden with its children
  EXPECT_EQ(at(265, 115), "Back");
  // The place in the form is still worked out under a hidden parent: 250 + 10 = 260.
  EXPECT_EQ(ui::FormRect(*form.Find("Inner")).x, 260);
}

TEST(MessageBoxText, WrapsAtSpacesOrBetweenChineseCharacters) {
  // Every character counts 10, so 50 fits five.
  const auto measure = [](const std::string& s) {
    int chars = 0;
    // Skips the UTF-8 continuation bytes, those of the form 10xxxxxx, so a Chinese character of
    // three bytes counts once.
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    return chars * 10;
  };
  using Lines = std::vector<std::string>;
  // "ab cd" measures exactly 50 and still fits; the space at the break belongs to neither line.
  EXPECT_EQ(ui::sdl::WrapText("ab cd ef", 50, measure), (Lines{"ab cd", "ef"}));
  // Without a space to break at, the word is cut where the width ends.
  EXPECT_EQ(ui::sdl::WrapText("abcdefgh", 50, measure), (Lines{"abcde", "fgh"}));
  EXPECT_EQ(ui::sdl::WrapText("图片加载失败了吗", 50, measure), (Lines{"图片加载失", "败了吗"}));
  EXPECT_EQ(ui::sdl::WrapText("one\r\ntwo", 50, measure), (Lines{"one", "two"}));
  // An empty text still gives one line, not an empty list.
  EXPECT_EQ(ui::sdl::WrapText("", 50, measure), (Lines{""}));
}

}  // namespace
