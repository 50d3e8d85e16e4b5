// The launcher's real window on a private X display: what it draws, and what
// the pointer does to it, checked on screenshots of the X server.
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include <SDL2/SDL_image.h>
#include <signal.h>
#include <sys/stat.h>

#include "launcher/logic/core/build_settings.h"
#include "launcher/logic/ui/game_start.h"
#include "platform/backends/backend_choice.h"
#include "platform/os/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_https_server.h"
#include "tests/window/window_fixture.h"

namespace {

// Drives the launcher window with pushed SDL events and a manual clock, then compares pixels of
// the X screen with the picture files they should come from. A test usually builds the window with
// Form(), sets fields or sends input, lets ticks pass with Advance and reads the result with Shot.
// LauncherWindowTest turns this into checks against a picture, the background or a full redraw.
// PromoPanelTest adds a local HTTPS server and answers message boxes from a callback, because
// ShowMessageBox blocks. The last test watches the built launcher run as child processes.
constexpr int kTolerance = 14;

// The screen must show `picture` point (px, py) of `control`.
void ExpectShows(const Screenshot& shot, SDL_Point at, const Picture& picture, float px, float py,
                 const std::string& what) {
  // The casts cut off the fraction, so point 50.25 reads picture column 50.
  const Rgba want = picture.At(static_cast<int>(px), static_cast<int>(py));
  const Rgba seen = shot.At(at.x, at.y);
  EXPECT_TRUE(Near(seen, want, kTolerance)) << what << ": saw " << Describe(seen) << ", picture has " << Describe(want);
}

// Expected colours are decoded afresh from the file in LancherRes, not taken from the control's
// own bitmap, so a control that holds the wrong picture fails the check.
class LauncherWindowTest : public WindowTest {
 protected:
  // Checks picture point (px, py) of an opaque place of `control`'s picture.
  void ExpectPicture(const Screenshot& shot, const ui::TControl& control, const std::string& file, float px, float py) {
    const Picture picture(Res(file));
    ExpectShows(shot, ScreenPointOf(control, picture, px, py), picture, px, py, control.Name + " " + file);
  }
  // The background is all that shows at the centre of `control`.
  void ExpectBackgroundAt(const Screenshot& shot, const ui::TControl& control) {
    const Picture bg(Res("launcherBG.png"));
    // CentreOf is used here in client coordinates: the window's origin is added before the screen
    // is read, while the scaling to the background picture needs the point without it.
    const SDL_Point c = CentreOf(control);
    const SDL_Point o = WindowOrigin();
    TForm2& form = Form();
    // Maps the window pixel back to the stretched background; the half takes the pixel's middle.
    // With a picture 672 wide in a window 1344 wide, column 100 gives 100.5 * 672 / 1344 = 50.25.
    const float px = (static_cast<float>(c.x) + 0.5f) * static_cast<float>(bg.Width()) / form.Width;
    const float py = (static_cast<float>(c.y) + 0.5f) * static_cast<float>(bg.Height()) / form.Height;
    ExpectShows(shot, SDL_Point{o.x + c.x, o.y + c.y}, bg, px, py, control.Name + " hidden");
  }

  // The screen as drawn part by part must be the screen a draw of the
  // whole window shows.
  void ExpectAsAWholeDraw(const std::string& when) {
    // The partly drawn screen must be read first, as RedrawAll makes the next frame cover
    // everything. The clock does not advance between the two shots, so a difference comes from the
    // drawing and not from an animation.
    const Screenshot partial = Shot();
    Backend().RedrawAll();
    const Screenshot whole = Shot();
    const SDL_Rect area = WindowArea();
    int differing = 0;
    std::string first;
    for (int y = area.y; y < area.y + area.h; ++y) {
      for (int x = area.x; x < area.x + area.w; ++x) {
        // Tolerance 0: both screens come from the same drawing code, so they must agree exactly.
        if (Near(partial.At(x, y), whole.At(x, y), 0)) continue;
        // Counts on after the first difference but describes just that one, in client coordinates,
        // which shows which control left old pixels.
        if (differing++ == 0) {
          first = "at " + std::to_string(x - area.x) + "," + std::to_string(y - area.y) + ": " +
                  Describe(partial.At(x, y)) + " where a whole draw shows " + Describe(whole.At(x, y));
        }
      }
    }
    EXPECT_EQ(differing, 0) << when << ", first " << first;
  }
};

TEST_F(LauncherWindowTest, AtStartOnlyTheDesignsVisibleControlsAreDrawn) {
  TForm2& form = Form();
  const Screenshot shot = Shot();
  EXPECT_EQ(form.Width, 1344);  // 70 % of the 1920 x 1080 screen, 16:9
  EXPECT_EQ(form.Height, 756);
  // Opaque places of each visible control's picture.
  ExpectPicture(shot, form.ImageMin, "min_1.png", 10, 21);
  ExpectPicture(shot, form.ImgBtnQuit, "close_1.png", 10, 21);
  ExpectPicture(shot, form.ImgBtnWeb, "main_1.png", 36, 14);
  ExpectPicture(shot, form.ImgBtnRegister, "fb_1.png", 36, 14);
  ExpectPicture(shot, form.ImgBtnCS, "cs_1.png", 36, 14);
  ExpectPicture(shot, form.ImgBtnOption, "ex_1.png", 45, 10);
  ExpectPicture(shot, form.ImgBtnPlay, "btnBase_1.png", 40, 45);
  // A second point far to the right on the same picture: a wrong stretch could still match at 40
  // but hardly at both ends.
  ExpectPicture(shot, form.ImgBtnPlay, "btnBase_1.png", 300, 70);
  // The hidden ones leave what lies below them: the background, and the
  // play button's own picture where the spinner and its frame would be.
  ExpectBackgroundAt(shot, form.ImageDialogBG);
  const Picture play(Res("btnBase_1.png"));
  const SDL_Point o = WindowOrigin();
  const SDL_Point inPlay = CentreOf(form.ImageBlank);
  // The play picture is taken as 338 x 90, and the client point is scaled back into it. A point
  // halfway across and down the button's rectangle would give 169, 45.
  const ui::TRectF playRect = ui::FormRect(form.ImgBtnPlay);
  ExpectShows(shot, SDL_Point{o.x + inPlay.x, o.y + inPlay.y}, play,
              (static_cast<float>(inPlay.x) - playRect.x) * 338 / playRect.width,
              (static_cast<float>(inPlay.y) - playRect.y) * 90 / playRect.height, "ImageBlank hidden");
  // The window ends where the design says: black screen around it.
  const SDL_Rect area = WindowArea();
  EXPECT_EQ(area.w, 1344);
  EXPECT_EQ(area.h, 756);
  EXPECT_TRUE(Near(shot.At(area.x - 2, area.y + 100), Rgba{0, 0, 0}, 0));
  KeepForDocs(shot, "window_start.png", area);
}

TEST_F(LauncherWindowTest, HoveringThePlayButtonInTheUpdateStateShowsItsHoverPicture) {
  TForm2& form = Form();
  form.playButtonState = logic::PLAY_BUTTON_UPDATE;
  form.SetPlayButtonImage(logic::PLAY_BUTTON_UPDATE);
  MoveTo(CentreOf(form.ImgBtnPlay));
  // The path shows that the hover handler ran; the screenshot after it shows that the new picture
  // also reached the screen.
  EXPECT_EQ(form.ImgBtnPlay.Bitmap.path, Res("update_2.png"));
  Screenshot shot = Shot();
  ExpectPicture(shot, form.ImgBtnPlay, "update_2.png", 40, 45);
  const Picture normal(Res("update_1.png"));
  // Guards the check above: if both pictures had nearly the same colour at 40, 45, it would pass
  // with the normal one still drawn.
  EXPECT_FALSE(Near(shot.At(ScreenPointOf(form.ImgBtnPlay, normal, 40, 45).x, ScreenPointOf(form.ImgBtnPlay, normal, 40, 45).y),
                    normal.At(40, 45), kTolerance));
  // A point off the button, so the pointer leaves it and the normal picture has to come back.
  MoveTo(SDL_Point{10, 300});
  EXPECT_EQ(form.ImgBtnPlay.Bitmap.path, Res("update_1.png"));
  ExpectPicture(Shot(), form.ImgBtnPlay, "update_1.png", 40, 45);
}

TEST_F(LauncherWindowTest, CloseButtonStandsTurnedAfterThreeTicksAndStraightAfterSeven) {
  TForm2& form = Form();
  MoveTo(CentreOf(form.ImgBtnQuit));
  const SDL_Point o = WindowOrigin();
  const ui::TRectF r = ui::FormRect(form.ImgBtnQuit);
  const int cx = o.x + static_cast<int>(r.x + r.width / 2), cy = o.y + static_cast<int>(r.y + r.height / 2);
  // Bright means a channel sum over 600 of 765: near-white passes, while a red such as 200, 40, 40
  // sums to 280 and does not.
  const auto bright = [](const Rgba& c) { return c.r + c.g + c.b > 600; };
  // The picture's cross: its arms lie near the diagonals.
  Advance(3 * 20);
  // 42 degrees after three ticks is 14 a tick. Four more such steps would make 98, past a quarter
  // turn, and by then the button has to be back at 0.
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 42);
  Screenshot turned = Shot();
  // At 42 degrees the diagonal arms stand almost upright and level, so the pixels straight below
  // and right of the centre are bright and the diagonal one is not. At 0 degrees it is the other
  // way round.
  EXPECT_TRUE(bright(turned.At(cx, cy + 6))) << Describe(turned.At(cx, cy + 6));
  EXPECT_TRUE(bright(turned.At(cx + 6, cy))) << Describe(turned.At(cx + 6, cy));
  EXPECT_FALSE(bright(turned.At(cx + 5, cy + 5))) << Describe(turned.At(cx + 5, cy + 5));
  Advance(4 * 20);
  EXPECT_EQ(form.ImgBtnQuit.RotationAngle, 0);
  Screenshot straight = Shot();
  EXPECT_TRUE(bright(straight.At(cx + 5, cy + 5))) << Describe(straight.At(cx + 5, cy + 5));
  EXPECT_FALSE(bright(straight.At(cx, cy + 6))) << Describe(straight.At(cx, cy + 6));
  // Hover face: the close button's red (a translucent face over the strip).
  const Rgba face = straight.At(cx - 12, cy);
  EXPECT_GT(face.r, face.g + 60) << Describe(face);
}

TEST_F(LauncherWindowTest, OptionButtonOpensThePanelAndTheComboBoxesOpenAndSelect) {
  TForm2& form = Form();
  // Taken before the panel opens, because the panel is translucent: its expected colour is the
  // panel's pixel blended over what this shot has at the same place.
  const Screenshot closed = Shot();
  Click(CentreOf(form.ImgBtnOption));
  ASSERT_TRUE(form.ImageDialogBG.Visible);
  const Screenshot open = Shot();
  const Picture panel(Res("optionsBG.png"));
  const SDL_Point inPanel = ScreenPointOf(form.ImageDialogBG, panel, 100, 40);
  EXPECT_TRUE(Near(open.At(inPanel.x, inPanel.y), Over(panel.At(100, 40), closed.At(inPanel.x, inPanel.y)), kTolerance))
      << Describe(open.At(inPanel.x, inPanel.y));
  KeepForDocs(open, "window_options.png", WindowArea());

  ui::TComboBox& combo = form.ComboBoxResoulution;
  // The second row is chosen below, so the list needs real entries for the row position to mean
  // anything.
  ASSERT_GE(combo.Items().size(), 3u);
  const int before = combo.ItemIndex();
  Click(CentreOf(combo));
  // The list lies below the box, one row per item.
  const ui::TRectF box = ui::FormRect(combo);
  const SDL_Point o = WindowOrigin();
  // The rows are as high as the box. With a box at y 100 and 20 high, the first row covers 120 to
  // 140 and the second 140 to 160, so 2.5 heights down gives 150.
  const int rowY = static_cast<int>(box.y + box.height * 2.5f);  // the middle of the second row
  const Screenshot listed = Shot();
  const Rgba row = listed.At(o.x + static_cast<int>(box.x + 3), o.y + rowY);
  // Compared with the shot of the open panel, not the closed one, so that only the list can make
  // the difference.
  EXPECT_FALSE(Near(row, open.At(o.x + static_cast<int>(box.x + 3), o.y + rowY), 4)) << "the list is drawn";
  KeepForDocs(listed, "window_options_list.png", WindowArea());
  // Clicks take client coordinates, so the window's origin is added for reading the screen but not
  // here.
  Click(SDL_Point{static_cast<int>(box.x + box.width / 2), rowY});
  EXPECT_EQ(combo.ItemIndex(), 1) << "was " << before;
  // Choosing a row also stores its index as the pending resolution, apart from the box's own
  // selection.
  EXPECT_EQ(form.pendingResolution, 1);
  // Closed again: the panel picture shows where the list was.
  const Screenshot after = Shot();
  EXPECT_TRUE(Near(after.At(o.x + static_cast<int>(box.x + 3), o.y + rowY), open.At(o.x + static_cast<int>(box.x + 3), o.y + rowY), 4));

  // A disabled combo box does not open.
  ASSERT_FALSE(form.ComboBoxServerList.Enabled);
  const ui::TRectF servers = ui::FormRect(form.ComboBoxServerList);
  Click(CentreOf(form.ComboBoxServerList));
  const Screenshot still = Shot();
  // One and a half heights down is where the middle of a first row would be, had the list opened.
  const int below = o.y + static_cast<int>(servers.y + servers.height * 1.5f);
  EXPECT_TRUE(Near(still.At(o.x + static_cast<int>(servers.x + 3), below), after.At(o.x + static_cast<int>(servers.x + 3), below), 4));
  // A second click on the option button closes the panel.
  Click(CentreOf(form.ImgBtnOption));
  EXPECT_FALSE(form.ImageDialogBG.Visible);
}

TEST_F(LauncherWindowTest, MessageBoxShowsChineseTextAndKeepsPostedWorkRunning) {
  Form();
  std::atomic<bool> postedRan{false};
  Screenshot boxShot;
  SDL_Rect boxArea{};
  std::thread poster;
  // Runs while ShowMessageBox is still waiting further down, so the locals captured by reference
  // are alive. Nothing else here answers the box: without the posted key the call would not
  // return.
  Backend().OnMessageBoxShown = [&](const std::string&, const std::string&) {
    // Must come before the thread starts, since the posted key closes the box.
    boxShot = Shot();
    SDL_Window* box = SDL_GetWindowFromID(Backend().OpenBoxWindowId());
    SDL_GetWindowPosition(box, &boxArea.x, &boxArea.y);
    SDL_GetWindowSize(box, &boxArea.w, &boxArea.h);
    // Read here and passed on by value, so the other thread needs nothing from the backend but the
    // loop to post to.
    const Uint32 id = Backend().OpenBoxWindowId();
    // Work posted from another thread runs while the box waits; it answers
    // the box, so the box closes only if it ran.
    poster = std::thread([this, id, &postedRan] {
      Loop().Post([this, id, &postedRan] {
        postedRan = true;
        PushKey(id, SDLK_RETURN);
      });
    });
  };
  const auto result = ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Error, u"错误",
                                                          u"图片加载失败，请检查网络连接后再试一次。\nThe picture could not be loaded.");
  // Joined before the checks: destroying a std::thread that is still joinable ends the program.
  poster.join();
  EXPECT_EQ(result, ui::MessageBoxResult::Ok);
  EXPECT_TRUE(postedRan);
  // The area starts as zeros, so a width above 0 shows that the callback ran and found the box's
  // window.
  ASSERT_GT(boxArea.w, 0);
  // The red sign, and dark text in the text area.
  const Rgba sign = boxShot.At(boxArea.x + 40, boxArea.y + 62);
  EXPECT_GT(sign.r, 150) << Describe(sign);
  EXPECT_LT(sign.g, 80) << Describe(sign);
  // Counts pixels with red below 100 in a strip 44 high, from 76 pixels right of the box's left
  // edge to 20 before its right edge. Missing glyphs or an empty text area would leave too few.
  int dark = 0;
  for (int y = boxArea.y + 52; y < boxArea.y + 52 + 44; ++y) {
    for (int x = boxArea.x + 76; x < boxArea.x + boxArea.w - 20; ++x) dark += boxShot.At(x, y).r < 100 ? 1 : 0;
  }
  EXPECT_GT(dark, 400) << "text drawn in the box";
  const char* folder = std::getenv("VEQ_WINDOW_SHOTS");
  const SDL_Rect window = WindowArea();
  if (folder != nullptr && *folder != '\0') KeepForDocs(boxShot, "window_message_box.png", window);
}

TEST_F(LauncherWindowTest, EscapeAndTheCancelButtonAnswerCancelTheOkButtonOk) {
  Form();
  const auto clickInBox = [](Uint32 id, bool cancel) {
    // The box's size is asked for because the buttons are placed from its right and bottom edges.
    // In a box 400 x 200 Cancel is hit at 400 - 16 - 44 = 340 and OK at 400 - 16 - 88 - 10 - 44 =
    // 242, both at y 170.
    int w = 0, h = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(id), &w, &h);
    // The buttons sit in the bottom right corner, Cancel last.
    const int x = cancel ? w - 16 - 44 : w - 16 - 88 - 10 - 44, y = h - 16 - 14;
    // Press and release are both queued, in this order, to make one full click. The window id
    // directs them to the box and not to the main window.
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = id;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
      SDL_PushEvent(&e);
    }
  };
  const std::function<void(Uint32)> answers[] = {
      [this](Uint32 id) { PushKey(id, SDLK_ESCAPE); },
      [&](Uint32 id) { clickInBox(id, true); },
      [&](Uint32 id) { clickInBox(id, false); },
  };
  // Matched with the answers by index: Escape and the Cancel button both give Cancel.
  const ui::MessageBoxResult expected[] = {ui::MessageBoxResult::Cancel, ui::MessageBoxResult::Cancel,
                                           ui::MessageBoxResult::Ok};
  for (int i = 0; i < 3; ++i) {
    // Set anew each round. It reads i by reference, which holds because the box is answered before
    // ShowMessageBox returns and i moves on.
    Backend().OnMessageBoxShown = [&](const std::string&, const std::string&) { answers[i](Backend().OpenBoxWindowId()); };
    EXPECT_EQ(ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Information, u"提示", u"x"), expected[i]) << i;
  }
}

TEST_F(LauncherWindowTest, SpinnerShowsAndTurnsWhileDownloadingAndReadyShowsStart) {
  TForm2& form = Form();
  form.playButtonState = logic::PLAY_BUTTON_DOWNLOAD;
  form.SetPlayButtonImage(logic::PLAY_BUTTON_DOWNLOAD);
  // The download display switches these on around a download.
  form.ImageBlank.Visible = true;
  form.ImgDownLoadAni.Visible = true;
  form.LabelTotalPercent.Visible = true;
  form.LabelTotalPercent.Text = u"37%";
  form.Label1.Text = u"Downloading patch_10203.exe  1.25 MB/s";
  form.downloadAniOn = true;
  form.totalPercent = 37;
  // One tick has to pass after the fields are set before the spinner's picture for 37 percent is
  // checked.
  Advance(20);
  EXPECT_EQ(form.ImgDownLoadAni.Bitmap.path, Res("downloadper_8.png"));
  const SDL_Point o = WindowOrigin();
  const ui::TRectF spin = ui::FormRect(form.ImgDownLoadAni);
  // Counts the pixels inside the spinner's rectangle where a channel differs by more than 10, so
  // slight shading differences do not pass for movement.
  const auto differing = [&](const Screenshot& a, const Screenshot& b) {
    int n = 0;
    for (int y = static_cast<int>(spin.y); y < static_cast<int>(spin.y + spin.height); ++y) {
      for (int x = static_cast<int>(spin.x); x < static_cast<int>(spin.x + spin.width); ++x) {
        n += Near(a.At(o.x + x, o.y + y), b.At(o.x + x, o.y + y), 10) ? 0 : 1;
      }
    }
    return n;
  };
  const Screenshot first = Shot();
  KeepForDocs(first, "window_downloading.png", WindowArea());
  Advance(5 * 20);  // a quarter turn
  const Screenshot turned = Shot();
  EXPECT_GT(differing(first, turned), 100) << "the spinner turns";
  form.downloadAniOn = false;
  form.ImageBlank.Visible = false;
  form.ImgDownLoadAni.Visible = false;
  form.LabelTotalPercent.Visible = false;
  // A shot without the spinner, compared with the last one that had it: the difference shows that
  // the spinner itself was visible, not just that something moved there.
  const Screenshot plain = Shot();
  EXPECT_GT(differing(turned, plain), 100) << "the spinner was drawn";
  form.Label1.Text.clear();
  form.SetGameReady();
  const Screenshot ready = Shot();
  ExpectPicture(ready, form.ImgBtnPlay, "start_1.png", 40, 45);
  KeepForDocs(ready, "window_ready.png", WindowArea());
}

TEST_F(LauncherWindowTest, ADownloadRedrawsOnlyWhatChangedAndLooksAsAWholeDrawDoes) {
  TForm2& form = Form();
  form.playButtonState = logic::PLAY_BUTTON_DOWNLOAD;
  form.SetPlayButtonImage(logic::PLAY_BUTTON_DOWNLOAD);
  form.walk.fileTable.assign(1, logic::STRUCT_DOWNLOAD_URL_TABLE{});
  form.walk.fileTable[0].fileName = u"VEQ_Full_10000.exe";
  constexpr int32_t kBytes = 1 << 20;
  form.walk.totalBytes = kBytes;
  form.ShowDownloadVisuals(true);
  form.ResetPartProgress(0, kBytes);
  form.ShowEntryCount(1, 2);
  form.ImageCurrentBG.Visible = true;
  form.ImageTotalBG.Visible = true;
  form.LabelNowFilename.Visible = true;
  form.LabelNowFilename.Text = u"VEQ_Full_10000.exe";
  form.Label1.Text = u"Downloading VEQ_Full_10000.exe  12.50 MB/s";
  // The total bar is hidden at the end of the test; it must have some width now, or hiding it
  // would leave no old pixels to check.
  ASSERT_GT(form.ImageTotalBG.Width, 100);
  Advance(20);
  // Draws the window once in this state, so that what follows can be drawn as changes to it.
  Shot();

  // The close button turns while the pointer is on it; an opaque picture
  // shows its corners reaching past its place.
  SDL_Surface* opaque = SDL_CreateRGBSurfaceWithFormat(0, 51, 42, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(opaque, nullptr);
  SDL_FillRect(opaque, nullptr, SDL_MapRGBA(opaque->format, 200, 40, 40, 255));
  ASSERT_EQ(IMG_SavePNG(opaque, (Dir() + "opaque.png").c_str()), 0);
  SDL_FreeSurface(opaque);
  form.ImgBtnQuit.Bitmap.LoadFromFile(Dir() + "opaque.png");
  Advance(20);
  Shot();
  // Set after a frame with the button straight, so the turn is drawn as a change. At 45 degrees a
  // 51 x 42 picture spans (51 + 42) * 0.707, about 66 pixels each way, so redrawing just the
  // control's rectangle would miss the corners.
  form.ImgBtnQuit.RotationAngle = 45;
  Advance(20);
  ExpectAsAWholeDraw("the close button turned");

  // A second of a download: the spinner turns, the bar, the percentage and
  // the speed line move; then texts get shorter, a bar goes away and the
  // close button turns back, whose old pixels must go with them.
  const uint64_t frames = Backend().FramesDrawn(), pixels = Backend().PixelsDrawn();
  for (int i = 1; i <= 50; ++i) {
    // The integer division gives 17476 bytes a step, so step 50 stands at 873800 of 1048576 and
    // the part stays unfinished throughout.
    form.ShowPartProgress(0, kBytes / 60 * i, 3 << 20, nullptr);
    // The speed text changes at steps 10, 20, 30, 40 and 50; the other frames carry just the
    // progress and the animation.
    if (i % 10 == 0) form.Label1.Text = rtl::Utf8ToUtf16("Download " + std::to_string(i) + ".00 MB/s");
    Advance(20);
  }
  const uint64_t drawn = Backend().FramesDrawn() - frames;
  // At least one frame for each Advance. Stopping here also keeps the division below from dividing
  // by zero.
  ASSERT_GE(drawn, 50u);
  const double windowPixels = static_cast<double>(form.Width) * form.Height;
  // The average over all frames is checked, not each frame. At 1344 x 756 the window has 1016064
  // pixels, so the limit is about 101606 a frame.
  EXPECT_LT(static_cast<double>(Backend().PixelsDrawn() - pixels) / static_cast<double>(drawn), windowPixels / 10)
      << "a frame of the download draws less than a tenth of the window";
  ExpectAsAWholeDraw("after a second of the download");

  form.LabelNowFilename.Text = u"a.bin";
  form.Label1.Text = u"Download 1.00 MB/s";
  form.ImageTotalBG.Visible = false;
  form.ImgBtnQuit.RotationAngle = 0;
  Advance(20);
  ExpectAsAWholeDraw("after shorter texts, a hidden bar and the close button turned back");
}

TEST_F(LauncherWindowTest, ANewSizeIsDrawnWholeAndLaterChangesInPlace) {
  TForm2& form = Form();
  // Draws the old size first, so the new size meets a window that already has contents.
  Shot();
  form.SetSize(1100, 619);
  Advance(20);
  // Lets the new size be drawn on its own; the text set next then changes a finished window, and
  // the comparison covers that smaller update.
  Shot();
  EXPECT_EQ(WindowArea().w, 1100);
  form.Label1.Text = u"Download 2.00 MB/s";
  Advance(20);
  ExpectAsAWholeDraw("a text changed after a new size");
}

TEST_F(LauncherWindowTest, ABoxAskedForByAWorkerIsShownByTheLoopsThread) {
  Form();
  std::thread::id shownOn;
  Backend().OnMessageBoxShown = [&](const std::string&, const std::string&) {
    shownOn = std::this_thread::get_id();
    PushKey(Backend().OpenBoxWindowId(), SDLK_RETURN);
  };
  // Atomic because the loop below reads it while the worker runs. The result needs no such care,
  // as it is read after the join.
  std::atomic<bool> answered{false};
  ui::MessageBoxResult result = ui::MessageBoxResult::Cancel;
  std::thread worker([&] {
    result = ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Information, u"提示", u"from a worker");
    answered = true;
  });
  // This thread has to keep handling messages, since it is the one that shows the box while the
  // worker waits for the answer. It gives up after 500 rounds of 5 ms, about 2.5 seconds plus the
  // handling.
  for (int i = 0; i < 500 && !answered; ++i) {
    Loop().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  EXPECT_EQ(result, ui::MessageBoxResult::Ok);
  EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST_F(WindowTest, TheBackendIsTheWindowWhenADisplayOpensElseHeadless) {
  std::ostringstream out, err;
  // Copied into a string, because the setenv calls below may invalidate the pointer that getenv
  // returns. The cases point into this copy, so it must stay unchanged.
  const std::string display = std::getenv("DISPLAY");
  ui::SetBackend(nullptr);  // one SDL at a time
  struct Case {
    const char* display;
    bool askHeadless;
    const char* backendSetting;
    bool headless;
  } cases[] = {
      {display.c_str(), false, nullptr, false},
      {display.c_str(), true, nullptr, true},        // --headless
      {display.c_str(), false, "headless", true},    // the test suite's setting
      {":9999", false, nullptr, true},               // nothing listens there
      {"", false, nullptr, true},                    // no display at all
  };
  for (const Case& c : cases) {
    ::setenv("DISPLAY", c.display, 1);
    // A null setting removes the variable, so a value from the environment of the test run cannot
    // decide the case.
    if (c.backendSetting != nullptr) {
      ::setenv("VEQ_BACKEND", c.backendSetting, 1);
    } else {
      ::unsetenv("VEQ_BACKEND");
    }
    std::string note;
    auto backend = ui::ChooseBackend({c.askHeadless, {}, false}, out, err, &note);
    EXPECT_EQ(backend->IsHeadless(), c.headless) << c.display << " " << c.askHeadless;
    // A note is due when headless was a fallback, as with the last two displays, and not when the
    // option or the variable asked for it.
    if (c.headless && !c.askHeadless && c.backendSetting == nullptr) {
      EXPECT_FALSE(note.empty()) << c.display;
    }
  }
  ::setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(LauncherWindowTest, TheWindowKeeps16By9AtEverySize) {
  TForm2& form = Form();
  // The fitted size is the largest 16:9 one inside the request, rounded down: 1000 x 1000 gives
  // 1000 * 9 / 16 = 562, and 1920 x 1000 gives 1000 * 16 / 9 = 1777. For 800 x 400 that would be
  // 711 x 400, so the minimum 960 x 540 applies.
  struct Case {
    int width, height, fittedWidth, fittedHeight;
  };
  // The last: never smaller than the minimum size.
  const Case cases[] = {{1000, 1000, 1000, 562}, {1920, 1000, 1777, 1000}, {1920, 1080, 1920, 1080},
                        {964, 604, 964, 542},    {800, 400, 960, 540}};
  for (const Case& c : cases) {
    form.SetSize(static_cast<float>(c.width), static_cast<float>(c.height));
    // With the window in the screen's corner, client and screen coordinates are the same, so the
    // checks below can use the width and height directly.
    form.Left = 0;
    form.Top = 0;
    const Screenshot shot = Shot();
    const SDL_Rect area = WindowArea();
    EXPECT_EQ(area.w, c.fittedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(area.h, c.fittedHeight) << c.width << "x" << c.height;
    // Drawn to its last row and column, nothing beyond.
    EXPECT_FALSE(Near(shot.At(area.w - 1, area.h - 1), Rgba{0, 0, 0}, 0)) << c.width;
    // At 1920 x 1080 the window fills the screen and there is no row below it to read.
    if (area.h < shot.Height()) {
      EXPECT_TRUE(Near(shot.At(area.w / 2, area.h), Rgba{0, 0, 0}, 0)) << c.width;
    }
    // The play button keeps its place in proportion.
    const ui::TRectF play = ui::FormRect(form.ImgBtnPlay);
    // The button starts at 690 of a design width of 964, a share of 0.716; in a window 1000 wide
    // that is x 716, give or take 2 pixels.
    EXPECT_NEAR(play.x / static_cast<float>(area.w), 690.0f / 964, 0.002f);
  }
}

TEST_F(LauncherWindowTest, DraggingTheTitleStripMovesTheWindowAndLinkButtonsOpenPages) {
  TForm2& form = Form();
  const SDL_Point before = WindowOrigin();
  const SDL_Point grab{300, 20};
  MoveTo(grab);
  SDL_Event down{};
  // Just the press is sent, without a release, so the button counts as held when the pointer
  // moves.
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.windowID = SDL_GetWindowID(Backend().MainWindow());
  down.button.button = SDL_BUTTON_LEFT;
  down.button.x = grab.x;
  down.button.y = grab.y;
  SDL_PushEvent(&down);
  Backend().Pump();
  // Given relative to the window where it still stands: 40 left and 25 down of the grabbed point,
  // which is how far the window must follow.
  MoveTo(SDL_Point{grab.x - 40, grab.y + 25}, SDL_BUTTON_LMASK);
  const SDL_Point after = WindowOrigin();
  EXPECT_EQ(after.x, before.x - 40);
  EXPECT_EQ(after.y, before.y + 25);

  // The opener gets the address; a script stands in for the browser.
  const std::string opened = Dir() + "opened.txt";
  // The script appends its first argument as one line, so the file shows both which address was
  // opened and how often.
  testing_support::WriteBytes(Dir() + "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  ::chmod((Dir() + "opener.sh").c_str(), 0755);
  ::setenv("VEQ_OPENER", (Dir() + "opener.sh").c_str(), 1);
  Click(CentreOf(form.ImgBtnCS));
  // The script runs as a process of its own, so the file may fill after Click returns. Waits at
  // most 200 times 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && testing_support::ReadBytes(opened).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::unsetenv("VEQ_OPENER");
  EXPECT_EQ(testing_support::ReadBytes(opened), logic::build::SupportPageUrl() + "\n");
}

// The promotional picture over TLS from a test server.
class PromoPanelTest : public LauncherWindowTest {
 protected:
  // The boxes shown meanwhile, each answered OK.
  std::vector<std::string> LoadAndCollectBoxes(const std::string& url) {
    std::vector<std::string> boxes;
    // Return is queued as soon as a box is shown; without it the load would wait for an answer and
    // the test would hang.
    Backend().OnMessageBoxShown = [&](const std::string& caption, const std::string& text) {
      boxes.push_back("[" + caption + "] " + text);
      PushKey(Backend().OpenBoxWindowId(), SDLK_RETURN);
    };
    Form().LoadPromoImage(url);
    // The callback refers to the local list, so it must be gone before this method returns.
    Backend().OnMessageBoxShown = nullptr;
    return boxes;
  }
  std::string SolidPng(Uint8 r, Uint8 g, Uint8 b) const {
    // Written to a file and read back to get the encoded bytes. The size 53 x 72 matters: the
    // tests know the loaded picture by its width of 53.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 53, 72, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
    const std::string path = Dir() + "promo_made.png";
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return testing_support::ReadBytes(path);
  }
  // Inside this class the name Picture means this method and hides the class of the same name.
  std::string Picture(int width, int height, bool png) const {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 9, 9, 9, 255));
    const std::string path = Dir() + (png ? "picture_made.png" : "picture_made.bmp");
    if (png) {
      IMG_SavePNG(s, path.c_str());
    } else {
      SDL_SaveBMP(s, path.c_str());
    }
    SDL_FreeSurface(s);
    return testing_support::ReadBytes(path);
  }
  Rgba PanelCentre() {
    const Screenshot shot = Shot();
    const SDL_Point o = WindowOrigin();
    const SDL_Point c = CentreOf(Form().ImageURL);
    return shot.At(o.x + c.x, o.y + c.y);
  }
  // A member of the derived class, so it is destroyed before the window and its display are.
  testing_support::TestHttpsServer server_;
};

TEST_F(PromoPanelTest, AGoodPictureAppearsAndAFailedOneKeepsIt) {
  TForm2& form = Form();
  const Rgba empty = PanelCentre();
  server_.ServeBytes("/promo.png", SolidPng(200, 40, 160));
  EXPECT_TRUE(LoadAndCollectBoxes(server_.Url("/promo.png")).empty());
  EXPECT_EQ(form.ImageURL.Bitmap.width, 53);
  // A single colour stays the same when stretched, so 2 is enough here instead of the usual
  // tolerance.
  EXPECT_TRUE(Near(PanelCentre(), Rgba{200, 40, 160}, 2)) << Describe(PanelCentre()) << " was " << Describe(empty);
  EXPECT_EQ(server_.Requests().back().Header("User-Agent"), "Mozilla/5.0");

  // A not-found page is no picture: the old one stays.
  EXPECT_EQ(LoadAndCollectBoxes(server_.Url("/gone.png")), std::vector<std::string>{"[错误] 图片加载失败"});
  EXPECT_TRUE(Near(PanelCentre(), Rgba{200, 40, 160}, 2));
  // A body cut off in the middle is no picture either.
  server_.ServeDrop("/cut.png", SolidPng(1, 2, 3).substr(0, 40), 400);
  EXPECT_EQ(LoadAndCollectBoxes(server_.Url("/cut.png")), std::vector<std::string>{"[错误] 图片加载失败"});
  EXPECT_EQ(form.ImageURL.Bitmap.width, 53);
  // Only a PNG of at most 4096 x 4096 pixels reaches the decoder: a sound
  // picture of another format or a larger one is refused before it.
  server_.ServeBytes("/promo.bmp", Picture(20, 20, false));
  // One pixel over the limit in width and a single row high: the side length is what gets it
  // refused, not the amount of data.
  server_.ServeBytes("/wide.png", Picture(4097, 1, true));
  for (const char* route : {"/promo.bmp", "/wide.png"}) {
    EXPECT_EQ(LoadAndCollectBoxes(server_.Url(route)), std::vector<std::string>{"[错误] 图片加载失败"}) << route;
    EXPECT_EQ(form.ImageURL.Bitmap.width, 53) << route;
  }
  // The log names the size, which tells this refusal from an ordinary failed download with the
  // same message box.
  EXPECT_NE(testing_support::ReadBytes(Dir() + "ComboError.log").find("a picture of 4097 x 1 pixels"), std::string::npos);
}

TEST_F(PromoPanelTest, AnAddressThatCannotBeOpenedSaysSo) {
  Form();
  const std::vector<std::string> cannotOpen{"[错误] 无法打开图片地址"};
  EXPECT_EQ(LoadAndCollectBoxes(""), cannotOpen);
  // Nothing listens on this port, so the connection fails. That gives another message than a
  // server that answers with something that is no picture.
  EXPECT_EQ(LoadAndCollectBoxes("https://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort()) + "/p.png"),
            cannotOpen);
  EXPECT_TRUE(Form().ImageURL.Bitmap.IsEmpty());
}

TEST_F(PromoPanelTest, AClickOpensTheServicesPageOrNothing) {
  TForm2& form = Form();
  const std::string opened = Dir() + "opened.txt";
  testing_support::WriteBytes(Dir() + "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  ::chmod((Dir() + "opener.sh").c_str(), 0755);
  ::setenv("VEQ_OPENER", (Dir() + "opener.sh").c_str(), 1);
  form.launcherWebUrl.clear();
  // With no address set this click must open nothing; had it run the script, the file would hold
  // an extra line at the end.
  Click(CentreOf(form.ImageURL));
  form.launcherWebUrl = u"https://www.example.com/news";
  Click(CentreOf(form.ImageURL));
  for (int i = 0; i < 200 && testing_support::ReadBytes(opened).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The wait above ends at the first line. This pause gives a second, unwanted opener time to
  // write before the file is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::unsetenv("VEQ_OPENER");
  EXPECT_EQ(testing_support::ReadBytes(opened), "https://www.example.com/news\n");
}

}  // namespace

namespace {

// The built launcher with its window: a second instance shows its box and
// waits for the player, yet ends at once on SIGTERM as a headless one would.
TEST_F(WindowTest, ALauncherWaitingInItsMessageBoxEndsOnSigterm) {
  os::TempFolder folder;
  testing_support::InstallLauncherInto(folder.path());
  // The empty VEQ_BACKEND replaces a headless setting the test run may have, so that the launchers
  // open real windows.
  const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", folder.path()}, {"VEQ_BACKEND", ""}};
  testing_support::ChildProcess first(folder.path() + "VEQ_KAJ_Launcher.exe", {}, folder.path(), env);
  // The first launcher needs time to start, so that the next one finds it running and shows its
  // box.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  testing_support::ChildProcess second(folder.path() + "VEQ_KAJ_Launcher.exe", {}, folder.path(), env);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(second.Running()) << "the box waits for an answer: " << second.StdErr();
  // The box's caption bar is on the screen.
  const Screenshot shot = Shot();
  int caption = 0;
  // Looks at every second pixel both ways, a quarter of the screen, so more than 500 hits stand
  // for roughly 2000 pixels in the caption's colour.
  for (int y = 0; y < shot.Height(); y += 2) {
    for (int x = 0; x < shot.Width(); x += 2) caption += Near(shot.At(x, y), Rgba{34, 44, 70}, 1) ? 1 : 0;
  }
  EXPECT_GT(caption, 500);
  for (testing_support::ChildProcess* launcher : {&second, &first}) {
    ::kill(launcher->pid(), SIGTERM);
    // The launcher must exit with 128 plus the signal's number, 143 for SIGTERM, within the time
    // allowed.
    EXPECT_EQ(launcher->Wait(3000), 128 + SIGTERM);
  }
}

}  // namespace
