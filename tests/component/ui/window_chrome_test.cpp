// The window's chrome, 16:9 layout pass and animation timer on a headless
// window with a manual clock: one TimerAniRotate tick is 20 ms.
#include <gtest/gtest.h>

#include "launcher/logic/core/build_settings.h"
#include "tests/support/launcher_fixture.h"

namespace {

// Time moves here only when a test advances the clock, so angles and frames can be compared
// exactly after a known number of ticks. Pictures are compared by their full path below the
// launcher folder.
class WindowChromeTest : public LauncherTest {
 protected:
  std::string Picture(const std::string& name) const { return Dir() + "LancherRes/" + name; }
  // The cast comes first so that the product is computed in 64 bits; Tick(3) advances 60 ms, which
  // is three timer ticks.
  void Tick(int n = 1) { Advance(20 * static_cast<uint64_t>(n)); }
};

TEST_F(WindowChromeTest, LayoutPassKeeps16By9AndScalesTheElevenControls) {
  TForm2& form = Form();
  struct Case {
    float width, height, fittedWidth, fittedHeight;
  };
  // The side that is too long gives way and the result is truncated. 1000 x 1000 is too tall: 1000
  // * 9 / 16 = 562.5 gives 562. 1920 x 1000 is too wide: 1000 * 16 / 9 = 1777.8 gives 1777. 964 x
  // 604 gives 542.25, so 542.
  const Case cases[] = {{1000, 1000, 1000, 562}, {1920, 1000, 1777, 1000}, {1920, 1080, 1920, 1080}, {964, 604, 964, 542}};
  for (const Case& c : cases) {
    form.SetSize(c.width, c.height);
    EXPECT_EQ(form.Width, c.fittedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(form.Height, c.fittedHeight) << c.width << "x" << c.height;
    EXPECT_EQ(form.progressWidth, c.fittedWidth - 20);
    EXPECT_EQ(form.LabelTotalPercent.X, 0);
    // The label's height follows the fitted height, not the requested one: 562 * 15 / 604 = 13.96
    // becomes 13.
    EXPECT_EQ(form.LabelTotalPercent.Y, static_cast<int>(c.fittedHeight * (15.0f / 604)));
  }
  // At 1920 x 1080 every control of the pass is the truncated product.
  form.SetSize(1920, 1080);
  // The rows hold references, so the loop reads the controls as the last SetSize left them.
  // Truncation leaves whole numbers, which floats hold exactly, so plain equality is enough.
  const struct {
    ui::TControl& control;
    float x, y, w, h;
  } placed[] = {
      {form.ImgBtnQuit, 1842, 14, 59, 53},    {form.ImgBtnRegister, 1814, 554, 81, 62},
      {form.ImgBtnWeb, 1816, 463, 79, 71},    {form.ImgBtnCS, 1814, 640, 81, 69},
      {form.ImgBtnPlay, 1374, 954, 348, 71},  {form.ImgBtnOption, 1766, 954, 79, 71},
      {form.PanelWeb, 81, 243, 527, 647},     {form.ImageMin, 1744, 14, 59, 53},
      {form.ImageTitle, 0, 0, 1918, 89},      {form.ImageTotalBG, 466, 157, 0, 35},
  };
  for (const auto& p : placed) {
    EXPECT_EQ(p.control.X, p.x) << p.control.Name;
    EXPECT_EQ(p.control.Y, p.y) << p.control.Name;
    EXPECT_EQ(p.control.Width, p.w) << p.control.Name;
    EXPECT_EQ(p.control.Height, p.h) << p.control.Name;
  }
  // The options panel keeps its distance to the right edge.
  EXPECT_EQ(form.Width - (form.ImageDialogBG.X + form.ImageDialogBG.Width), 964 - (625 + 265));
  // The status line stays along the bottom edge.
  EXPECT_EQ(form.Label1.Y + form.Label1.Height + 5, form.Height);
}

TEST_F(WindowChromeTest, CloseButtonTurnsOnTheTimerAndAlwaysEndsAtZero) {
  TForm2& form = Form();
  form.ImgBtnQuit.OnMouseEnter();
  EXPECT_EQ(form.ImgBtnQuit.Bitmap.path, Picture("close_2.png"));
  Tick(3);
  // The forward turn makes 14 degrees a tick: 3 * 14 = 42.
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 42);
  // Leaving mid-turn: the forward turn stops, the angle jumps to 90 and
  // turns back.
  form.ImgBtnQuit.OnMouseLeave();
  EXPECT_EQ(form.ImgBtnQuit.Bitmap.path, Picture("close_1.png"));
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 90);
  Tick(1);
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 76);
  // Six more steps of 14 would take 76 down to -8; the turn must stop at exactly 0 and clear its
  // flag.
  Tick(6);
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 0);
  EXPECT_FALSE(form.quitSpinOut);
  // The spinner's frame plays the close button's hover, not its own.
  const std::string blankPicture = form.ImageBlank.Bitmap.path;
  form.ImageBlank.OnMouseEnter();
  EXPECT_EQ(form.ImgBtnQuit.Bitmap.path, Picture("close_2.png"));
  EXPECT_EQ(form.ImageBlank.Bitmap.path, blankPicture);
  // Seven steps make 98, past the quarter turn of 90, so the forward turn is over: the angle is
  // back at 0 and quitSpinIn is cleared.
  Tick(7);
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 0);
  EXPECT_FALSE(form.quitSpinIn);
}

TEST_F(WindowChromeTest, EveryButtonShowsItsHoverPicture) {
  TForm2& form = Form();
  const struct {
    // References are needed here because the hover handlers change the form's own images.
    ui::TImage& button;
    const char* name;
  } buttons[] = {{form.ImageMin, "min"}, {form.ImgBtnWeb, "main"}, {form.ImgBtnRegister, "fb"},
                 {form.ImgBtnCS, "cs"},   {form.ImgBtnOption, "ex"}, {form.ImgBtnQuit, "close"}};
  for (const auto& b : buttons) {
    // Until the pointer first comes, the design's own picture.
    EXPECT_EQ(b.button.Bitmap.path, Picture(std::string(b.name) + "_1.png")) << b.name;
    b.button.OnMouseEnter();
    EXPECT_EQ(b.button.Bitmap.path, Picture(std::string(b.name) + "_2.png")) << b.name;
    b.button.OnMouseLeave();
    EXPECT_EQ(b.button.Bitmap.path, Picture(std::string(b.name) + "_1.png")) << b.name;
  }
}

TEST_F(WindowChromeTest, TitleStripDragsWithTheLeftButtonOnly) {
  TForm2& form = Form();
  form.Left = 100;
  form.Top = 50;
  form.ImageTitle.OnMouseDown(ui::mbRight, 30.7f, 20.2f);
  // A right-button press followed by a right-button move must leave the window where it is.
  form.ImageTitle.OnMouseMove(ui::ssRight, 80, 40);
  EXPECT_EQ(form.Left, 100);
  EXPECT_EQ(form.Top, 50);
  form.ImageTitle.OnMouseDown(ui::mbLeft, 30.7f, 20.2f);
  // The left press above has already set the grab point, so this shows that the move itself also
  // looks at the button state.
  form.ImageTitle.OnMouseMove(0, 80, 40);  // no button held
  EXPECT_EQ(form.Left, 100);
  // The grab point counts as (30, 20). Left becomes 100 + 50 = 150; Top becomes 50 - 10 = 40,
  // where rounding -10.5 down would give 39.
  form.ImageTitle.OnMouseMove(ui::ssLeft, 80.9f, 9.5f);
  EXPECT_EQ(form.Left, 150);  // 80.9 - 30 truncated
  EXPECT_EQ(form.Top, 40);    // 9.5 - 20 truncated towards zero
  form.ImageMin.OnClick();
  EXPECT_EQ(form.WindowState, ui::TWindowState::wsMinimized);
}

TEST_F(WindowChromeTest, LinkButtonsOpenTheirAddresses) {
  TForm2& form = Form();
  form.ImgBtnWeb.OnClick();
  form.ImgBtnRegister.OnClick();
  form.ImgBtnCS.OnClick();
  // Comparing the whole list checks the order of the clicks and also that no click opened a second
  // address.
  EXPECT_EQ(Backend().OpenedAddresses(),
            (std::vector<std::string>{logic::build::WebPageUrl(), logic::build::RegisterPageUrl(),
                                      logic::build::SupportPageUrl()}));
}

TEST_F(WindowChromeTest, SpinnerLoadsAFrameOnlyWhenTheFrameChanges) {
  TForm2& form = Form();
  form.downloadAniOn = true;
  // One tick is needed between setting the percentage and reading the path, because the picture
  // changes in the timer and not on assignment.
  const auto frameAfterTick = [&](int percent) {
    form.totalPercent = percent;
    Tick();
    return form.ImgDownLoadAni.Bitmap.path;
  };
  // The expected frames fit percent / 5 + 1 in whole numbers, capped at 19: 0 gives 1, 11 and 14
  // both give 3, 90 gives 19, and 100 would give 21 but stays at 19.
  EXPECT_EQ(frameAfterTick(0), Picture("downloadper_1.png"));
  EXPECT_EQ(frameAfterTick(90), Picture("downloadper_19.png"));
  EXPECT_EQ(frameAfterTick(11), Picture("downloadper_3.png"));
  // The path alone cannot show a reload of the same picture, so the bitmap's generation is
  // compared as well.
  const uint64_t loaded = form.ImgDownLoadAni.Bitmap.generation;
  EXPECT_EQ(frameAfterTick(14), Picture("downloadper_3.png"));
  EXPECT_EQ(form.ImgDownLoadAni.Bitmap.generation, loaded) << "11 % to 14 % loads no picture";
  EXPECT_EQ(frameAfterTick(100), Picture("downloadper_19.png"));
  // 18 degrees a tick, a full turn in 20 ticks.
  const float angle = form.ImgDownLoadAni.RotationAngle;
  // 20 * 18 = 360, so the angle must wrap round to the very value it had before.
  Tick(20);
  EXPECT_EQ(form.ImgDownLoadAni.RotationAngle, angle);
  // Switched off, the spinner keeps its angle and frame.
  form.downloadAniOn = false;
  // 50 % would select frame 11, so an unchanged path shows that the percentage is not followed
  // while the animation is off.
  form.totalPercent = 50;
  Tick(3);
  EXPECT_EQ(form.ImgDownLoadAni.RotationAngle, angle);
  EXPECT_EQ(form.ImgDownLoadAni.Bitmap.path, Picture("downloadper_19.png"));
}

TEST_F(WindowChromeTest, MissingSpinnerFrameIsTriedAgainAtTheNextChange) {
  TForm2& form = Form();
  std::vector<std::string> errors;
  // Errors that escape the timer are collected here, so the test can go on after the failed load
  // and count them.
  Loop().OnException = [&](const std::exception& e) { errors.push_back(e.what()); };
  // The file must be gone before the tick that wants it; 15 % selects frame 4 (15 / 5 + 1).
  ASSERT_EQ(std::remove(Picture("downloadper_4.png").c_str()), 0);
  form.downloadAniOn = true;
  form.totalPercent = 15;
  Tick();
  // A failed load leaves -1 and not 4, so no frame counts as shown.
  EXPECT_EQ(form.aniFrameShown, -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("downloadper_4.png"), std::string::npos) << errors[0];
  // 20 % selects frame 5, whose file is still there; the earlier failure must not keep it from
  // loading.
  form.totalPercent = 20;
  Tick();
  EXPECT_EQ(form.aniFrameShown, 5);
}

// Whatever step is due (here the state machine counts towards its next
// one), a headless run ends on a spinner frame it cannot load, and says why.
TEST_F(WindowChromeTest, AMissingSpinnerFrameEndsAHeadlessRunWithItsReason) {
  Options().headless = true;
  TForm2& form = Form();
  // Escaped errors go to the form's own handler, which has to report the reason and close the
  // form; the checks below depend on this hook.
  Loop().OnException = [&form](const std::exception& e) { form.ShowEscapedError(e); };
  ASSERT_EQ(std::remove(Picture("downloadper_4.png").c_str()), 0);
  // With two ticks still to count and only one tick run, the state machine is in its waiting
  // stretch when the picture fails.
  form.stateDelayTicks = 2;
  form.downloadAniOn = true;
  form.totalPercent = 15;
  Tick();
  EXPECT_TRUE(form.Closed());
  // Closed() alone would also hold after an ordinary close, so the error flag is checked
  // separately.
  EXPECT_TRUE(form.ClosedByError());
  const std::string err = StdErr();
  // rfind with position 0 matches only at the start, so nothing may be printed on standard error
  // before this message.
  EXPECT_EQ(err.rfind("VEQ_KAJ_Launcher.exe: a spinner picture cannot be loaded: ", 0), 0u) << err;
  EXPECT_NE(err.find("downloadper_4.png"), std::string::npos) << err;
}

}  // namespace
