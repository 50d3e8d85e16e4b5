// The progress and speed display on a manual clock.
#include <gtest/gtest.h>

#include "tests/support/launcher_fixture.h"

namespace {

// Drives the form's display methods directly, with no download running, and reads back the labels,
// bars and image widths. Reports go through ShowPartProgress and carry an abort flag back, while
// the other tests call the update methods themselves. The speed line depends on the manual clock,
// so a test sets the time before each report whose timing matters. The byte count and bar values
// live in the one form, so later expectations in a test build on its earlier calls.
class ProgressDisplayTest : public LauncherTest {
 protected:
  TForm2& Display() {
    TForm2& f = Form();
    f.onStartTimer.SetEnabled(false);
    return f;
  }
  void At(uint64_t ms) { Loop().Manual()->Set(ms); }
  // A part's report as the worker's Synchronize delivers it.
  bool Report(TForm2& f, int32_t bytes, int32_t speed) {
    // Starts as true so that a false result proves ShowPartProgress wrote the flag.
    bool abort = true;
    f.ShowPartProgress(0, bytes, speed, &abort);
    return abort;
  }
};

TEST_F(ProgressDisplayTest, TheSpeedLineAppearsAboveTenPercentAndChangesAtMostEvery500Ms) {
  TForm2& f = Display();
  f.ResetPartProgress(0, 1000);
  At(10000);
  // Exactly 10 % shows nothing and restarts the wait.
  EXPECT_FALSE(Report(f, 100, 2 * 1024 * 1024));
  EXPECT_EQ(f.Label1.Text, u"");
  At(10500);
  Report(f, 500, 2 * 1024 * 1024);
  EXPECT_EQ(f.Label1.Text, u"") << "500 ms after the last report at 10 %";
  // The wait must exceed 500 ms: 10500 - 10000 is exactly 500 and shows nothing, while 501 does.
  // The same limit holds between two changes, at 11001 and 11002.
  At(10501);
  Report(f, 600, 3 * 1024 * 1024 + 512 * 1024);
  EXPECT_EQ(f.Label1.Text, u"Download 3.50 MB/s");
  EXPECT_EQ(f.walk.currentSpeed, 3 * 1024 * 1024 + 512 * 1024);
  At(11001);
  Report(f, 700, 1024 * 1024);
  EXPECT_EQ(f.Label1.Text, u"Download 3.50 MB/s");
  At(11002);
  Report(f, 800, 1024 * 1024);
  EXPECT_EQ(f.Label1.Text, u"Download 1.00 MB/s");
  // The bar follows the reports even when the speed text is held back.
  EXPECT_EQ(f.ProgressBarCurrent.Value, 800);
}

TEST_F(ProgressDisplayTest, ADisabledStopButtonTellsThePartToAbort) {
  TForm2& f = Display();
  f.ResetPartProgress(0, 1000);
  EXPECT_FALSE(Report(f, 1, 1));
  f.Button1.OnClick();
  EXPECT_TRUE(Report(f, 2, 1));
  // Preparing the part again enables its button.
  f.ResetPartProgress(0, 1000);
  EXPECT_FALSE(Report(f, 3, 1));
}

TEST_F(ProgressDisplayTest, ImageWidthsStayWithinTheBarAndAnEmptyBarShowsNothing) {
  TForm2& f = Display();
  f.progressWidth = 781;
  struct Case {
    float max;
    int32_t value;
    float width;
  };
  // Width is progressWidth * value / max without its fraction: 781 * 500 / 1000 = 390.5 gives 390,
  // and 781 / 3 gives 260. Values outside 0..max are clamped, and a max of 0 gives width 0.
  for (const Case& c : {Case{1000, 500, 390}, Case{1000, 2500, 781}, Case{1000, -5, 0}, Case{0, 0, 0},
                        Case{0, 7, 0}, Case{3, 1, 260}}) {
    SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.value));
    f.ProgressBarCurrent.Max = c.max;
    f.UpdateCurrentProgress(c.value);
    EXPECT_EQ(f.ImageCurrentBG.Width, c.width);
    EXPECT_LE(f.ProgressBarCurrent.Value, c.max);
    f.ProgressBarTotal.Max = c.max;
    f.UpdateTotalProgress(c.value);
    EXPECT_EQ(f.ImageTotalBG.Width, c.width);
  }
  // A resize changes the widths in proportion, not the byte count.
  f.ProgressBarCurrent.Max = 1000;
  f.UpdateCurrentProgress(500);
  const int64_t done = f.walk.doneBytes;
  f.progressWidth = 100;
  // Refreshing redraws from the stored bar values, here 100 * 500 / 1000 = 50, and adds no bytes.
  f.RefreshCurrentProgress();
  f.RefreshTotalProgress();
  EXPECT_EQ(f.ImageCurrentBG.Width, 50);
  EXPECT_EQ(f.walk.doneBytes, done);
}

TEST_F(ProgressDisplayTest, TheTotalPercentTrailsTheBytesByOneUpdate) {
  TForm2& f = Display();
  f.UpdateCurrentProgress(0);
  EXPECT_EQ(f.LabelTotalPercent.Text, u" 0.0 % ") << "with totalBytes 0";

  f.walk.totalBytes = 1000;
  f.walk.doneBytes = 100;  // an earlier entry
  f.ProgressBarCurrent.Max = 800;
  f.UpdateCurrentProgress(0);
  EXPECT_EQ(f.LabelTotalPercent.Text, u" 10.0 % ");
  // The percent is worked out before the new bytes are added: this call still shows 100 of 1000,
  // then raises doneBytes to 400. The next call shows 40.0 and adds only the difference, 800 - 300
  // = 500.
  f.UpdateCurrentProgress(300);
  EXPECT_EQ(f.walk.doneBytes, 400);
  EXPECT_EQ(f.LabelTotalPercent.Text, u" 10.0 % ");
  f.UpdateCurrentProgress(800);
  EXPECT_EQ(f.walk.doneBytes, 900);
  EXPECT_EQ(f.LabelTotalPercent.Text, u" 40.0 % ");
  EXPECT_EQ(f.totalPercent, 40);

  // Closing: the current bar stands still, the entry count does not.
  f.walk.abortDownload = true;
  f.UpdateCurrentProgress(100);
  EXPECT_EQ(f.ProgressBarCurrent.Value, 800);
  EXPECT_EQ(f.walk.doneBytes, 900);
  f.ProgressBarTotal.Max = 4;
  f.UpdateTotalProgress(2);
  EXPECT_EQ(f.ProgressBarTotal.Value, 2);
}

TEST_F(ProgressDisplayTest, VisualsAndThePlayHint) {
  TForm2& f = Display();
  f.Label1.Text = u"Check File a";
  f.ShowDownloadVisuals(true);
  EXPECT_TRUE(f.ImgDownLoadAni.Visible && f.ImageBlank.Visible && f.LabelTotalPercent.Visible && f.downloadAniOn);
  EXPECT_FALSE(f.ImageCurrentBG.Visible || f.ImageTotalBG.Visible);
  EXPECT_EQ(f.Label1.Text, u"");
  f.ShowDownloadVisuals(false);
  EXPECT_FALSE(f.ImgDownLoadAni.Visible || f.ImageBlank.Visible || f.LabelTotalPercent.Visible || f.downloadAniOn);

  f.LabelNowLanguage.Text = u"English";
  f.LabelGameResolution.Text = u"1280x720";
  // A one-character file name is left out of the hint; from two characters on it adds a third
  // line.
  f.LabelNowFilename.Text = u"a";
  f.UpdatePlayHint();
  EXPECT_EQ(f.ImgBtnPlay.Hint, u"English\r\n1280x720");
  EXPECT_TRUE(f.ImgBtnPlay.ShowHint);
  f.LabelNowFilename.Text = u"ab";
  f.UpdatePlayHint();
  EXPECT_EQ(f.ImgBtnPlay.Hint, u"English\r\n1280x720\r\nDownload ab");
}

}  // namespace
