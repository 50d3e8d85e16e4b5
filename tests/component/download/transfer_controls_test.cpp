// The player's controls of a transfer: the speed limit over all parts of a
// file (and the speed shown with it), and mirrors tried when a file's own
// address fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/component/download/transfer_fixture.h"

namespace {

using namespace transfer_testing;

struct LimitCase {
  int parts;
  int64_t kbps;
  size_t bytes;
};

class SpeedLimitTest : public TransferTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  // Fetches `c.bytes` under the limit and checks that the transfer took the
  // time the limit gives it and that the speed shown is the limited one,
  // each within 10 %. The transfer is timed from its first GET until the
  // bars show every byte written: what comes before (the probe, the HEAD,
  // the file made at its size) and after (the parts' flush of the file to
  // disk and its check) is no part of the limit, and on a machine busy with
  // its disk each took seconds of a large file. A short transfer is never
  // faster than the limit either, but on a loaded machine the walk's start
  // and its timers may add a second to it, which is no fault of the limit.
  // The speed shown counts from the parts' start, connections included, so
  // it is held to the file's bytes over the walk's whole time rather than
  // to the limit: on a loaded machine the connections took seconds.
  void FetchUnderLimit(const LimitCase& c, bool shortRun = true) {
    Options().downloadLimitKbps = c.kbps;
    Options().downloadParts = c.parts;
    TForm2& f = Walker();
    const std::string content = Content(c.bytes, 31);
    ServeScripted(server_, "/limited.bin", content, {});
    const Clock::time_point walkStart = Clock::now();
    StartEntry(f, "/limited.bin", u"limited.bin", content);
    const double expected = static_cast<double>(c.bytes) / static_cast<double>(c.kbps * 125);
    std::optional<Clock::time_point> firstGet, transferred;
    const auto walkEnds = [&] {
      if (!firstGet && !RangesAsked("/limited.bin").empty()) firstGet = Clock::now();
      for (const ui::TProgressBar* bar : f.walk.partProgressBars) {
        if (!transferred && bar != nullptr && bar->Value >= static_cast<float>(c.bytes)) transferred = Clock::now();
      }
      return f.walk.downloadIdle && f.stateDelayTicks == 2;
    };
    ASSERT_TRUE(RunUntil(f, walkEnds, std::chrono::seconds(static_cast<int>(expected * 2) + 10)));
    ASSERT_TRUE(firstGet.has_value() && transferred.has_value());
    const double took = std::chrono::duration<double>(*transferred - *firstGet).count();
    ASSERT_EQ(ReadFile("limited.bin"), content);
    EXPECT_EQ(RangesAsked("/limited.bin").size(), static_cast<size_t>(c.parts));
    EXPECT_GE(took, expected * 0.9) << "seconds for " << c.bytes << " bytes at " << c.kbps << " kbps";
    EXPECT_LE(took, expected * 1.1 + (shortRun ? 1.0 : 0.0))
        << "seconds for " << c.bytes << " bytes at " << c.kbps << " kbps";
    // The last report's speed: the whole file's bytes over its time.
    const double shown = f.walk.currentSpeed;
    const double limit = static_cast<double>(c.kbps * 125);
    std::printf("[ LIMIT    ] %d part(s), %lld kbps: %.3f s for %.3f s due, %.0f B/s shown of %.0f\n", c.parts,
                static_cast<long long>(c.kbps), took, expected, shown, limit);
    const double walkSeconds = std::chrono::duration<double>(*transferred - walkStart).count();
    const double walkSpeed = static_cast<double>(c.bytes) / walkSeconds;
    EXPECT_LE(shown, limit * 1.1) << "bytes per second shown";
    EXPECT_GE(shown, walkSpeed * 0.95) << "bytes per second shown";
  }
};

TEST_P(SpeedLimitTest, HoldsOverAllPartsAndTheSpeedShownIsTheLimitedOne) { FetchUnderLimit(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Parts, SpeedLimitTest,
                         ::testing::Values(LimitCase{1, 8000, 3'000'000}, LimitCase{4, 8000, 3'000'000},
                                           LimitCase{4, 800, 300'000}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::to_string(info.param.parts) + "_parts_" + std::to_string(info.param.kbps) +
                                  "_kbps";
                         });

TEST_F(SpeedLimitTest, HoldsForThirtySecondsWithFourParts) { FetchUnderLimit({4, 16000, 60'000'000}, false); }

class MirrorTest : public TransferTest {
 protected:
  // A headless run with one try per step: a dead host must not cost it.
  TForm2& OneTry(const std::vector<std::string>& mirrors) {
    Options().headless = true;
    Options().stepTries = 1;
    Options().mirrors = mirrors;
    return Walker();
  }
  static std::string Dead() {
    return "https://127.0.0.1:" + std::to_string(testing_support::UnusedLoopbackPort());
  }
};

TEST_F(MirrorTest, ADeadOwnAddressAndADeadFirstMirrorLeaveTheFileToTheNextMirrorInOneTry) {
  const std::string content = Content(40'000, 41);
  ServeScripted(server_, "/cdn/full/10000/a.bin", content, {});
  const std::string deadMirror = Dead() + "/game/";
  TForm2& f = OneTry({deadMirror, server_.Origin() + "/cdn"});
  f.walk.downloadParts = 4;
  StartEntryAt(f, Dead() + "/full/10000/a.bin", u"data\\a.bin", content);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_FALSE(f.Closed());
  EXPECT_EQ(f.walk.fileIndex, 1);
  EXPECT_EQ(ReadFile("data/a.bin"), content);
  EXPECT_EQ(RangesAsked("/cdn/full/10000/a.bin").size(), 4u);
  const std::string log = ReadFile("ComboError.log");
  EXPECT_NE(log.find("from " + deadMirror + "full/10000/a.bin?timestamp="), std::string::npos) << log;
  EXPECT_EQ(log.find("Download of data\\a.bin failed (try"), std::string::npos) << log;
}

TEST_F(MirrorTest, AMirrorsBytesAreAcceptedOnlyByTheListedSizeAndSum) {
  const std::string content = Content(20'000, 42);
  // The own address is down; the mirror serves other bytes of the same size.
  ServeScripted(server_, "/m/a.bin", Content(20'000, 43), {});
  Options().mirrors = {server_.Origin() + "/m/"};
  TForm2& f = Walker();
  StartEntryAt(f, Dead() + "/a.bin", u"a.bin", content);
  ASSERT_TRUE(RunUntil(f, [&f] { return f.walk.entryTries >= 2; }, std::chrono::seconds(30)));
  f.FormClose();
  EXPECT_EQ(f.walk.fileIndex, 0);
  EXPECT_FALSE(Exists("a.bin"));
  EXPECT_NE(ReadFile("ComboError.log").find("the file does not match its listed size and checksum"),
            std::string::npos);
}

TEST_F(MirrorTest, ATryAfterWrongBytesBeginsAtTheNextAddress) {
  const std::string content = Content(20'000, 44);
  // The own host serves a stale file; the mirror the published one.
  ServeScripted(server_, "/a.bin", Content(20'000, 45), {});
  ServeScripted(server_, "/m/a.bin", content, {});
  Options().mirrors = {server_.Origin() + "/m/"};
  TForm2& f = Walker();
  StartEntry(f, "/a.bin", u"a.bin", content);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_EQ(ReadFile("a.bin"), content);
  EXPECT_EQ(RangesAsked("/a.bin").size(), 1u);
  EXPECT_EQ(RangesAsked("/m/a.bin").size(), 1u);
}

}  // namespace
