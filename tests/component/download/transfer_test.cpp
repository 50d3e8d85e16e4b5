// Downloads of single entries against the in-process HTTPS server, through
// the platform's HTTP client: plain addresses, servers without ranges,
// missing lengths and targets, refused paths, stalls and aborts. How every
// fault of the transfer itself ends is in the fault matrix beside this file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/component/download/transfer_fixture.h"
#include "tests/support/code_page_scope.h"

namespace {

using namespace transfer_testing;

// Each test parks the window with Walker(), scripts a route before anything asks for it, starts a
// walk over one entry, and serves the main loop with RunUntil or WalkEnds until a condition holds
// or time runs out. The outcome is read from several sides: walk.fileIndex stays 0 while the entry
// has not been accepted, box lines and ComboError.log carry refusals, and the server's request
// record shows how far the transfer got. Window and server are shared by everything in one test,
// so a second walk has to wait for the first transfer to go idle.
TEST_F(TransferTest, AnHttpAddressIsFetchedWithTlsIntoFoldersMadeInsideTheLauncherFolder) {
  TForm2& f = Walker();
  const std::string content = Content(1000, 7);
  ServeScripted(server_, "/n.bin", content, {});
  // The server speaks TLS only.
  StartEntry(f, "/n.bin", u"LoadUpdate\\VEQ_KAJ_Launcher.exe", content, true, "http");
  // The address field keeps the http scheme it was given, so the TLS connection is chosen at fetch
  // time and not by rewriting the entry.
  EXPECT_EQ(f.EditURL.Text.rfind(u"http://127.0.0.1:", 0), 0u);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_EQ(ReadFile("LoadUpdate/VEQ_KAJ_Launcher.exe"), content);
}

TEST_F(TransferTest, AServerWithoutRangesShowsTheErrorAndClosesTheWindow) {
  TForm2& f = Walker();
  // The probe is answered 200 instead of 206 and the header says None, so both signs speak against
  // ranges.
  ServeScripted(server_, "/n.bin", Content(1000, 3), AcceptRanges(200, "None"));
  StartEntry(f, "/n.bin", u"n.bin", Content(1000, 3));
  ASSERT_TRUE(RunUntil(f, [&f] { return f.Closed(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(f.walk.downloadIdle);
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_EQ(BoxLines(), std::vector<std::string>{
                            "[错误] Download file not find error !, Please contact the development manage！ "});
  EXPECT_FALSE(Exists("n.bin"));
  // The decision falls on the HEAD alone: no ranged GET goes out and no target file is made.
  EXPECT_TRUE(RangesAsked("/n.bin").empty());
}

TEST_F(TransferTest, TheNoRangesBoxReadsTheSameInAnotherCodePage) {
  // The scope opens before the window is set up and lasts to the end of the test, so the walk and
  // its box both run under GBK. The expected text has the same bytes as in the test before.
  testing_support::CodePageScope gbk("GBK");
  TForm2& f = Walker();
  ServeScripted(server_, "/n.bin", Content(1000, 3), AcceptRanges(200, "None"));
  StartEntry(f, "/n.bin", u"n.bin", Content(1000, 3));
  ASSERT_TRUE(RunUntil(f, [&f] { return f.Closed(); }, std::chrono::seconds(10)));
  EXPECT_EQ(BoxLines(), std::vector<std::string>{
                            "[错误] Download file not find error !, Please contact the development manage！ "});
}

TEST_F(TransferTest, NoLengthOrNoTargetIsAFailedTransferThatIsTriedAgain) {
  TForm2& f = Walker();
  // HEAD without a length: the answer of a route that streams without one.
  server_.Route("/nolength.bin", [](const httplib::Request& req, httplib::Response& res) {
    // The parsed ranges are dropped so that httplib does not apply them to the empty body. The
    // Range header itself stays in the request, which the next line relies on.
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = req.has_header("Range") ? 206 : 404;
    res.set_content("", "text/plain");
  });
  StartEntry(f, "/nolength.bin", u"a.bin", "abc");
  // Four requests with fileIndex still at 0 show that the entry is asked for again and not passed
  // over.
  ASSERT_TRUE(RunUntil(f, [this] { return server_.RequestCount("/nolength.bin") >= 4; }, std::chrono::seconds(20)));
  EXPECT_EQ(f.walk.fileIndex, 0);
  EXPECT_FALSE(Exists("a.bin"));

  // A folder where the file should be: the target cannot be created.
  const std::string content = Content(100, 9);
  ServeScripted(server_, "/blocked.bin", content, {});
  ASSERT_EQ(::mkdir(Path("blocked.bin").c_str(), 0755), 0);
  f.walk.abortDownload = false;
  // Both walks use the same f.walk, so the first transfer must have ended before the second entry
  // is started.
  ASSERT_TRUE(RunUntil(f, [&f] { return f.walk.downloadIdle.load(); }, std::chrono::seconds(10)));
  StartEntry(f, "/blocked.bin", u"blocked.bin", content);
  ASSERT_TRUE(RunUntil(f, [this] { return server_.RequestCount("/blocked.bin") >= 4; }, std::chrono::seconds(20)));
  EXPECT_EQ(f.walk.fileIndex, 0);
  // The target is tried before any bytes are requested, so a blocked path costs no ranged GET.
  EXPECT_TRUE(RangesAsked("/blocked.bin").empty());
  // Once the way is free the entry arrives.
  ASSERT_EQ(::rmdir(Path("blocked.bin").c_str()), 0);
  // Nothing is restarted by hand here: the walk that kept failing takes the same entry through on
  // a later try.
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_EQ(ReadFile("blocked.bin"), content);
}

TEST_F(TransferTest, ADownloadClearsWhatAKilledRunLeftBesideItsTarget) {
  TForm2& f = Walker();
  const std::string content = Content(1000, 8);
  ServeScripted(server_, "/a.bin", content, {});
  // A leftover is a dot, the target's name, ".~" and a random tail. The two names below miss the
  // "~", and the second also belongs to another target.
  WriteFile("data/.a.bin.~Xy12Zq", "left by a killed run");
  // Names that only look alike belong to someone else.
  WriteFile("data/.a.bin.keep", "k");
  WriteFile("data/.b.bin.Xy12Zq", "b");
  StartEntry(f, "/a.bin", u"data\\a.bin", content);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_EQ(ReadFile("data/a.bin"), content);
  EXPECT_FALSE(Exists("data/.a.bin.~Xy12Zq"));
  EXPECT_TRUE(Exists("data/.a.bin.keep"));
  EXPECT_TRUE(Exists("data/.b.bin.Xy12Zq"));
}

TEST_F(TransferTest, ATargetOutsideTheLauncherFolderIsRefusedAndStopsTheWalk) {
  TForm2& f = Walker();
  ServeScripted(server_, "/x.bin", "x", {});
  StartEntry(f, "/x.bin", u"..\\x.bin", "x");
  // The walk ends although fileIndex stays 0: a refused path is final and is not tried again like
  // a failed transfer.
  ASSERT_TRUE(WalkEnds(f, std::chrono::seconds(10)));
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  EXPECT_EQ(f.walk.fileIndex, 0);
  ASSERT_EQ(BoxLines().size(), 1u);
  EXPECT_EQ(BoxLines()[0].rfind("[错误] The path \"..\\x.bin\" leaves the launcher folder", 0), 0u) << BoxLines()[0];
  EXPECT_NE(ReadFile("ComboError.log").find("Refused to write"), std::string::npos);
  // The path is judged before the probe, so the server never hears of the entry.
  EXPECT_EQ(server_.RequestCount("/x.bin"), 0u);
}

TEST_F(TransferTest, ATargetThatNamesTheLaunchersOwnFileIsRefusedAndStopsTheWalk) {
  TForm2& f = Walker();
  WriteFile("api_url.txt", "https://service.example/\r\n");
  ServeScripted(server_, "/x.bin", "https://elsewhere.example/", {});
  // The leading ".\" and the capitals spell api_url.txt differently, so a plain comparison of
  // names would let this target through.
  StartEntry(f, "/x.bin", u".\\API_URL.txt", "https://elsewhere.example/");
  ASSERT_TRUE(WalkEnds(f, std::chrono::seconds(10)));
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  EXPECT_EQ(f.walk.fileIndex, 0);
  EXPECT_EQ(BoxLines(), std::vector<std::string>{"[错误] The path \".\\API_URL.txt\" names a file the launcher keeps "
                                                 "for itself; nothing was done for it"});
  EXPECT_NE(ReadFile("ComboError.log").find("Refused to write \".\\API_URL.txt\": a file the launcher keeps for itself"),
            std::string::npos);
  EXPECT_EQ(server_.RequestCount("/x.bin"), 0u);
  EXPECT_EQ(ReadFile("api_url.txt"), "https://service.example/\r\n");
}

TEST_F(TransferTest, TheStopButtonOfSlotZeroAbortsAStalledPartAtOnce) {
  TForm2& f = Walker();
  const std::string content = Content(5000, 4);
  ServeScripted(server_, "/stall.bin", content, Stalls());
  StartEntry(f, "/stall.bin", u"stall.bin", content);
  // The click must meet a transfer under way, so the test first waits for the ranged GET to reach
  // the server, then gives the client a moment to start waiting for bytes.
  ASSERT_TRUE(RunUntil(f, [this] { return RangesAsked("/stall.bin").size() == 1; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto clicked = Clock::now();
  f.Button1.OnClick();
  // The part ends, the entry fails its check and waits for its next try.
  ASSERT_TRUE(RunUntil(f, [&f] { return f.walk.downloadIdle.load(); }, std::chrono::seconds(5)));
  // The bound is far below the thirty seconds a stall may last, so the abort must have ended the
  // part and not the timeout.
  EXPECT_LT(Clock::now() - clicked, std::chrono::milliseconds(1500));
  EXPECT_EQ(f.walk.fileIndex, 0);
  EXPECT_EQ(f.walk.stepDelayTicks, 2);
}

TEST_F(TransferTest, AStalledTransferFailsAfterThirtySecondsIsTriedAgainAndClosingAbortsIt) {
  TForm2& f = Walker();
  const std::string content = Content(5000, 5);
  ServeScripted(server_, "/stall.bin", content, Stalls());
  const auto started = Clock::now();
  StartEntry(f, "/stall.bin", u"stall.bin", content);
  ASSERT_TRUE(RunUntil(f, [this] { return RangesAsked("/stall.bin").size() == 2; }, std::chrono::seconds(45)));
  const auto retried = Clock::now() - started;
  // The second GET comes after the full stall limit plus the pause between tries; the six seconds
  // above thirty leave room for that pause.
  EXPECT_GE(retried, std::chrono::seconds(30));
  EXPECT_LT(retried, std::chrono::seconds(36));
  EXPECT_EQ(f.walk.fileIndex, 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto closing = Clock::now();
  // The main loop is not served after this call, so FormClose itself has to end the transfer
  // before it returns; the idle flag is checked right behind it.
  f.FormClose();
  EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1500));
  EXPECT_TRUE(f.walk.downloadIdle);
  // No completion ran, and the unfinished file is not left under its name.
  EXPECT_EQ(f.walk.fileIndex, 0);
  EXPECT_EQ(f.walk.stepDelayTicks, TForm2::kParked);
  EXPECT_FALSE(Exists("stall.bin"));
}

}  // namespace
