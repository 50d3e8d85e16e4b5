// The record of a transfer's kept bytes, and the plan of what is still to
// fetch.
#include "launcher/logic/download/resume_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using logic::ByteSpan;
using logic::PartRange;
using logic::ResumeRecord;

// Shared by the tests below. The spans are half-open, so {0, 100} holds bytes 0 to 99. The refusal
// test edits the written form of these exact values, so a change here must be carried over to its
// search strings.
const ResumeRecord kRecord{1000, "5A", "", "\"6123-abc\"", {{0, 100}, {250, 400}, {900, 1000}}};

// The second record covers what the first leaves out: a validator with spaces, commas and colons,
// a filled sha256 and no spans at all.
TEST(ResumeRecord, ReadsBackWhatItWrote) {
  EXPECT_EQ(logic::ParseResumeRecord(logic::FormatResumeRecord(kRecord)), kRecord);
  ResumeRecord dated = kRecord;
  dated.validator = "Wed, 21 Oct 2026 07:28:00 GMT";
  dated.sha256 = std::string(64, 'e');
  dated.have.clear();
  EXPECT_EQ(logic::ParseResumeRecord(logic::FormatResumeRecord(dated)), dated);
}

TEST(ResumeRecord, RefusesTornForeignAndImpossibleRecords) {
  const std::string whole = logic::FormatResumeRecord(kRecord);
  // If the searched text is not in the record, find returns npos and replace throws, so a change
  // of format fails the test instead of leaving a row unedited.
  const auto replaced = [&whole](const std::string& from, const std::string& to) {
    std::string text = whole;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each row spoils one thing in a record that is otherwise good, so a refusal can be traced to
  // that rule. The spans must be non-empty, ascending, within the size and separated by a gap:
  // "have 100 400" is refused because it touches the span ending at 100 and should have been
  // joined to it.
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"torn in its last line", whole.substr(0, whole.size() - 2)},
      {"torn before its end line", whole.substr(0, whole.find("have 900"))},
      {"another first line", replaced("veq-kept-transfer 1", "veq-kept-transfer 2")},
      {"a size that is no number", replaced("size 1000", "size 1e3")},
      {"a negative size", replaced("size 1000", "size -1000")},
      {"a span past the end", replaced("have 900 1000", "have 900 1001")},
      {"an empty span", replaced("have 250 400", "have 250 250")},
      {"spans out of order", replaced("have 250 400", "have 50 80")},
      {"touching spans", replaced("have 250 400", "have 100 400")},
      {"a span without its end", replaced("have 250 400", "have 250")},
      {"an unknown line", replaced("have 250 400", "gave 250 400")},
      {"fields out of order", replaced("checksum 5A\nsha256 ", "sha256 5A\nchecksum ")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(logic::ParseResumeRecord(c.text).has_value()) << c.why;
  }
}

// The kept file's name puts a dot before the target's name and a suffix after it, in the same
// folder. Recognition ignores case and needs both the dot and the suffix with a name between them,
// so ".~kept" and "a.bin.~kept" do not count.
TEST(ResumeRecord, KeptNamesAreDotNamesBesideTheTargetAndNoGameFileTakesThem) {
  EXPECT_EQ(logic::KeptFilePath("data/maps/a.bin"), "data/maps/.a.bin.~kept");
  EXPECT_EQ(logic::KeptRecordPath("data/maps/a.bin"), "data/maps/.a.bin.~kept.rec");
  EXPECT_EQ(logic::KeptFilePath("a.bin"), ".a.bin.~kept");
  for (const char* own : {".a.bin.~kept", ".a.bin.~kept.rec", ".A.BIN.~KEPT", ".x.~Kept.Rec"}) {
    EXPECT_TRUE(logic::IsKeptTransferName(own)) << own;
  }
  for (const char* game : {"a.bin", "a.bin.~kept", ".~kept", ".a.bin.~kept.old", ".a.bin.~Ab12Cd", ".a.bin",
                           "kept", ".a.bin.kept"}) {
    EXPECT_FALSE(logic::IsKeptTransferName(game)) << game;
  }
}

TEST(ResumeRecord, MissingSpansAreWhatTheKeptOnesLeave) {
  EXPECT_EQ(logic::MissingSpans(1000, {}), (std::vector<ByteSpan>{{0, 1000}}));
  // The gaps between 0-100, 250-400 and 900-1000 are 100-250 and 400-900; nothing is missing at
  // either end.
  EXPECT_EQ(logic::MissingSpans(1000, kRecord.have), (std::vector<ByteSpan>{{100, 250}, {400, 900}}));
  EXPECT_EQ(logic::MissingSpans(1000, {{0, 1000}}), std::vector<ByteSpan>{});
  // The input may be unsorted, overlapping, touching or empty. Here 0-10, 5-20 and 20-30 become
  // 0-30, and the empty 50-50 disappears.
  EXPECT_EQ(logic::JoinSpans({{300, 400}, {0, 10}, {5, 20}, {20, 30}, {50, 50}}),
            (std::vector<ByteSpan>{{0, 30}, {300, 400}}));
}

TEST(ResumeRecord, PlansOnlyTheMissingBytes) {
  const struct {
    const char* why;
    std::vector<ByteSpan> have;
    int parts;
    std::vector<PartRange> plan;
  } cases[] = {
      {"nothing kept: the usual split", {}, 4, {{0, 250, 250}, {250, 500, 500}, {500, 750, 750}, {750, 1000, 1000}}},
      {"nothing kept, one part: the whole file as always asked", {}, 1, {{0, 1000, 1000}}},
      {"one part dropped at 10 %", {{0, 100}}, 1, {{100, 1000, 1000}}},
      {"four parts dropped halfway: four parts ask for their second halves",
       {{0, 125}, {250, 375}, {500, 625}, {750, 875}},
       4,
       {{125, 250, 250}, {375, 500, 500}, {625, 750, 750}, {875, 1000, 1000}}},
      {"four gaps for two parts: each gap a part of its own, no kept byte asked again",
       {{0, 125}, {250, 375}, {500, 510}, {750, 900}},
       2,
       {{125, 250, 250}, {375, 500, 500}, {510, 750, 750}, {900, 1000, 1000}}},
      {"everything kept: nothing to fetch", {{0, 1000}}, 4, {}},
  };
  for (const auto& c : cases) {
    const std::vector<PartRange> plan = logic::PlanMissingParts(1000, c.have, c.parts);
    ASSERT_EQ(plan.size(), c.plan.size()) << c.why;
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].start, c.plan[i].start) << c.why;
      EXPECT_EQ(plan[i].rangeEnd, c.plan[i].rangeEnd) << c.why;
      EXPECT_EQ(plan[i].regionEnd, c.plan[i].regionEnd) << c.why;
    }
  }
}

// A strong ETag wins over the date, and one marked W/ is passed over in favour of it. Without a
// usable value the result is empty. A tag containing a line break is refused because it would
// start a new header line when sent.
TEST(ResumeRecord, OnlyAStrongValidatorCanBeSentAsIfRange) {
  EXPECT_EQ(logic::ChooseValidator("\"abc\"", "Wed, 21 Oct 2026 07:28:00 GMT"), "\"abc\"");
  EXPECT_EQ(logic::ChooseValidator("W/\"abc\"", "Wed, 21 Oct 2026 07:28:00 GMT"), "Wed, 21 Oct 2026 07:28:00 GMT");
  EXPECT_EQ(logic::ChooseValidator(std::nullopt, "Wed, 21 Oct 2026 07:28:00 GMT"), "Wed, 21 Oct 2026 07:28:00 GMT");
  EXPECT_EQ(logic::ChooseValidator("W/\"abc\"", std::nullopt), "");
  EXPECT_EQ(logic::ChooseValidator("\"a\r\nX: b\"", std::nullopt), "");
}

}  // namespace
