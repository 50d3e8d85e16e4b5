// Downloads of single entries against the in-process HTTPS server, through
// the platform's HTTP client: range probe, pre-sized target, faults and
// retries, several parts, stalls and aborts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/manifests/file_checks.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/test_https_server.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Content(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned x = seed;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

std::string Checksum(const std::string& bytes) {
  unsigned sum = 0;
  for (unsigned char c : bytes) sum += c;
  return ChecksumText(static_cast<int32_t>(sum % 256));
}

// How the scripted file server answers one file.
struct Script {
  int probeStatus = 206;                     // answer to the HEAD with a Range
  std::optional<std::string> acceptRanges;   // on HEAD answers; absent when empty
  int dropFirstGets = 0;                     // these GETs send half the body and close
  bool ignoreRange = false;                  // GETs answer 200 with the whole file
  size_t extraBytes = 0;                     // GET bodies run this far past the file
  bool stall = false;                        // GETs send nothing after the headers
};

Script Drops(int n) {
  Script s;
  s.dropFirstGets = n;
  return s;
}
Script AcceptRanges(int probeStatus, std::string value) {
  Script s;
  s.probeStatus = probeStatus;
  s.acceptRanges = std::move(value);
  return s;
}
Script LongBody(size_t extra) {
  Script s;
  s.extraBytes = extra;
  return s;
}
Script IgnoresRange() {
  Script s;
  s.ignoreRange = true;
  return s;
}
Script Stalls() {
  Script s;
  s.stall = true;
  return s;
}

bool ParseRange(const std::string& header, size_t size, size_t& first, size_t& last) {
  if (header.rfind("bytes=", 0) != 0) return false;
  const size_t dash = header.find('-');
  first = std::stoull(header.substr(6, dash - 6));
  last = dash + 1 < header.size() ? std::stoull(header.substr(dash + 1)) : size - 1;
  if (last > size - 1) last = size - 1;
  return first <= last;
}

void ServeScripted(testing_support::TestHttpsServer& server, const std::string& route, const std::string& content,
                   const Script& script) {
  auto gets = std::make_shared<std::atomic<int>>(0);
  server.Route(route, [&server, content, script, gets](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    if (req.method == "HEAD") {
      if (script.acceptRanges) res.set_header("Accept-Ranges", *script.acceptRanges);
      const bool probe = req.has_header("Range");
      res.status = probe ? script.probeStatus : 200;
      if (res.status == 206) res.set_header("Content-Range", "bytes 0-1/" + std::to_string(content.size()));
      res.set_content(res.status == 206 ? content.substr(0, 2) : content, "application/octet-stream");
      return;
    }
    const int attempt = (*gets)++;
    size_t first = 0, last = content.size() - 1;
    std::string body;
    if (!script.ignoreRange && ParseRange(req.get_header_value("Range"), content.size(), first, last)) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                          std::to_string(content.size()));
      body = content.substr(first, last - first + 1);
    } else {
      res.status = 200;
      body = content;
    }
    body += std::string(script.extraBytes, 'X');
    if (script.stall || attempt < script.dropFirstGets) {
      const bool stall = script.stall;
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&server, body, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (stall) {
                                   server.WaitForShutdown(std::chrono::seconds(120));
                                   return false;
                                 }
                                 if (offset > 0) return false;  // the library closes the connection
                                 return sink.write(body.data(), body.size() / 2);
                               });
      return;
    }
    res.set_content(body, "application/octet-stream");
  });
}

class TransferTest : public LauncherTest {
 protected:
  TForm2& Walker() {
    TForm2& f = Form();
    f.onStartTimer.SetEnabled(false);
    f.TimerPollingTask.SetEnabled(false);
    f.status = STATUS_INSTALL_UPDATE_FINISH;
    return f;
  }
  // Starts a walk over one entry for `content` at `route` (on the server
  // under `scheme`).
  void StartEntry(TForm2& f, const std::string& route, const std::u16string& name, const std::string& content,
                  bool needVerify = true, const std::string& scheme = "https") {
    STRUCT_DOWNLOAD_URL_TABLE e;
    e.fileName = name;
    e.url = rtl::Utf8ToUtf16(scheme + server_.Url(route).substr(5));
    e.size = static_cast<int32_t>(content.size());
    e.checksum = rtl::Utf8ToUtf16(Checksum(content));
    e.needDownload = true;
    e.needVerify = needVerify;
    f.fileTable = {e};
    f.stateDelayTicks = TForm2::kParked;
    f.StartPackageSteps();
  }
  // Serves the main loop (and ticks the step timer while a step waits)
  // until `done` or `limit` has passed.
  bool RunUntil(TForm2& f, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      Loop().ProcessMessages();
      if (done()) return true;
      if (f.downloadIdle && f.stepDelayTicks < TForm2::kParked) {
        Advance(1000);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return false;
  }
  bool WalkEnds(TForm2& f, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return RunUntil(f, [&f] { return f.downloadIdle && f.stateDelayTicks == 2; }, limit);
  }
  std::vector<std::string> RangesAsked(const std::string& route) const {
    std::vector<std::string> ranges;
    for (const auto& r : server_.Requests()) {
      if (r.path == route && r.method == "GET") ranges.push_back(r.Header("Range"));
    }
    return ranges;
  }

  testing_support::TestHttpsServer server_;
};

TEST_F(TransferTest, FilesArriveWholeWhateverTheServerDoes) {
  struct Case {
    const char* what;
    Script script;
    int parts;
    bool needVerify;
    std::vector<std::string> ranges;  // of the GETs, in any order for several parts
  };
  const size_t size = 300001;
  const std::string all = "bytes=0-" + std::to_string(size);
  const std::vector<Case> cases = {
      {"a 206 to the probe counts as ranges even without Accept-Ranges", {}, 1, true, {all}},
      {"Accept-Ranges on a 200 counts as well", AcceptRanges(200, "bytes"), 1, true, {all}},
      {"a connection that breaks halfway is fetched again until the file verifies",
       Drops(2), 1, true, {all, all, all}},
      {"a broken transfer is fetched again even when its entry asks for no check",
       Drops(1), 1, false, {all, all}},
      {"a body longer than announced is cut at the file's end", LongBody(5000), 1, true, {all}},
      {"a server that ignores the range and sends the whole file", IgnoresRange(), 1, true, {all}},
      {"four parts cover the file once",
       {},
       4,
       true,
       {"bytes=0-75000", "bytes=75000-150000", "bytes=150000-225000", "bytes=225000-300001"}},
      {"four parts from a server that ignores ranges end as one part",
       IgnoresRange(),
       4,
       true,
       {"bytes=0-75000", "bytes=75000-150000", "bytes=150000-225000", "bytes=225000-300001", all}},
  };
  TForm2& f = Walker();
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string route = "/files/" + std::to_string(seed) + ".bin";
    const std::string content = Content(size, seed++);
    ServeScripted(server_, route, content, c.script);
    // An older, longer file under the name is truncated and rebuilt.
    WriteFile("data/maps/a.bin", std::string(size * 2, 'o'));
    f.downloadParts = c.parts;
    StartEntry(f, route, u"data\\maps\\a.bin", content, c.needVerify);
    ASSERT_TRUE(WalkEnds(f));
    EXPECT_EQ(f.fileIndex, 1);
    EXPECT_TRUE(ReadFile("data/maps/a.bin") == content) << "the file differs";
    std::vector<std::string> ranges = RangesAsked(route);
    std::vector<std::string> expected = c.ranges;
    std::sort(ranges.begin(), ranges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected);
  }
}

TEST_F(TransferTest, AnHttpAddressIsFetchedWithTlsIntoFoldersMadeInsideTheLauncherFolder) {
  TForm2& f = Walker();
  const std::string content = Content(1000, 7);
  ServeScripted(server_, "/n.bin", content, {});
  // The server speaks TLS only.
  StartEntry(f, "/n.bin", u"LoadUpdate\\VEQ_KAJ_Launcher.exe", content, true, "http");
  EXPECT_EQ(f.EditURL.Text.rfind(u"http://127.0.0.1:", 0), 0u);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_EQ(ReadFile("LoadUpdate/VEQ_KAJ_Launcher.exe"), content);
}

TEST_F(TransferTest, AServerWithoutRangesShowsTheErrorAndClosesTheWindow) {
  TForm2& f = Walker();
  ServeScripted(server_, "/n.bin", Content(1000, 3), AcceptRanges(200, "None"));
  StartEntry(f, "/n.bin", u"n.bin", Content(1000, 3));
  ASSERT_TRUE(RunUntil(f, [&f] { return f.Closed(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(f.downloadIdle);
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_EQ(BoxLines(), std::vector<std::string>{
                            "[错误] Download file not find error !, Please contact the development manage！ "});
  EXPECT_FALSE(Exists("n.bin"));
  EXPECT_TRUE(RangesAsked("/n.bin").empty());
}

TEST_F(TransferTest, NoLengthOrNoTargetIsAFailedTransferThatIsTriedAgain) {
  TForm2& f = Walker();
  // HEAD without a length: the answer of a route that streams without one.
  server_.Route("/nolength.bin", [](const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();
    res.status = req.has_header("Range") ? 206 : 404;
    res.set_content("", "text/plain");
  });
  StartEntry(f, "/nolength.bin", u"a.bin", "abc");
  ASSERT_TRUE(RunUntil(f, [this] { return server_.RequestCount("/nolength.bin") >= 4; }, std::chrono::seconds(20)));
  EXPECT_EQ(f.fileIndex, 0);
  EXPECT_FALSE(Exists("a.bin"));

  // A folder where the file should be: the target cannot be created.
  const std::string content = Content(100, 9);
  ServeScripted(server_, "/blocked.bin", content, {});
  ASSERT_EQ(::mkdir(Path("blocked.bin").c_str(), 0755), 0);
  f.abortDownload = false;
  ASSERT_TRUE(RunUntil(f, [&f] { return f.downloadIdle.load(); }, std::chrono::seconds(10)));
  StartEntry(f, "/blocked.bin", u"blocked.bin", content);
  ASSERT_TRUE(RunUntil(f, [this] { return server_.RequestCount("/blocked.bin") >= 4; }, std::chrono::seconds(20)));
  EXPECT_EQ(f.fileIndex, 0);
  EXPECT_TRUE(RangesAsked("/blocked.bin").empty());
  // Once the way is free the entry arrives.
  ASSERT_EQ(::rmdir(Path("blocked.bin").c_str()), 0);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_EQ(ReadFile("blocked.bin"), content);
}

TEST_F(TransferTest, ATargetOutsideTheLauncherFolderIsRefusedAndStopsTheWalk) {
  TForm2& f = Walker();
  ServeScripted(server_, "/x.bin", "x", {});
  StartEntry(f, "/x.bin", u"..\\x.bin", "x");
  ASSERT_TRUE(WalkEnds(f, std::chrono::seconds(10)));
  EXPECT_EQ(f.status, STATUS_SYSTEM_ERROR);
  EXPECT_EQ(f.fileIndex, 0);
  ASSERT_EQ(BoxLines().size(), 1u);
  EXPECT_EQ(BoxLines()[0].rfind("[错误] The path \"..\\x.bin\" leaves the launcher folder", 0), 0u) << BoxLines()[0];
  EXPECT_NE(ReadFile("ComboError.log").find("Refused to write"), std::string::npos);
  EXPECT_EQ(server_.RequestCount("/x.bin"), 0u);
}

TEST_F(TransferTest, TheStopButtonOfSlotZeroAbortsAStalledPartAtOnce) {
  TForm2& f = Walker();
  const std::string content = Content(5000, 4);
  ServeScripted(server_, "/stall.bin", content, Stalls());
  StartEntry(f, "/stall.bin", u"stall.bin", content);
  ASSERT_TRUE(RunUntil(f, [this] { return RangesAsked("/stall.bin").size() == 1; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto clicked = Clock::now();
  f.Button1.OnClick();
  // The part ends, the entry fails its check and waits for its next try.
  ASSERT_TRUE(RunUntil(f, [&f] { return f.downloadIdle.load(); }, std::chrono::seconds(5)));
  EXPECT_LT(Clock::now() - clicked, std::chrono::milliseconds(1500));
  EXPECT_EQ(f.fileIndex, 0);
  EXPECT_EQ(f.stepDelayTicks, 2);
}

TEST_F(TransferTest, AStalledTransferFailsAfterThirtySecondsIsTriedAgainAndClosingAbortsIt) {
  TForm2& f = Walker();
  const std::string content = Content(5000, 5);
  ServeScripted(server_, "/stall.bin", content, Stalls());
  const auto started = Clock::now();
  StartEntry(f, "/stall.bin", u"stall.bin", content);
  ASSERT_TRUE(RunUntil(f, [this] { return RangesAsked("/stall.bin").size() == 2; }, std::chrono::seconds(45)));
  const auto retried = Clock::now() - started;
  EXPECT_GE(retried, std::chrono::seconds(30));
  EXPECT_LT(retried, std::chrono::seconds(36));
  EXPECT_EQ(f.fileIndex, 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto closing = Clock::now();
  f.FormClose();
  EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1500));
  EXPECT_TRUE(f.downloadIdle);
  // No completion ran, and the unfinished file is not left under its name.
  EXPECT_EQ(f.fileIndex, 0);
  EXPECT_EQ(f.stepDelayTicks, TForm2::kParked);
  EXPECT_FALSE(Exists("stall.bin"));
}

}  // namespace
