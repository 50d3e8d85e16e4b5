/*
 * Checks the small calculations around a download: the address, the split into parts, the header
 * sent for each part, the test of the server's answer, and the speeds shown. The split and the
 * answer check belong together. A part owns the bytes from its start up to, but not including, its
 * region end, yet its header names that end, which HTTP counts as included. The answer may
 * therefore carry one byte more than the part owns.
 */
#include "launcher/logic/download/download_values.h"

#include <gtest/gtest.h>


namespace {

TEST(DownloadValues, TimestampQuery) {
  EXPECT_EQ(logic::AppendTimestampAt(u"https://h/a/b.bin", 1766282400), u"https://h/a/b.bin?timestamp=1766282400");
  EXPECT_EQ(logic::AppendTimestampAt(u"https://h/get?f=b.bin", 7), u"https://h/get?f=b.bin&timestamp=7");
  // A question mark anywhere counts, even at the very end.
  EXPECT_EQ(logic::AppendTimestampAt(u"https://h/b?", 7), u"https://h/b?&timestamp=7");
}

// An answer fits when it starts exactly where the part does, its end is not before its start and
// lies below the total, and the total is the expected file size or "*". With "bytes 0-10/10" the
// last valid position is 9, so it is refused. The row with twenty nines does not fit in 64 bits
// and must be refused, not wrapped.
TEST(DownloadValues, AContentRangeFitsOnlyWhereThePartWritesAndOnlyForTheFileFetched) {
  struct Case {
    std::optional<std::string> value;
    int64_t start;
    int64_t fileSize;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"bytes 0-75000/300001", 0, 300001, true},            // one past the region, as asked
      {"bytes 225000-300000/300001", 225000, 300001, true},  // the end clamped to the last byte
      {"bytes 75000-150000/*", 75000, 300001, true},        // total unknown
      {"bytes 0-74999/300001", 75000, 300001, false},       // another part's bytes
      {"bytes 100-300000/300001", 0, 300001, false},        // starts later than asked
      {"bytes 0-999/1000", 0, 300001, false},               // the file is shorter than listed
      {"bytes 225000-300000/300002", 225000, 300001, false},  // the last part of a longer file
      {"bytes 225000-300000/999999999", 225000, 300001, false},
      {"bytes 0-75000/400000", 0, 300001, false},           // a first part of another file
      {"bytes 5-4/300001", 5, 300001, false},
      {"bytes 0-10/10", 0, 10, false},                      // last byte past the total
      {"bytes */300001", 0, 300001, false},
      {"items 0-10/300001", 0, 300001, false},
      {"bytes 0-10", 0, 300001, false},
      {"bytes -0-10/300001", 0, 300001, false},
      {"bytes 0-99999999999999999999/1", 0, 1, false},
      {std::nullopt, 0, 300001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    EXPECT_EQ(logic::ContentRangeFits(c.value, c.start, c.fileSize), c.fits);
  }
}

// The part count is first clamped to 1 to 4, then each part gets size / parts bytes and the last
// one takes the remainder. For 10 bytes and 9 parts this gives 4 parts of 2 bytes, with the last
// stretched from 6 to 10.
TEST(DownloadValues, PartsCoverTheFileOnceAndAskForTheDesignsRangeEnds) {
  struct Case {
    int64_t size;
    int parts;
    std::vector<std::string> headers;
    std::vector<int64_t> regionEnds;
  };
  const std::vector<Case> cases = {
      {1000, 1, {"Range: bytes=0-1000"}, {1000}},
      {1003, 4,
       {"Range: bytes=0-250", "Range: bytes=250-500", "Range: bytes=500-750", "Range: bytes=750-1003"},
       {250, 500, 750, 1003}},
      {3, 4, {"Range: bytes=0-3"}, {3}},      // fewer bytes than parts: one part
      {10, 9, {"Range: bytes=0-2", "Range: bytes=2-4", "Range: bytes=4-6", "Range: bytes=6-10"}, {2, 4, 6, 10}},
      {10, 0, {"Range: bytes=0-10"}, {10}},   // clamped to 1..4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.parts));
    const std::vector<logic::PartRange> parts = logic::SplitIntoParts(c.size, c.parts);
    std::vector<std::string> headers;
    std::vector<int64_t> ends;
    int64_t next = 0;
    for (const logic::PartRange& p : parts) {
      // Each part must start where the one before ended, which rules out both gaps and overlaps.
      EXPECT_EQ(p.start, next);
      next = p.regionEnd;
      headers.push_back(logic::RangeHeader(p));
      ends.push_back(p.regionEnd);
    }
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(ends, c.regionEnds);
  }
}

// Status 206 is proof enough by itself, while a 200 needs the word "bytes" beside it.
TEST(DownloadValues, RangeProbeAnswers) {
  EXPECT_TRUE(logic::AnswerServesRanges(206, std::nullopt));
  EXPECT_TRUE(logic::AnswerServesRanges(200, "bytes"));
  EXPECT_FALSE(logic::AnswerServesRanges(200, "None"));
  EXPECT_FALSE(logic::AnswerServesRanges(200, std::nullopt));
  EXPECT_FALSE(logic::AnswerServesRanges(404, std::nullopt));
}

TEST(DownloadValues, SpeedsWithoutElapsedTimeDoNotDivideByZero) {
  // Zero elapsed time counts as one millisecond, so 5000 bytes give 5000000 per second.
  EXPECT_EQ(logic::PartSpeed(5000, 0), 5000000);
  EXPECT_EQ(logic::PartSpeed(5000, 2000), 2500);
  EXPECT_EQ(logic::GlobalSpeedText(1048576, 0), "Global Speed: 1000.00 MB/s");
  EXPECT_EQ(logic::GlobalSpeedText(3 * 1048576, 2000), "Global Speed: 1.50 MB/s");
  // The value is capped, not cut to its low 32 bits, which would be 0 here.
  EXPECT_EQ(logic::DisplayBytes(int64_t{5} << 32), INT32_MAX);
}

// A colon in first place makes the text a command, and case does not matter. A trailing space is
// not trimmed, so ":Exec " is an unknown command, whereas a colon further on leaves an ordinary
// path.
TEST(DownloadValues, CommandWords) {
  EXPECT_EQ(logic::ParsePackageCommand(u":EXEC"), logic::PackageCommand::Exec);
  EXPECT_EQ(logic::ParsePackageCommand(u":restore"), logic::PackageCommand::Restore);
  EXPECT_EQ(logic::ParsePackageCommand(u":Exec "), logic::PackageCommand::Unknown);
  EXPECT_EQ(logic::ParsePackageCommand(u"data/:Exec"), logic::PackageCommand::None);
  EXPECT_EQ(logic::ParsePackageCommand(u""), logic::PackageCommand::None);
}

}  // namespace
