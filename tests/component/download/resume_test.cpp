// What an unfinished transfer keeps beside its target, and how the next
// try (or the next run) uses it: only a record that matches the listed
// file, the server's file and the kept file is believed; a file that changed
// on the server, or resumed bytes that do not verify, are fetched whole; a
// closed window keeps what arrived. The dropped connections themselves are
// rows of the fault matrix.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/logic/download/download_thread.h"
#include "launcher/logic/download/resume_record.h"
#include "tests/component/download/transfer_fixture.h"

namespace {

using namespace transfer_testing;

constexpr size_t kSize = 300001;
constexpr char kRoute[] = "/files/a.bin";
constexpr char kTarget[] = "data/a.bin";
constexpr char kKept[] = "data/.a.bin.~kept";
constexpr char kRecord[] = "data/.a.bin.~kept.rec";
constexpr char kEtag[] = "\"5f3a-24a41\"";
const std::string kWhole = "bytes=0-" + std::to_string(kSize);
const std::string kSecondHalf = "bytes=150000-" + std::to_string(kSize);

class ResumeTest : public TransferTest {
 protected:
  Script ServerWithEtag() {
    Script script;
    script.etag = kEtag;
    return script;
  }
  std::string Record(int64_t size, const std::string& checksum, const std::string& validator,
                     std::vector<logic::ByteSpan> have) const {
    return logic::FormatResumeRecord({size, checksum, "", validator, std::move(have)});
  }
  std::string Record(std::vector<logic::ByteSpan> have) const {
    return Record(kSize, Checksum(content_), kEtag, std::move(have));
  }
  // Walks the entry to its end; between tries the name holds no wrong byte.
  void WalkToTheEnd(TForm2& f) {
    StartEntry(f, kRoute, u"data\\a.bin", content_);
    ASSERT_TRUE(RunUntil(
        f, [&f] { return f.walk.downloadIdle && f.stateDelayTicks == 2; }, std::chrono::seconds(30),
        [this] { EXPECT_TRUE(!Exists(kTarget) || ReadFile(kTarget) == content_) << "between tries"; }));
    EXPECT_EQ(f.walk.fileIndex, 1);
    EXPECT_TRUE(ReadFile(kTarget) == content_) << "the file is not the published one";
    EXPECT_FALSE(Exists(kKept));
    EXPECT_FALSE(Exists(kRecord));
  }
  int Tries() {
    int tries = 0;
    for (const std::string& line : ConsoleLines()) tries += line.rfind("下载线程完毕", 0) == 0 ? 1 : 0;
    return tries;
  }

  const std::string content_ = Content(kSize, 1901);
};

struct DroppedCase {
  const char* why;
  const char* logHas;
  size_t keptLength = kSize;  // 0: no kept file
  int64_t recordSize = kSize;
  const char* checksum = nullptr;  // the content's when not given
  const char* validator = kEtag;
  const char* recordText = nullptr;  // instead of a record
};

void PrintTo(const DroppedCase& c, std::ostream* out) { *out << c.why; }

class DroppedRecords : public ResumeTest, public ::testing::WithParamInterface<DroppedCase> {};

// The kept bytes are zeros: believed, they would give a wrong file, fetched
// again; dropped, the file is fetched whole once.
TEST_P(DroppedRecords, AreDroppedWithTheirFileAndTheFileIsFetchedWhole) {
  const DroppedCase& c = GetParam();
  SCOPED_TRACE(c.why);
  ServeScripted(server_, kRoute, content_, ServerWithEtag());
  if (c.keptLength > 0) WriteFile(kKept, std::string(c.keptLength, '\0'));
  WriteFile(kRecord, c.recordText != nullptr
                         ? std::string(c.recordText)
                         : Record(c.recordSize, c.checksum != nullptr ? c.checksum : Checksum(content_), c.validator,
                                  {{0, 150000}}));
  WalkToTheEnd(Walker());
  EXPECT_EQ(RangesAsked(kRoute), std::vector<std::string>{kWhole});
  EXPECT_EQ(Tries(), 1);
  EXPECT_NE(ReadFile("ComboError.log").find(c.logHas), std::string::npos) << ReadFile("ComboError.log");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedRecords,
    ::testing::Values(
        DroppedCase{.why = "a torn record",
                    .logHas = "dropped: their record cannot be read",
                    .recordText = "veq-kept-transfer 1\nsize 300001\nchecksum"},
        DroppedCase{.why = "a record of another size",
                    .logHas = "dropped: the record is of a file of 300002 bytes, the list says 300001",
                    .recordSize = kSize + 1},
        DroppedCase{.why = "a record of another listed file",
                    .logHas = "dropped: the record is of another listed file",
                    .checksum = "ZZ"},
        DroppedCase{.why = "a record of another version of the server's file",
                    .logHas = "dropped: the server's file changed (\"4e1c-24a41\" -> \"5f3a-24a41\")",
                    .validator = "\"4e1c-24a41\""},
        DroppedCase{.why = "a kept file of another length",
                    .logHas = "dropped: the kept file holds 1000 bytes",
                    .keptLength = 1000},
        DroppedCase{.why = "a record without its kept file",
                    .logHas = "dropped: the kept file is missing",
                    .keptLength = 0}));

TEST_F(ResumeTest, ResumedBytesThatDoNotVerifyAreFetchedWhole) {
  ServeScripted(server_, kRoute, content_, ServerWithEtag());
  std::string kept = content_;
  kept[10] = static_cast<char>(kept[10] + 1);
  WriteFile(kKept, kept);
  WriteFile(kRecord, Record({{0, 150000}}));
  WalkToTheEnd(Walker());
  EXPECT_EQ(RangesAsked(kRoute), (std::vector<std::string>{kSecondHalf, kWhole}));
  EXPECT_EQ(IfRangesAsked(kRoute), (std::vector<std::string>{kEtag, ""}));
  EXPECT_EQ(Tries(), 2);
}

TEST_F(ResumeTest, AFileChangedOnTheServerIsFetchedWholeAndAcceptedOnceItVerifies) {
  // The server answers the If-Range with the whole of its new file; the
  // kept half is of the old one.
  Script script = ServerWithEtag();
  script.staleIfRange = true;
  ServeScripted(server_, kRoute, content_, script);
  WriteFile(kKept, Content(kSize, 1900));
  WriteFile(kRecord, Record({{0, 150000}}));
  WalkToTheEnd(Walker());
  EXPECT_EQ(RangesAsked(kRoute), (std::vector<std::string>{kSecondHalf, kWhole}));
  EXPECT_EQ(IfRangesAsked(kRoute), (std::vector<std::string>{kEtag, ""}));
  EXPECT_EQ(Tries(), 1);
  EXPECT_NE(ReadFile("ComboError.log").find("the file changed on the server, fetched again whole"),
            std::string::npos);
}

TEST_F(ResumeTest, AClosedWindowKeepsWhatArrivedAndTheNextRunFetchesOnlyTheRest) {
  Script script = ServerWithEtag();
  script.fault = GetFault::HalfThenStall;
  script.faultyGets = 1;
  ServeScripted(server_, kRoute, content_, script);
  {
    TForm2& f = Walker();
    StartEntry(f, kRoute, u"data\\a.bin", content_);
    ASSERT_TRUE(RunUntil(f, [&script] { return script.bytesServed->load() == 150000; }, std::chrono::seconds(10)));
    // The half on its way through the loopback, its reports served.
    RunUntil(f, [] { return false; }, std::chrono::milliseconds(300));
    f.FormClose();
    EXPECT_TRUE(f.walk.downloadIdle);
  }
  EXPECT_FALSE(Exists(kTarget));
  const std::string kept = ReadFile(kKept);
  ASSERT_EQ(kept.size(), kSize);
  EXPECT_TRUE(kept.compare(0, 150000, content_, 0, 150000) == 0);
  const std::optional<logic::ResumeRecord> record = logic::ParseResumeRecord(ReadFile(kRecord));
  ASSERT_TRUE(record.has_value()) << ReadFile(kRecord);
  EXPECT_EQ(record->have, (std::vector<logic::ByteSpan>{{0, 150000}}));
  EXPECT_EQ(record->validator, kEtag);

  DropForm();
  WalkToTheEnd(Walker());
  EXPECT_EQ(RangesAsked(kRoute), (std::vector<std::string>{kWhole, kSecondHalf}));
  EXPECT_EQ(script.bytesServed->load(), static_cast<int64_t>(kSize));
}

// A connection that answers and then brings nothing is asked again, but
// three in a row without a byte end the try: the walk's growing waits take
// over from there.
TEST_F(ResumeTest, ConnectionsThatBringNoByteEndTheTryAfterThreeInARow) {
  // Long enough that a loaded machine's slow answer is still an answer
  // (200 ms once were not): a connection that never answers ends the try
  // at once, which is another case.
  logic::TDownloadThread::SetIdleTimeoutForTests(1000);
  ServeScripted(server_, kRoute, content_, Stalls());
  TForm2& f = Walker();
  StartEntry(f, kRoute, u"data\\a.bin", content_);
  ASSERT_TRUE(RunUntil(f, [this] { return Tries() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(RangesAsked(kRoute), (std::vector<std::string>{kWhole, kWhole, kWhole}));
  f.FormClose();
  logic::TDownloadThread::SetIdleTimeoutForTests(0);
  // Two of them asked again; the third ended the try.
  const std::string log = ReadFile("ComboError.log");
  size_t askedAgain = 0;
  for (size_t at = log.find("asked again from byte 0"); at != std::string::npos; at = log.find("asked again", at + 1)) {
    ++askedAgain;
  }
  EXPECT_EQ(askedAgain, 2u) << log;
}

}  // namespace
