// The main button on a headless window: its pictures and the start of the
// game client. The clients are small scripts in the launcher folder that
// record how they were started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "launcher/logic/ui/game_start.h"
#include "launcher/logic/ui/settings_file.h"
#include "launcher/logic/ui/windows_programs.h"
#include "platform/os/temp_folder.h"
#include "tests/support/launcher_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kClients[] = {"VEQ_English.exe", "VEQ_JianTi.exe", "VEQ_FanTi.exe"};

class GameStartTest : public LauncherTest {
 protected:
  GameStartTest() {
    // Each client appends "name|argument count|arguments|working folder".
    for (const char* client : kClients) {
      // The record goes to the folder in $0, not to the current one, so a client started from a
      // wrong working folder still leaves its line and betrays the mistake in the fourth field.
      WriteFile(client,
                "#!/bin/sh\n"
                "printf '%s|%s|%s|%s\\n' \"$(basename \"$0\")\" \"$#\" \"$*\" \"$(pwd)\" "
                ">> \"$(dirname \"$0\")/started.txt\"\n");
      ::chmod(Path(client).c_str(), 0755);
    }
  }

  // Call this before the first Form(): the window loads the settings file when it is created, so a
  // later write would not change the language it already holds.
  void StoreLanguage(int32_t language) {
    logic::LauncherSettings s;
    s.language = language;
    const logic::SettingsImage image = logic::PackSettings(s);
    WriteFile(logic::kSettingsFileName, std::string(image.begin(), image.end()));
  }

  // The lines the clients wrote, waiting up to `wait` for the first one and
  // a little longer for any that would follow it.
  std::vector<std::string> Started(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!Exists("started.txt") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // The shell creates started.txt before printf fills it, and a second client may still be on
    // its way. Reading at once could give an empty list or miss a duplicate start.
    if (Exists("started.txt")) std::this_thread::sleep_for(200ms);
    std::vector<std::string> lines;
    std::istringstream in(ReadFile("started.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string Picture(const std::string& name) const { return Dir() + "LancherRes/" + name; }
};

struct LanguageCase {
  int32_t language;
  const char* client;  // nullptr: nothing starts
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LanguageCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "language " << c.language; }

class GameStartLanguageTest : public GameStartTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(GameStartLanguageTest, ClientOfTheLanguageStartsAndTheWindowCloses) {
  const LanguageCase c = GetParam();
  StoreLanguage(c.language);
  TForm2& form = Form();
  form.SetGameReady();
  form.ImgBtnPlayClick();
  form.ImgBtnPlayClick();  // a double click

  // The flag is set for language 5 too, so it tells that the click was accepted, not that a
  // process runs. The window staying open is what sets that case apart.
  EXPECT_TRUE(form.gameStarted);
  if (c.client == nullptr) {
    EXPECT_FALSE(form.Closed());
    EXPECT_EQ(Started(300ms), std::vector<std::string>{});
    return;
  }
  EXPECT_TRUE(form.Closed());
  // Dir() ends in a slash while the script's pwd prints none, so the two match only after the last
  // character is dropped.
  std::string cwd = Dir();
  cwd.pop_back();  // without the trailing '/'
  // Comparing the whole list also checks the double click: a second client would add a second
  // line. The 1 is the argument count, with 0108 as the single argument.
  EXPECT_EQ(Started(5000ms), std::vector<std::string>{std::string(c.client) + "|1|0108|" + cwd});
  EXPECT_TRUE(BoxLines().empty());
}

// Language 5 is not reset when the settings are loaded, so it reaches the choice of the client and
// matches none there.
INSTANTIATE_TEST_SUITE_P(Languages, GameStartLanguageTest,
                         ::testing::Values(LanguageCase{0, "VEQ_English.exe"}, LanguageCase{1, "VEQ_JianTi.exe"},
                                           LanguageCase{2, "VEQ_FanTi.exe"}, LanguageCase{5, nullptr}));

// A client that cannot start: the window closes all the same, as the
// design's does; a headless run has failed and says why.
class MissingClientTest : public GameStartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MissingClientTest, PlayClosesAndOnlyAHeadlessRunFails) {
  const bool headless = GetParam();
  // No settings are stored here, so the language stays at its default 0 and the English client is
  // the one whose absence matters.
  ASSERT_EQ(std::remove(Path("VEQ_English.exe").c_str()), 0);
  Options().headless = headless;
  TForm2& form = Form();
  form.SetGameReady();
  form.ImgBtnPlayClick();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(form.ClosedByError(), headless);
  EXPECT_EQ(StdErr(), headless ? "VEQ_KAJ_Launcher.exe: the game client could not be started: VEQ_English.exe 0108\n" : "");
}

INSTANTIATE_TEST_SUITE_P(WindowAndHeadless, MissingClientTest, ::testing::Bool());

TEST_F(GameStartTest, ClickWhileDownloadingDoesNothing) {
  TForm2& form = Form();
  form.playButtonState = logic::PLAY_BUTTON_DOWNLOAD;
  form.SetPlayButtonImage(form.playButtonState);
  form.ImgBtnPlayClick();
  EXPECT_FALSE(form.gameStarted);
  EXPECT_FALSE(form.Closed());
  EXPECT_TRUE(BoxLines().empty());
  EXPECT_EQ(Started(300ms), std::vector<std::string>{});
}

// Maintenance wins over a ready game. The refused click must leave gameStarted false, or the click
// after maintenance would not get through to the client.
TEST_F(GameStartTest, MaintenanceShowsTheBoxEvenWhenReady) {
  TForm2& form = Form();
  form.SetGameReady();
  form.maintenanceMode = true;
  form.ImgBtnPlayClick();
  EXPECT_EQ(BoxLines(), std::vector<std::string>{"[提示] The game server is currently under maintenance"});
  EXPECT_FALSE(form.gameStarted);
  EXPECT_FALSE(form.Closed());

  // Once maintenance is over the same button starts the client.
  form.maintenanceMode = false;
  form.ImgBtnPlayClick();
  EXPECT_TRUE(form.Closed());
  ASSERT_EQ(Started(5000ms).size(), 1u);
}

TEST_F(GameStartTest, ReadyShowsTheStartPicture) {
  TForm2& form = Form();
  EXPECT_EQ(form.ImgBtnPlay.Bitmap.path, Picture("btnBase_1.png"));
  ASSERT_EQ(form.LabelTotalPercent.Text, u"0%");
  // The pointer enters before the state changes, so SetGameReady has to keep the hover:
  // start_2.png is expected, not start_1.png.
  form.ImgBtnPlayMouseEnter();
  form.SetGameReady();
  EXPECT_TRUE(form.gameReady);
  EXPECT_EQ(form.playButtonState, logic::PLAY_BUTTON_START);
  EXPECT_EQ(form.ImgBtnPlay.Bitmap.path, Picture("start_2.png"));
  EXPECT_EQ(form.LabelTotalPercent.Text, u"");
}

TEST_F(GameStartTest, HoverPicturesPerState) {
  // The number is the button state. 4 and 5 share the start picture, and 9, which has no picture
  // of its own, falls back to btnBase just as 0 does.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "btnBase"}, {1, "download"}, {2, "install"}, {3, "update"}, {4, "start"}, {5, "start"}, {9, "btnBase"}};
  TForm2& form = Form();
  for (const auto& [state, name] : cases) {
    form.playButtonState = state;
    form.ImgBtnPlayMouseEnter();
    EXPECT_TRUE(form.playButtonHover);
    EXPECT_EQ(form.ImgBtnPlay.Bitmap.path, Picture(name + "_2.png")) << state;
    form.ImgBtnPlayMouseLeave();
    EXPECT_FALSE(form.playButtonHover);
    EXPECT_EQ(form.ImgBtnPlay.Bitmap.path, Picture(name + "_1.png")) << state;
  }
}

// A Windows client starts through the runner found in PATH: here a stand-in
// for wine that records its words, and whose wineboot takes half a second
// to write the prefix's registry. The window goes on meanwhile.
class WindowsClientTest : public GameStartTest {
 protected:
  WindowsClientTest() {
    // A Windows program's header; the stand-in never runs it.
    std::string image(0x84, '\0');
    // This replaces the script the base constructor wrote under the same name. The byte at 0x3C
    // holds the offset of the PE signature, 0x80, and the four signature bytes end exactly at the
    // image's size, 0x84. The explicit length 4 is needed because a plain literal would stop at
    // its first zero.
    image.replace(0, 2, "MZ");
    image[0x3C] = static_cast<char>(0x80);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    WriteFile("VEQ_English.exe", image);
    // Called with wineboot, the script sleeps and logs to the bin folder. Any other call counts as
    // a client start and writes started.txt relative to the working folder, so Started() sees it
    // only if the launcher set that folder.
    WriteRunner("wine",
                "if [ \"$1\" = wineboot ]; then sleep 0.5; echo \"$*|$WINEPREFIX\" >> " + bin_.path() +
                    "boots.txt; exit 0; fi\n"
                    "printf '%s|%s|%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" \"$(pwd)\" \"$WINEPREFIX\" >> started.txt\n");
    // The registry file comes from this script, not from the wineboot branch, so it appears once
    // wineserver runs for the prefix. The redirection creates the file but no folder, so the
    // prefix folder must exist by then.
    WriteRunner("wineserver", ": > \"$WINEPREFIX/system.reg\"\n");
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (bin_.path() + ":" + savedPath_).c_str(), 1);
  }
  ~WindowsClientTest() override { ::setenv("PATH", savedPath_.c_str(), 1); }

  void WriteRunner(const std::string& name, const std::string& body) {
    const std::string file = bin_.path() + name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    // ASSERT macros return from the function, which a constructor does not allow; this void helper
    // makes the check possible for the files written there.
    ASSERT_NE(f, nullptr);
    std::fputs(("#!/bin/sh\n" + body).c_str(), f);
    std::fclose(f);
    ::chmod(file.c_str(), 0755);
  }
  // An empty result means that wineboot never ran. At most 511 bytes are returned.
  std::string Boots() const {
    std::FILE* f = std::fopen((bin_.path() + "boots.txt").c_str(), "rb");
    if (f == nullptr) return {};
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    return std::string(text, n);
  }
  // Runs the window's timers until it closes (real time passes for the
  // runner), at most `limit`.
  void RunUntilClosed(TForm2& form, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!form.Closed() && std::chrono::steady_clock::now() < until) {
      // The window's timers move only through Advance, while the scripts need real time, so each
      // round gives both. On a timeout the loop just ends, and the caller has to check Closed().
      Advance(200);
      std::this_thread::sleep_for(10ms);
    }
  }

  // Destroyed after the destructor body, so PATH is restored before the folder it names goes away.
  os::TempFolder bin_;
  std::string savedPath_;
};

TEST_F(WindowsClientTest, PlayPreparesANewPrefixWithoutBlockingThenStartsTheClientThroughWine) {
  TForm2& form = Form();
  form.SetGameReady();
  const auto clicked = std::chrono::steady_clock::now();
  form.ImgBtnPlayClick();
  // A click that waited for wineboot would take at least the script's 500 ms, so staying under 400
  // ms shows that the work goes on in the background.
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, 400ms);  // wineboot takes 500 ms
  EXPECT_FALSE(form.Closed());
  EXPECT_EQ(form.LabelTotalPercent.Text, u"Preparing Wine ...");
  form.ImgBtnPlayClick();  // a second click starts nothing more
  RunUntilClosed(form, 10000ms);
  ASSERT_TRUE(form.Closed());
  EXPECT_FALSE(form.ClosedByError());
  const std::string prefix = Dir() + "WinePrefix";
  // The single line also shows that the second click did not prepare the prefix again.
  EXPECT_EQ(Boots(), "wineboot --init|" + prefix + "\n");
  std::string cwd = Dir();
  cwd.pop_back();
  EXPECT_EQ(Started(5000ms), std::vector<std::string>{"2|" + Dir() + "VEQ_English.exe|0108|" + cwd + "|" + prefix});
  EXPECT_NE(StdOut().find("wine: preparing the prefix " + prefix + "/ (first start)\n"), std::string::npos) << StdOut();
  EXPECT_NE(StdOut().find("wine: the prefix is ready after "), std::string::npos) << StdOut();
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(WindowsClientTest, APreparedPrefixIsUsedAtOnce) {
  ASSERT_EQ(::mkdir(Path("WinePrefix").c_str(), 0755), 0);
  // The presence of system.reg marks the prefix as prepared. The window then closes within the
  // click itself, with no timer run and no wineboot.
  WriteFile("WinePrefix/system.reg", "WINE REGISTRY Version 2\n");
  TForm2& form = Form();
  form.SetGameReady();
  form.ImgBtnPlayClick();
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(Boots(), "");
  EXPECT_EQ(Started(5000ms).size(), 1u);
}

TEST_F(WindowsClientTest, WithoutARunnerTheWindowSaysWhatToInstallAndPlayMayBePressedAgain) {
  Options().runner = {logic::RunnerSetting::Kind::Command, {"no-such-runner"}};
  TForm2& form = Form();
  form.SetGameReady();
  form.ImgBtnPlayClick();
  EXPECT_FALSE(form.Closed());
  // With gameStarted still false, the player can install the runner and press the button again.
  EXPECT_FALSE(form.gameStarted);
  ASSERT_EQ(BoxLines().size(), 1u);
  EXPECT_NE(BoxLines()[0].find("VEQ_English.exe is a Windows program. The runner no-such-runner"), std::string::npos)
      << BoxLines()[0];
  EXPECT_NE(BoxLines()[0].find("install wine"), std::string::npos) << BoxLines()[0];
  EXPECT_EQ(Started(300ms), std::vector<std::string>{});
}

}  // namespace
