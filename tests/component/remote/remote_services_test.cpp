// The window's service requests against the scriptable test server, with
// the manual clock: maintenance, the service-error restart, api_url.txt, the
// downloaded files and the first-installation page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "launcher/logic/core/build_settings.h"
#include "platform/os/process_start.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/test_https_server.h"
#include "tests/support/wait.h"

namespace {

using testing_support::TestHttpsServer;

const std::string kSwitches = "/api/get-kv?k=dire_command";
const std::string kVersionInfo = "/api/get-version-info-prod";
const std::string kServerList = "/api/get-server-list-prod";
const std::string kMaintenanceBox = "[提示] The game server is currently under maintenance";

class RemoteServicesTest : public LauncherTest {
 protected:
  RemoteServicesTest() {
    // The launcher asks the test server for everything.
    WriteFile("api_url.txt", "; test service\r\n" + server.Url(kVersionInfo) + "\r\n" + server.Url(kServerList) +
                                 "\r\n" + server.Url("/api/get-kv?k=") + "\r\n");
    // A loader stand-in that records that it ran.
    WriteFile("VEQ_Loader.exe", "#!/bin/sh\necho ran >> loader-ran.txt\n");
    ::chmod(Path("VEQ_Loader.exe").c_str(), 0755);
  }

  // Ticks of one second until `done` holds; the number of ticks it took, or
  // -1 when it did not happen within `limit`.
  int TicksUntil(const std::function<bool()>& done, int limit = 60) {
    for (int i = 1; i <= limit; ++i) {
      Ticks(1);
      if (done()) return i;
    }
    return -1;
  }
  bool LoaderRan() {
    return testing_support::WaitFor([&] { return Exists("loader-ran.txt"); });
  }
  size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  TestHttpsServer server;
};

TEST_F(RemoteServicesTest, MaintenanceAtStartWaitsAsksAgainAndRestartsWhenItEnds) {
  server.ServeText(kSwitches, "maintain=1\r\nluancher_web=https://www.example.com/news");
  TForm2& f = Form();
  ASSERT_GT(TicksUntil([&] { return server.RequestCount(kSwitches) == 1; }), 0);
  EXPECT_EQ(f.status, logic::STATUS_WAIT_MAINTAIN);
  EXPECT_TRUE(f.maintenanceMode);
  EXPECT_EQ(f.playButtonState, 5);
  EXPECT_TRUE(f.ImgBtnPlay.Bitmap.path.ends_with("LancherRes/start_1.png")) << f.ImgBtnPlay.Bitmap.path;
  EXPECT_EQ(f.launcherWebUrl, u"https://www.example.com/news");
  EXPECT_TRUE(f.TimerWaitMainTain.Enabled());
  EXPECT_EQ(BoxLines(), std::vector<std::string>{kMaintenanceBox});

  // Still under maintenance: asked again after the wait, without a second box.
  const int wait = TicksUntil([&] { return server.RequestCount(kSwitches) == 2; });
  EXPECT_GE(wait, 12);
  EXPECT_LE(wait, 13);
  EXPECT_EQ(f.status, logic::STATUS_WAIT_MAINTAIN);
  EXPECT_EQ(BoxLines().size(), 1u);
  EXPECT_FALSE(f.Closed());
  EXPECT_EQ(server.RequestCount(kVersionInfo), 0u);

  // Maintenance ends: the launcher hands over to the loader and closes.
  server.ServeText(kSwitches, "maintain=0\r\n");
  ASSERT_GT(TicksUntil([&] { return server.RequestCount(kSwitches) == 3; }), 0);
  EXPECT_TRUE(f.Closed());
  EXPECT_FALSE(f.ClosedByError());  // an ordinary restart, not a failure
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_TRUE(LoaderRan());
  EXPECT_EQ(server.RequestCount(kVersionInfo), 0u);
  EXPECT_EQ(BoxLines().size(), 1u);
}

TEST_F(RemoteServicesTest, NoMaintenanceGoesOnToTheVersionData) {
  server.ServeText(kSwitches, ";switches\r\nmaintain=0\r\nluancher_web=https://www.example.com/a");
  TForm2& f = Form();
  ASSERT_GT(TicksUntil([&] { return server.RequestCount(kSwitches) == 1; }), 0);
  EXPECT_EQ(f.status, logic::STATUS_GET_VERSION_DATA);
  EXPECT_FALSE(f.maintenanceMode);
  EXPECT_FALSE(f.TimerWaitMainTain.Enabled());
  EXPECT_EQ(f.launcherWebUrl, u"https://www.example.com/a");
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(RemoteServicesTest, FourthFailedServerListRestartsThroughTheLoader) {
  server.ServeText(kSwitches, "maintain=0");
  server.ServeText(kVersionInfo, "[Version]\n");
  server.ServeText(kServerList, "down for a moment", 500);
  TForm2& f = Form();
  ASSERT_GT(TicksUntil([&] { return f.Closed(); }), 0);
  EXPECT_EQ(server.RequestCount(kServerList), 4u);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 4u);  // status 13 runs whole again
  EXPECT_EQ(f.serviceErrorCount, 4);
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_TRUE(f.ClosedByError());  // a headless run ends with a failure status
  EXPECT_TRUE(LoaderRan());
  EXPECT_FALSE(Exists("ServerList.txt"));
  // Each error is logged (the log was cleared on the way, at status 2).
  const std::string log = ReadFile("ComboError.log");
  size_t lines = 0;
  for (size_t at = log.find("] Error: HTTP status 500"); at != std::string::npos;
       at = log.find("] Error: HTTP status 500", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u) << log;
  // The closing window asks for nothing more.
  Ticks(10);
  EXPECT_EQ(server.RequestCount(kServerList), 4u);
}

TEST_F(RemoteServicesTest, AHeadlessRunEndsAfterRepeatedErrorsWithoutTheLoader) {
  Options().headless = true;
  server.ServeText(kSwitches, "down for a moment", 503);
  TForm2& f = Form();
  ASSERT_GT(TicksUntil([&] { return f.Closed(); }), 0);
  EXPECT_EQ(server.RequestCount(kSwitches), 4u);
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_EQ(os::CollectStartedPrograms(0), 0u);
  EXPECT_FALSE(Exists("loader-ran.txt"));
  // The design's text, and the address it came from.
  EXPECT_EQ(StdErr(), "VEQ_KAJ_Launcher.exe: the update service failed 4 times; last: Error: HTTP status 503 (" +
                          server.Url(kSwitches) + ")\n");
}

// With the service down the window never loops in silence: each failed
// request waits longer for the next and the status line says why; after the
// fourth it says when it restarts, waits longer the more restarts came
// before (the count the loader passed on) and tells the next launcher.
TEST_F(RemoteServicesTest, WithTheServiceDownTheWindowSaysWhyAndRestartsEverMoreSlowly) {
  WriteFile("VEQ_Loader.exe", "#!/bin/sh\necho \"restarts=$VEQ_SERVICE_RESTARTS\" > loader-ran.tmp\n"
                              "mv loader-ran.tmp loader-ran.txt\n");
  server.ServeText(kSwitches, "down for a moment", 503);
  Options().serviceRestarts = 2;
  TForm2& f = Form();
  const std::string cause = "Error: HTTP status 503 (" + server.Url(kSwitches) + ")";
  std::vector<int32_t> waits;
  for (size_t asked = 1; asked <= 3; ++asked) {
    ASSERT_GT(TicksUntil([&] { return server.RequestCount(kSwitches) == asked; }), 0);
    waits.push_back(f.stateDelayTicks);
    EXPECT_EQ(rtl::Utf16ToUtf8(f.Label1.Text),
              "Update service failed, retry in " + std::to_string(f.stateDelayTicks) + " s: " + cause);
  }
  EXPECT_EQ(waits[0], 2);
  EXPECT_GE(waits[1], 3);
  EXPECT_LE(waits[1], 5);
  EXPECT_GE(waits[2], 6);
  EXPECT_LE(waits[2], 10);

  ASSERT_GT(TicksUntil([&] { return server.RequestCount(kSwitches) == 4; }), 0);
  const int32_t restartWait = f.restartDelayTicks;  // the third restart in a row: 8 s, give or take a fifth
  EXPECT_GE(restartWait, 6);
  EXPECT_LE(restartWait, 10);
  EXPECT_EQ(rtl::Utf16ToUtf8(f.Label1.Text),
            "Update service failed, restart in " + std::to_string(restartWait) + " s: " + cause);
  EXPECT_FALSE(f.Closed());
  EXPECT_EQ(TicksUntil([&] { return f.Closed(); }), restartWait);
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_EQ(server.RequestCount(kSwitches), 4u);
  EXPECT_TRUE(testing_support::WaitFor([&] { return Exists("loader-ran.txt"); }));
  EXPECT_EQ(ReadFile("loader-ran.txt"), "restarts=3\n");
  EXPECT_NE(ReadFile("ComboError.log").find("The update service failed 4 times; the launcher restarts in " +
                                            std::to_string(restartWait) + " s: " + cause),
            std::string::npos);
}

// A box shown while the state machine is parked waits for a player: the
// window keeps waiting, a headless run ends as a failure.
class ParkedErrorTest : public RemoteServicesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ParkedErrorTest, AMissingPictureBehindAParkedStateEndsOnlyAHeadlessRun) {
  const bool headless = GetParam();
  Options().headless = headless;
  server.ServeText(kSwitches, "maintain=0");
  ASSERT_EQ(std::remove(Path("LancherRes/download_1.png").c_str()), 0);
  TForm2& f = Form();
  Loop().OnException = [&f](const std::exception& e) { f.ShowEscapedError(e); };
  ASSERT_GT(TicksUntil([&] { return !BoxLines().empty(); }), 0);
  EXPECT_NE(BoxLines().back().find("download_1.png"), std::string::npos) << BoxLines().back();
  Ticks(5);
  EXPECT_EQ(f.Closed(), headless);
  EXPECT_EQ(f.ClosedByError(), headless);
  EXPECT_EQ(f.status, logic::STATUS_GET_VERSION_DATA);
  EXPECT_EQ(BoxLines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(WindowAndHeadless, ParkedErrorTest, ::testing::Bool());

TEST_F(RemoteServicesTest, ErrorsOnEveryRequestAddUp) {
  // One error on the switches, then two on the server list: three errors are
  // retried, the launcher stays.
  std::atomic<int> switchCalls{0};
  server.Route(kSwitches, [&switchCalls](const httplib::Request&, httplib::Response& res) {
    res.set_content(++switchCalls == 1 ? "Error: busy" : "maintain=0", "text/plain");
  });
  std::atomic<int> listCalls{0};
  server.Route(kServerList, [&listCalls](const httplib::Request&, httplib::Response& res) {
    res.set_content(++listCalls <= 2 ? "Error : busy" : "1,Server,127.0.0.1,0\r\n", "text/plain");
  });
  server.ServeText(kVersionInfo, "[Version]\n");
  TForm2& f = Form();
  ASSERT_GT(TicksUntil([&] { return server.RequestCount(kServerList) == 3; }), 0);
  EXPECT_EQ(f.serviceErrorCount, 3);
  EXPECT_FALSE(f.Closed());
  EXPECT_EQ(ReadFile("ServerList.txt"), "1,Server,127.0.0.1,0\r\r\n\r\n");
  // Once the service answers, the status line no longer tells of a failure.
  EXPECT_TRUE(f.Label1.Text.empty()) << rtl::Utf16ToUtf8(f.Label1.Text);
}

TEST_F(RemoteServicesTest, ApiUrlFileReplacesTwoUrlsAndKeepsTheThird) {
  WriteFile("api_url.txt", ";local service\r\nhttps://127.0.0.1:1/v\r\nhttps://127.0.0.1:1/s\r\n");
  TForm2& f = Form();
  ASSERT_GT(TicksUntil([&] { return f.status == logic::STATUS_SYSTEM_READY; }), 0);
  EXPECT_EQ(f.versionInfoUrl, "https://127.0.0.1:1/v");
  EXPECT_EQ(f.serverListUrl, "https://127.0.0.1:1/s");
  EXPECT_EQ(f.kvBaseUrl, logic::build::ServiceBaseUrl() + "/api/get-kv?k=");
}

TEST_F(RemoteServicesTest, VersionDataFilesAreWrittenInTextMode) {
  std::string longInfo;
  while (longInfo.size() < 20000) longInfo += "Update=" + std::to_string(longInfo.size()) + "\n";
  server.ServeText(kVersionInfo, longInfo);
  server.ServeText(kServerList, "1,服务器,127.0.0.1,0\n2,Two,127.0.0.2,1");
  TForm2& f = Form();
  f.LoadApiUrls();
  f.DownloadVersionData();
  EXPECT_EQ(f.status, logic::STATUS_CHECK_VERSION_DATA);
  EXPECT_EQ(f.stateDelayTicks, 2);
  std::string expected;
  for (char c : longInfo + "\n") {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_TRUE(ReadFile("VEQ_VersionInfo.txt") == expected) << ReadFile("VEQ_VersionInfo.txt").size();
  EXPECT_EQ(ReadFile("ServerList.txt"), "1,服务器,127.0.0.1,0\r\n2,Two,127.0.0.2,1\r\n");
  EXPECT_EQ(f.serviceErrorCount, 0);
}

TEST_F(RemoteServicesTest, AFailedVersionInfoIsCountedRetriedAndNeverPlannedFrom) {
  server.ServeText(kSwitches, "maintain=0");
  server.ServeText(kVersionInfo, "down for a moment", 500);
  server.ServeText(kServerList, "1,One,127.0.0.1,0");
  // A current installation: planning from the error text would say ready.
  WriteFile("Version.txt", "10203");
  TForm2& f = Form();
  int readyTicks = 0;
  ASSERT_GT(TicksUntil([&] {
              if (f.status == logic::STATUS_CHECK_VERSION_DATA || f.status == logic::STATUS_LAUNCHER_READY)
                ++readyTicks;
              return f.Closed();
            }),
            0);
  EXPECT_EQ(readyTicks, 0);
  EXPECT_FALSE(f.gameReady);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 4u);
  EXPECT_EQ(server.RequestCount(kServerList), 0u);
  EXPECT_EQ(f.serviceErrorCount, 4);
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_FALSE(Exists("VEQ_VersionInfo.txt"));
}

// A folder in place of an answer file: the step ends as a system error. The
// console shows the server list before its file is written, the version
// info only once its file is written.
struct UnwritableCase {
  const char* file;
  size_t serverListRequests;
  size_t versionInfoShown, serverListShown;
};

class UnwritableAnswerTest : public RemoteServicesTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableAnswerTest, IsASystemError) {
  const UnwritableCase& c = GetParam();
  server.ServeText(kVersionInfo, "[Version]\n");
  server.ServeText(kServerList, "1,Server,127.0.0.1,0");
  TForm2& f = Form();
  f.LoadApiUrls();
  ASSERT_EQ(::mkdir(Path(c.file).c_str(), 0755), 0);  // a folder in its place
  f.DownloadVersionData();
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  EXPECT_EQ(f.stateDelayTicks, 2);
  EXPECT_EQ(server.RequestCount(kServerList), c.serverListRequests);
  const std::vector<std::string> console = ConsoleLines();
  EXPECT_EQ(Count(console, "[Version]\n"), c.versionInfoShown);
  EXPECT_EQ(Count(console, "1,Server,127.0.0.1,0"), c.serverListShown);
}

INSTANTIATE_TEST_SUITE_P(VersionInfoAndServerList, UnwritableAnswerTest,
                         ::testing::Values(UnwritableCase{"VEQ_VersionInfo.txt", 0, 0, 0},
                                           UnwritableCase{"ServerList.txt", 1, 1, 1}));

TEST_F(RemoteServicesTest, FirstInstallationPageOpensOnlyWebAddresses) {
  TForm2& f = Form();
  f.LoadApiUrls();
  server.ServeText("/api/get-kv?k=full_install_inst", "https://www.example.com/welcome?from=launcher");
  f.OpenFullInstallPage();
  EXPECT_EQ(Backend().OpenedAddresses(), std::vector<std::string>{"https://www.example.com/welcome?from=launcher"});

  for (const std::string& answer : {std::string("file:///etc/passwd"), std::string("/usr/bin/xterm"),
                                    std::string("javascript:alert(1)"), std::string("https://x.example/\r\n")}) {
    server.ServeText("/api/get-kv?k=full_install_inst", answer);
    f.OpenFullInstallPage();
  }
  EXPECT_EQ(Backend().OpenedAddresses().size(), 1u);
  const std::string log = ReadFile("ComboError.log");
  EXPECT_NE(log.find("not http:// or https://: file:///etc/passwd"), std::string::npos) << log;
  EXPECT_NE(log.find("not http:// or https://: /usr/bin/xterm"), std::string::npos) << log;

  // An error answer opens nothing and counts.
  server.ServeText("/api/get-kv?k=full_install_inst", "Error: no page");
  f.OpenFullInstallPage();
  EXPECT_EQ(Backend().OpenedAddresses().size(), 1u);
  EXPECT_EQ(f.serviceErrorCount, 1);
}

// A current installation: the version info names the installed version.
class StartToReadyTest : public RemoteServicesTest {
 protected:
  StartToReadyTest() {
    server.ServeText(kSwitches, "maintain=0");
    server.ServeText(kVersionInfo, kCurrentRelease);
    server.ServeText(kServerList, "0,One,127.0.0.1:7000,5");
    WriteFile("Version.txt", "10203");
  }
  static constexpr const char* kCurrentRelease =
      "1\n10203\n1024\nhttps://127.0.0.1:1/full/fileList_full.txt\nhttps://127.0.0.1:1/promo.png\n";
};

TEST_F(StartToReadyTest, TheDesignsCadenceSpacesEveryStepByTicks) {
  TForm2& f = Form();
  // One tick to the start, then two for each of the seven steps to ready.
  EXPECT_EQ(TicksUntil([&] { return f.gameReady; }), 15);
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 1u);
}

TEST_F(StartToReadyTest, QuickStartRunsTheStepsBackToBack) {
  Options().quickStart = true;
  TForm2& f = Form();
  Advance(100);  // a tenth of one tick: every step follows the one before
  EXPECT_TRUE(f.gameReady);
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_EQ(f.stateDelayTicks, TForm2::kParked);
  for (const std::string& route : {kSwitches, kVersionInfo, kServerList}) {
    EXPECT_EQ(server.RequestCount(route), 1u) << route;
  }
  EXPECT_EQ(ReadFile("ip.txt"), "127.0.0.1:7000\r\n5");
}

TEST_F(StartToReadyTest, QuickStartKeepsTheWaitAfterAFailedRequest) {
  server.ServeText(kVersionInfo, "down for a moment", 500);
  Options().quickStart = true;
  TForm2& f = Form();
  Advance(100);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 1u);
  EXPECT_EQ(f.stateDelayTicks, 2);
  EXPECT_NE(f.Label1.Text.find(u"retry in 2 s"), std::u16string::npos);
  server.ServeText(kVersionInfo, kCurrentRelease);
  Advance(1800);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 1u);
  EXPECT_FALSE(f.gameReady);
  Advance(200);  // the retry after its two ticks, and the steps after it at once
  EXPECT_EQ(server.RequestCount(kVersionInfo), 2u);
  EXPECT_TRUE(f.gameReady);
}

TEST_F(StartToReadyTest, QuickStartStartsOverWithTheDesignsTicks) {
  // Without a server the check starts over from the first step; a quick
  // machine would ask the service again at full speed.
  server.ServeText(kServerList, "");
  Options().quickStart = true;
  TForm2& f = Form();
  Advance(100);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 1u);
  EXPECT_EQ(f.status, logic::STATUS_NONE);
  EXPECT_EQ(f.stateDelayTicks, 2);
  Ticks(1);
  EXPECT_EQ(server.RequestCount(kSwitches), 1u);
  Ticks(1);  // the start over's first step, then quick again up to the next check
  EXPECT_EQ(server.RequestCount(kSwitches), 2u);
  EXPECT_EQ(server.RequestCount(kVersionInfo), 2u);
}

}  // namespace
