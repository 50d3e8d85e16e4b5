// Failed tries of one download: the window tries again ever more slowly and
// says why; a headless run gives up after its tries and says why on
// standard error.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "tests/component/download/transfer_fixture.h"

namespace {

using namespace transfer_testing;

// A client that fails in a way no transfer reports: it throws.
class ThrowingClient : public net::HttpClient {
 public:
  net::HttpResponse GetToMemory(const net::HttpRequest&, size_t, const net::ProgressCallback&) override { Throw(); }
  net::HttpResponse GetToSink(const net::HttpRequest&, const net::BodySink&, const net::ProgressCallback&) override {
    Throw();
  }
  net::HttpResponse Head(const net::HttpRequest&) override { Throw(); }

 private:
  [[noreturn]] static void Throw() { throw std::runtime_error("no memory for the answer"); }
};

class UnexpectedErrorTest : public TransferTest, public ::testing::WithParamInterface<bool> {
 protected:
  UnexpectedErrorTest() { net::SetDefaultHttpClient(std::make_unique<ThrowingClient>()); }
  ~UnexpectedErrorTest() override { net::SetDefaultHttpClient(nullptr); }
};

// An exception inside the routine is a failed try like any other: logged,
// counted, shown in the window, and the end of a headless run out of tries.
TEST_P(UnexpectedErrorTest, AnExceptionInTheRoutineIsAFailedTryOfTheStep) {
  const bool headless = GetParam();
  Options().headless = headless;
  Options().stepTries = 2;
  TForm2& f = Walker();
  StartEntryAt(f, "https://127.0.0.1:1/x.bin", u"x.bin", Content(100, 1));
  ASSERT_TRUE(RunUntil(
      f, [&] { return f.Closed() || f.walk.entryTries >= 3; }, std::chrono::seconds(30)));
  EXPECT_EQ(f.Closed(), headless);
  EXPECT_EQ(f.ClosedByError(), headless);
  const std::string log = ReadFile("ComboError.log");
  EXPECT_NE(log.find("Download of x.bin failed (try 2): unexpected error: no memory for the answer"),
            std::string::npos)
      << log;
  if (headless) {
    EXPECT_NE(StdErr().find("VEQ_KAJ_Launcher.exe: the download of x.bin failed 2 times; last: unexpected error: "
                            "no memory for the answer\n"),
              std::string::npos)
        << StdErr();
  } else {
    EXPECT_EQ(rtl::Utf16ToUtf8(f.Label1.Text).rfind("Download failed, retry in ", 0), 0u)
        << rtl::Utf16ToUtf8(f.Label1.Text);
    EXPECT_NE(rtl::Utf16ToUtf8(f.Label1.Text).find("unexpected error: no memory for the answer"), std::string::npos);
    f.FormClose();
  }
}

INSTANTIATE_TEST_SUITE_P(WindowAndHeadless, UnexpectedErrorTest, ::testing::Bool());

TEST_F(TransferTest, TheWindowTriesAFailingFileAgainEverMoreSlowlyAndSaysWhy) {
  TForm2& f = Walker();
  const std::string content = Content(2000, 5);
  // The listed sum never matches what the server sends.
  ServeScripted(server_, "/bad.bin", Content(2000, 6), {});
  StartEntry(f, "/bad.bin", u"bad.bin", content);
  std::vector<int32_t> delays;
  ASSERT_TRUE(RunUntil(
      f, [&] { return delays.size() >= 6; }, std::chrono::seconds(60), [&] {
        // Called once per tick while a try waits: note each new wait once.
        if (f.walk.entryTries > static_cast<int32_t>(delays.size())) delays.push_back(f.walk.stepDelayTicks);
      }));
  ASSERT_EQ(delays.size(), 6u);
  EXPECT_EQ(delays[0], 2);
  EXPECT_GE(delays[1], 3);
  EXPECT_LE(delays[1], 5);
  EXPECT_GE(delays[4], 26);
  EXPECT_LE(delays[5], 60);
  EXPECT_GE(delays[5], 48);
  EXPECT_FALSE(f.Closed());
  EXPECT_EQ(f.Label1.Text.rfind(u"Download failed, retry in ", 0), 0u) << rtl::Utf16ToUtf8(f.Label1.Text);
  EXPECT_NE(rtl::Utf16ToUtf8(f.Label1.Text).find("does not match its listed size and checksum"), std::string::npos);
  EXPECT_NE(ReadFile("ComboError.log").find("Download of bad.bin failed (try 3): "), std::string::npos);
  EXPECT_FALSE(Exists("bad.bin"));
  f.FormClose();
}

TEST_F(TransferTest, AHeadlessRunGivesUpOnAFileAfterItsTriesAndSaysWhy) {
  Options().headless = true;
  Options().stepTries = 3;
  TForm2& f = Walker();
  ServeScripted(server_, "/gone.bin", Content(500, 1), Faulty(GetFault::ErrorStatus, -1));
  StartEntry(f, "/gone.bin", u"gone.bin", Content(500, 1));
  ASSERT_TRUE(RunUntil(f, [&f] { return f.Closed(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  EXPECT_GE(server_.RequestCount("/gone.bin"), 3);
  const std::string err = StdErr();
  EXPECT_NE(err.find("VEQ_KAJ_Launcher.exe: the download of gone.bin failed 3 times; last: Part 0 of "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("status 404"), std::string::npos) << err;
  EXPECT_FALSE(Exists("gone.bin"));
}

}  // namespace
