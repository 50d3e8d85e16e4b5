// Parts that have brought their bytes take over the second half of what the
// part due to end last has still to fetch, so one slow connection among
// fast ones no longer decides when the file is there. The file is still
// fetched once, each tail asked with If-Range, and checked as a whole (by
// its 8-bit sum, and by its SHA-256 where the update is signed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/logic/download/download_thread.h"
#include "launcher/logic/download/resume_record.h"
#include "launcher/logic/signing/sha256.h"
#include "tests/component/download/transfer_fixture.h"

namespace {

using namespace transfer_testing;

constexpr size_t kSize = (size_t{4} << 20) + 123;
constexpr size_t kQuarter = kSize / 4;
constexpr int64_t kMinimum = 64 << 10;
constexpr char kRoute[] = "/files/big.bin";
constexpr char kEtag[] = "\"4000-7b\"";

class PartHandOverTest : public TransferTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    logic::TDownloadThread::SetHandOverMinimumForTests(kMinimum);
  }
  void TearDown() override {
    logic::TDownloadThread::SetHandOverMinimumForTests(0);
    TransferTest::TearDown();
  }
  int Tries() {
    int tries = 0;
    for (const std::string& line : ConsoleLines()) tries += line.rfind("下载线程完毕", 0) == 0 ? 1 : 0;
    return tries;
  }
};

TEST_P(PartHandOverTest, ASlowPartHandsItsTailToThePartsThatEnded) {
  const bool signedUpdate = GetParam();
  const std::string content = Content(kSize, 2101);
  Script script;
  script.etag = kEtag;
  // The first part's connection brings 80 kB/s, the others all they can:
  // alone, the first part would take 13 s, far longer than the others take
  // even on a slow machine under a sanitizer.
  script.slowFrom = 0;
  script.slowPieceMs = 200;
  ServeScripted(server_, kRoute, content, script);
  TForm2& f = Walker();
  f.walk.downloadParts = 4;
  if (signedUpdate) {
    f.walk.sumsRequired = true;
    f.walk.signedSums = {{logic::Sha256Hex(content), static_cast<int64_t>(kSize), "big.bin"}};
  }
  StartEntry(f, kRoute, u"big.bin", content);
  // What the slow connection had sent once the first tail of its region was
  // asked for: the part cannot have claimed more when it was cut.
  std::optional<int64_t> slowSentAtFirstCut;
  std::optional<size_t> firstCut;
  const auto sampleFirstCut = [&] {
    for (const std::string& range : RangesAsked(kRoute)) {
      size_t first = 0, last = 0;
      if (!firstCut && ParseRange(range, kSize, first, last) && first > 0 && first < kQuarter) {
        slowSentAtFirstCut = script.slowBytesServed->load();
        firstCut = first;
      }
    }
  };
  ASSERT_TRUE(RunUntil(
      f,
      [&] {
        sampleFirstCut();
        return f.walk.downloadIdle && f.stateDelayTicks == 2;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(ReadFile("big.bin") == content) << "the file is not the published one";
  EXPECT_EQ(Tries(), 1);

  // The four parts, then tails, each asked for the rest of bytes of this
  // try with the file's validator. Where the machine is slow, a fast part
  // may hand over too; the slow one always does.
  const std::vector<std::string> ranges = RangesAsked(kRoute);
  const std::vector<std::string> ifRanges = IfRangesAsked(kRoute);
  ASSERT_EQ(ranges.size(), ifRanges.size());
  std::vector<size_t> partStarts;
  size_t slowPartEnd = kQuarter;
  for (size_t i = 0; i < ranges.size(); ++i) {
    size_t first = 0, last = 0;
    ASSERT_TRUE(ParseRange(ranges[i], kSize, first, last)) << ranges[i];
    if (first % kQuarter == 0 && first / kQuarter < 4) {
      partStarts.push_back(first);
      EXPECT_EQ(ifRanges[i], "") << ranges[i];
      continue;
    }
    EXPECT_EQ(ifRanges[i], kEtag) << ranges[i];
    if (first < kQuarter) slowPartEnd = std::min(slowPartEnd, first);
  }
  std::sort(partStarts.begin(), partStarts.end());
  EXPECT_EQ(partStarts, (std::vector<size_t>{0, kQuarter, 2 * kQuarter, 3 * kQuarter}));
  std::printf("[ HANDOVER ] %zu GETs; the slow part kept %zu of %zu bytes\n", ranges.size(), slowPartEnd, kQuarter);
  EXPECT_GT(ranges.size(), 4u);
  // The first cut halved what the slow part had still to fetch (or cut
  // lower, at a block boundary); later cuts only take more of it.
  ASSERT_TRUE(firstCut.has_value()) << "the slow part kept its whole region";
  EXPECT_LE(*firstCut, (static_cast<size_t>(*slowSentAtFirstCut) + kQuarter) / 2 + 1);
  EXPECT_LE(slowPartEnd, *firstCut);
  // The slow connection ended soon after the slow part's new end: what it
  // sent past it is a few pieces at most.
  EXPECT_LE(script.slowBytesServed->load(), static_cast<int64_t>(slowPartEnd) + 8 * 16384);
}

// Bytes of the kept file that the record names but that are not `content`'s
// there; empty when every byte it names is.
std::string WrongClaims(const std::string& keptPath, const std::string& recordText, const std::string& content) {
  const std::optional<logic::ResumeRecord> record = logic::ParseResumeRecord(recordText);
  if (!record) return "a record that does not parse: " + recordText;
  std::ifstream kept(keptPath, std::ios::binary);
  std::string wrong;
  for (const logic::ByteSpan& span : record->have) {
    std::string bytes(static_cast<size_t>(span.end - span.start), '\0');
    kept.seekg(span.start);
    kept.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!kept || content.compare(static_cast<size_t>(span.start), bytes.size(), bytes) != 0) {
      wrong += " " + std::to_string(span.start) + "-" + std::to_string(span.end);
    }
  }
  return wrong;
}

// The GETs' ranges as spans of the file.
std::vector<logic::ByteSpan> SpansAsked(const std::vector<std::string>& ranges) {
  std::vector<logic::ByteSpan> spans;
  for (const std::string& range : ranges) {
    size_t first = 0, last = 0;
    if (ParseRange(range, kSize, first, last)) spans.push_back({int64_t(first), int64_t(last) + 1});
  }
  return spans;
}

// While tails are flushed, and after the window closed, the record names
// the bytes of every part and tail that are on disk and nothing else; the
// next run asks only for the rest.
TEST_F(PartHandOverTest, TheRecordNamesOnlyBytesOnDiskAndTheNextRunAsksOnlyForTheRest) {
  // Flushes, and so records, every few pieces.
  logic::TDownloadThread::SetFlushStepForTests(48 << 10);
  const std::string content = Content(kSize, 2102);
  const std::string keptPath = Path(".big.bin.~kept");
  Script script;
  script.etag = kEtag;
  // The slow part brings 16 kB/s: the 64 KiB it keeps at the least when
  // cut take it seconds, so its rest is still to come when the window
  // closes, however late the machine gets to the cut.
  script.slowFrom = 0;
  script.slowPieceMs = 1000;
  ServeScripted(server_, kRoute, content, script);
  // Read on a thread of its own: the main loop must go on serving the
  // parts' reports meanwhile.
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0};
  std::string wrong;
  std::thread watcher([&] {
    while (!stop) {
      if (const std::string text = ReadFile(".big.bin.~kept.rec"); !text.empty()) {
        ++looks;
        if (const std::string claims = WrongClaims(keptPath, text, content); !claims.empty()) wrong = claims;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  {
    TForm2& f = Walker();
    f.walk.downloadParts = 4;
    StartEntry(f, kRoute, u"big.bin", content);
    EXPECT_TRUE(RunUntil(f, [this] { return RangesAsked(kRoute).size() > 4; }, std::chrono::seconds(30)));
    // The tails arrive; the slow part has at least twice the minimum left.
    RunUntil(f, [] { return false; }, std::chrono::milliseconds(500));
    f.FormClose();
    EXPECT_TRUE(f.walk.downloadIdle);
  }
  stop = true;
  watcher.join();
  logic::TDownloadThread::SetFlushStepForTests(0);
  const size_t firstGets = RangesAsked(kRoute).size();
  std::printf("[ HANDOVER ] the record was read %d times while tails arrived; %zu GETs\n", looks.load(), firstGets);
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(wrong, "") << "the record claimed bytes that were not on disk";
  EXPECT_FALSE(Exists("big.bin"));
  const std::optional<logic::ResumeRecord> record = logic::ParseResumeRecord(ReadFile(".big.bin.~kept.rec"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(WrongClaims(keptPath, ReadFile(".big.bin.~kept.rec"), content), "");
  const std::vector<logic::ByteSpan> missing = logic::MissingSpans(int64_t(kSize), record->have);
  ASSERT_FALSE(missing.empty());
  EXPECT_LT(missing.front().start, int64_t(kQuarter)) << "the slow part's region was whole when the window closed";

  // The next run, from the same file without the slow connection.
  DropForm();
  script.slowFrom.reset();
  ServeScripted(server_, kRoute, content, script);
  TForm2& f = Walker();
  f.walk.downloadParts = 4;
  StartEntry(f, kRoute, u"big.bin", content);
  ASSERT_TRUE(WalkEnds(f));
  EXPECT_TRUE(ReadFile("big.bin") == content) << "the file is not the published one";
  EXPECT_FALSE(Exists(".big.bin.~kept.rec"));
  // Each GET of the second run lies in a missing span (it may reach the
  // span's next byte, as every part asks one past its end).
  const std::vector<std::string> all = RangesAsked(kRoute);
  const std::vector<logic::ByteSpan> asked =
      SpansAsked(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(firstGets), all.end()));
  ASSERT_FALSE(asked.empty());
  for (const logic::ByteSpan& span : asked) {
    const bool inside = std::any_of(missing.begin(), missing.end(), [&](const logic::ByteSpan& gap) {
      return span.start >= gap.start && span.start < gap.end && span.end <= gap.end + 1;
    });
    EXPECT_TRUE(inside) << "asked again for kept bytes: " << span.start << "-" << span.end;
  }
}

INSTANTIATE_TEST_SUITE_P(Checks, PartHandOverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SignedSha256") : std::string("ByteSum");
                         });

}  // namespace
