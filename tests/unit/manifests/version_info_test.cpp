/*
 * Checks the reading of the version info file, the reading and writing of the local version file,
 * and the sorting of update records. The two readers are driven by tables: a case's text is
 * written into a sandbox, read back through the real function and compared field by field.
 * Separate tests cover the notes about corrected values, the bounds of numbers and missing files
 * or folders. The sort is tested alone on records built in memory, where the index shows the order
 * in which equal versions came in.
 */
#include "launcher/logic/manifests/version_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "tests/support/logic_sandbox.h"

namespace {

using manifest_test::Sandbox;

// The expected form of one parsed update record.
struct Record {
  // Position among the accepted update lines, counted from 0 in file order and given before
  // sorting. A record on the first line keeps 0 even when its high version moves it to the end of
  // the list.
  int32_t index;
  int32_t version;
  std::string url;
  int32_t flag;
  int64_t bytes;
};

struct VersionInfoCase {
  // Becomes part of the test name, where googletest accepts letters, digits and underscores but no
  // spaces.
  const char* name;
  std::string text;
  // The count after correction: a header that says 9 above two update lines is expected as 2,
  // while a negative count stays as it is.
  int32_t updateCount;
  int32_t fullVersion;
  // Needs 64 bits: the first case has 5000000000, which is past the 32-bit range.
  int64_t fullInstallBytes;
  std::string fullUrl;
  std::string promoUrl;
  std::vector<Record> records;  // in sorted order
};

// googletest finds this overload through the namespace of the type and prints the case name with
// it; without it a failure would show the raw bytes of the struct.
void PrintTo(const VersionInfoCase& c, std::ostream* os) { *os << c.name; }

class VersionInfoTable : public ::testing::TestWithParam<VersionInfoCase> {};

// Reads one file text and compares the header and then the records in sorted order. Notes are
// collected too, so a correction that the case does not expect shows up as a failure.
TEST_P(VersionInfoTable, ParsesHeaderAndSortedRecords) {
  const VersionInfoCase& c = GetParam();
  Sandbox box;
  std::vector<std::string> notes;
  const std::optional<logic::VersionInfo> info =
      logic::ReadVersionInfoFile(os::NativePath(box.Write("VEQ_VersionInfo.txt", c.text)), &notes);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->updateCount, c.updateCount);
  EXPECT_EQ(info->fullVersion, c.fullVersion);
  EXPECT_EQ(info->fullInstallBytes, c.fullInstallBytes);
  EXPECT_EQ(info->fullFileListUrl, c.fullUrl);
  EXPECT_EQ(info->promoImageUrl, c.promoUrl);
  // Ends the test on a different size, because the loop below indexes the parsed list by the
  // expected one.
  ASSERT_EQ(info->versionList.size(), c.records.size());
  for (size_t i = 0; i < c.records.size(); ++i) {
    SCOPED_TRACE(i);
    const logic::STRUCT_VERSION_DATA& got = info->versionList[i];
    EXPECT_EQ(got.index, c.records[i].index);
    EXPECT_EQ(got.version, c.records[i].version);
    EXPECT_EQ(got.fileListUrl, c.records[i].url);
    EXPECT_EQ(got.launcherFlag, c.records[i].flag);
    EXPECT_EQ(got.requiredBytes, c.records[i].bytes);
  }
  // Only a count above the records is worth a note in these files.
  for (const std::string& note : notes) EXPECT_NE(note.find(" exceeds its "), std::string::npos) << note;
}

// 1109 characters. It has to be longer than 1023 for the overlong case, where the first 1023
// become the full list address and the remaining 86 the next header line.
const std::string kLongUrl = "http://h/" + std::string(1100, 'x');

// The header is five significant lines: count, full version, full size, full list address and
// promo image address; update lines follow. In an update line a missing field takes the last one
// present: "update,10300,7,5" has no size, so 5 serves as flag and as bytes, and a line that ends
// with its address reads both from that text and gets 0. Numbers are read from their leading
// digits, so "12kb" gives 12 and "+10201junk" gives 10201.
INSTANTIATE_TEST_SUITE_P(
    Files, VersionInfoTable,
    ::testing::Values(
        VersionInfoCase{"CommentsAndEmptyLinesDoNotShiftTheHeader",
                        ";head\n\n3\r\n;c\n10200\r\n\r\n5000000000\nhttp://a/full.txt\n;\n"
                        "http://a/promo.png\nupdate,10201,http://a/u1.txt,1,100\n",
                        1, 10200, 5000000000LL, "http://a/full.txt", "http://a/promo.png",
                        {{0, 10201, "http://a/u1.txt", 1, 100}}},
        VersionInfoCase{"UnorderedAndEqualCodesSortStably",
                        "3\n1\n0\nf\np\n"
                        "update,10300,u300,0,3\n"
                        "update,10201,u201a,0,1\n"
                        "update,10100,u100,1,0\n"
                        "update,10201,u201b,0,2\n",
                        3, 1, 0, "f", "p",
                        {{2, 10100, "u100", 1, 0},
                         {1, 10201, "u201a", 0, 1},
                         {3, 10201, "u201b", 0, 2},
                         {0, 10300, "u300", 0, 3}}},
        // Lines that are not exactly "update" are ignored but still count as
        // significant lines, so the index counts only accepted ones.
        VersionInfoCase{"OnlyTheExactWordMakesARecord",
                        "2\n1\n0\nf\np\nUpdate,10400,x,0,0\n update,10500,y,0,0\nupdate ,1,z,0,0\n"
                        "something else\nupdate,10600,w,0,7\nupdate,10700,v,0,8\n",
                        2, 1, 0, "f", "p", {{0, 10600, "w", 0, 7}, {1, 10700, "v", 0, 8}}},
        VersionInfoCase{"ThreeFieldLineTakesFlagAndBytesFromTheUrl",
                        "1\n1\n0\nf\np\nupdate,10201,http://a/u.txt\nupdate,10300,7,5\n", 1, 1, 0, "f", "p",
                        {{0, 10201, "http://a/u.txt", 0, 0}, {1, 10300, "7", 5, 5}}},
        VersionInfoCase{"CountAboveTheRecordsIsClipped",
                        "9\n10000\n12\nf\np\nupdate,10001,a,0,0\nupdate,10002,b,0,0\n", 2, 10000, 12, "f", "p",
                        {{0, 10001, "a", 0, 0}, {1, 10002, "b", 0, 0}}},
        VersionInfoCase{"ShortFileLeavesMissingHeaderFieldsReset", "4\n10200\n", 0, 10200, 0, "", "", {}},
        VersionInfoCase{"MalformedNumbersReadTheirLeadingDigits",
                        "  -1x\n10200abc\n 77 bytes\nf\np\nupdate,+10201junk,u,1x,12kb\n", -1, 10200, 77, "f", "p",
                        {{0, 10201, "u", 1, 12}}},
        // A line of more than 1023 characters is read as two lines.
        VersionInfoCase{"OverlongLineIsReadAsTwo", "0\n1\n2\n" + kLongUrl + "\n", 0, 1, 2,
                        kLongUrl.substr(0, 1023), kLongUrl.substr(1023), {}}),
    [](const ::testing::TestParamInfo<VersionInfoCase>& info) { return info.param.name; });

// The table accepts a clipped count without asking for its note; here the note itself is required,
// word for word.
TEST(VersionInfo, ClippedCountIsNoted) {
  Sandbox box;
  std::vector<std::string> notes;
  ASSERT_TRUE(logic::ReadVersionInfoFile(os::NativePath(box.Write("v.txt", "5\n1\n0\nf\np\nupdate,2,u,0,0\n")), &notes).has_value());
  // The name at the front is fixed text and not the name of the file read, which is v.txt here.
  EXPECT_EQ(notes, std::vector<std::string>{
                       "VEQ_VersionInfo.txt: update count 5 exceeds its 1 update lines; using 1"});
}

// Numbers past their range never wrap: sizes and counts stop at the bound,
// and an update whose version has no 32-bit code is ignored, each noted.
TEST(VersionInfo, NumbersOutOfRangeSaturateOrAreRefused) {
  Sandbox box;
  std::vector<std::string> notes;
  // The same number, 2^32 + 10207, stands in the header and in an update line and is treated
  // differently: the full version stops at the 32-bit bound, the update is dropped.
  const std::optional<logic::VersionInfo> info = logic::ReadVersionInfoFile(
      os::NativePath(box.Write("v.txt", "2\n4294977503\n9223372036854775808\nf\np\n"
                                        "update,4294977503,u1,0,10\nupdate,10201,u2,0,99999999999999999999\n")),
      &notes);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->fullVersion, 2147483647);
  EXPECT_EQ(info->fullInstallBytes, INT64_MAX);
  ASSERT_EQ(info->versionList.size(), 1u);
  EXPECT_EQ(info->versionList[0].version, 10201);
  // The dropped line uses up no index, so the second update line is number 0.
  EXPECT_EQ(info->versionList[0].index, 0);
  EXPECT_EQ(info->versionList[0].requiredBytes, INT64_MAX);
  EXPECT_EQ(info->updateCount, 1);
  // Notes come in reading order, header first. The count is judged last, once the accepted lines
  // are known: the dropped line leaves 1 of the announced 2.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "VEQ_VersionInfo.txt: full version 4294977503 is out of range; read as 2147483647",
                       "VEQ_VersionInfo.txt: full installation size 9223372036854775808 is out of range; read as "
                       "9223372036854775807",
                       "VEQ_VersionInfo.txt: update version 4294977503 is out of range; line ignored",
                       "VEQ_VersionInfo.txt: update 10201 size 99999999999999999999 is out of range; read as "
                       "9223372036854775807",
                       "VEQ_VersionInfo.txt: update count 2 exceeds its 1 update lines; using 1"}));
}

// A missing file gives no value at all, unlike a file that is merely too short, which gives an
// info with its missing fields reset.
TEST(VersionInfo, MissingFileGivesNothing) {
  Sandbox box;
  EXPECT_FALSE(logic::ReadVersionInfoFile(box.native("VEQ_VersionInfo.txt")).has_value());
}

struct LocalVersionCase {
  const char* name;
  std::optional<std::string> bytes;  // nullopt: no file
  // -1 means there is no file, 0 a file without a leading number, and 2147483647 a number past 32
  // bits.
  int32_t expected;
};

void PrintTo(const LocalVersionCase& c, std::ostream* os) { *os << c.name; }

class LocalVersionTable : public ::testing::TestWithParam<LocalVersionCase> {};

TEST_P(LocalVersionTable, Reads) {
  const LocalVersionCase& c = GetParam();
  Sandbox box;
  if (c.bytes) box.Write("Version.txt", *c.bytes);
  // Starts as true, so a reader that never writes the flag fails the cases with a number in range.
  bool outOfRange = true;
  EXPECT_EQ(logic::ReadVersionFile(box.ansi("Version.txt"), &outOfRange), c.expected);
  // Without a file the flag is left unchecked; just the result counts there.
  if (c.bytes) {
    EXPECT_EQ(outOfRange, c.expected == 2147483647);
  }
}

// Just the first line counts: the text and the 5 on a second line do not change 10203.
INSTANTIATE_TEST_SUITE_P(Files, LocalVersionTable,
                         ::testing::Values(LocalVersionCase{"WithLineFeed", "10203\n", 10203},
                                           LocalVersionCase{"WithCrLf", "10203\r\nsecond line 5\n", 10203},
                                           LocalVersionCase{"NoLineEnd", "20001", 20001},
                                           LocalVersionCase{"Letters", "abc", 0},
                                           LocalVersionCase{"Empty", "", 0},
                                           LocalVersionCase{"Missing", std::nullopt, -1},
                                           LocalVersionCase{"Past32Bits", "4294977503", 2147483647}),
                         [](const ::testing::TestParamInfo<LocalVersionCase>& info) { return info.param.name; });

// The old content is longer than the new on purpose. Writing 20001 over it without cutting the
// file would leave 2000100000, a different version.
TEST(LocalVersion, WriteReplacesTheFileWithTheDigitsOnly) {
  Sandbox box;
  box.Write("Version.txt", "1020300000\r\n");
  ASSERT_TRUE(logic::WriteVersionFile(box.ansi("Version.txt"), 20001));
  EXPECT_EQ(box.Read("Version.txt"), "20001");
  EXPECT_EQ(logic::ReadVersionFile(box.ansi("Version.txt")), 20001);
}

// The writer does not create the folders of its path; it reports the failure to the caller.
TEST(LocalVersion, WriteIntoAMissingFolderFails) {
  Sandbox box;
  EXPECT_FALSE(logic::WriteVersionFile(box.ansi("no/such/Version.txt"), 1));
}

// Equal versions must keep the order in which they came: the two 5s have the indexes 0 and 2, the
// two 3s 1 and 4, and both pairs come out in that order.
TEST(VersionSort, StableExchangeSort) {
  std::vector<logic::STRUCT_VERSION_DATA> records;
  // The size before the insertion serves as the index, so each record remembers its place in the
  // input.
  for (int32_t v : {5, 3, 5, 1, 3, 9, 0, -2}) records.push_back({static_cast<int32_t>(records.size()), v, "", 0, 0});
  logic::SortVersionRecords(records);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const auto& r : records) got.emplace_back(r.version, r.index);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{-2, 7}, {0, 6}, {1, 3}, {3, 1},
                                                             {3, 4},  {5, 0}, {5, 2}, {9, 5}};
  EXPECT_EQ(got, expected);
}

// An answer of a few megabytes holds this many update lines; an exchange
// sort of them takes minutes.
TEST(VersionSort, ManyRecordsSortInLinearithmicTime) {
  // Also keeps the product below within 32 bits: 199999 * 7919 is about 1.58 billion, but from
  // about 271000 records on it would overflow.
  constexpr int32_t kRecords = 200000;
  std::vector<logic::STRUCT_VERSION_DATA> records;
  // Spreads the records over 1000 versions, 200 records each, so the input is unordered and full
  // of equal versions.
  for (int32_t i = 0; i < kRecords; ++i) records.push_back({i, (i * 7919) % 1000, "", 0, 0});
  const auto start = std::chrono::steady_clock::now();
  logic::SortVersionRecords(records);
  // A wide limit for slow machines that still tells the two kinds of sort apart: a few million
  // comparisons against some 20 billion pairs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (size_t i = 1; i < records.size(); ++i) {
    const auto& a = records[i - 1];
    const auto& b = records[i];
    // Equal versions must have rising indexes, which proves stability as well as order. Stopping
    // at the first wrong pair avoids a flood of failures.
    ASSERT_TRUE(a.version < b.version || (a.version == b.version && a.index < b.index)) << i;
  }
}

}  // namespace
