/*
 * Pins down how text is cut into fields and lines, trimmed, stamped with a time and converted
 * between the ANSI code page and UTF-16. The length checks share one convention: a result that is
 * too long is withheld and a flag is raised. The time zone and the code page are state of the
 * whole process, so the tests that change them put them back before they end, or later tests would
 * see the change.
 */
#include "launcher/logic/core/text_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>

#include "platform/os/codepage.h"
#include "tests/support/file_helpers.h"

namespace {

struct SplitFieldCase {
  const char* text;
  char separator;
  int n;
  const char* expected;
};

// An index past the end gives the last field, so "a,b,c" with 5 gives "c", and text without the
// separator is its own last field. A trailing separator opens one more, empty field, which is why
// "a,b," gives "" for both 2 and 7.
TEST(TextFields, SplitFieldTakesTheNthFieldOrTheLastOne) {
  const SplitFieldCase cases[] = {
      {"a,b,c", ',', 0, "a"},   {"a,b,c", ',', 1, "b"},  {"a,b,c", ',', 2, "c"},
      {"a,b,c", ',', 5, "c"},   {"abc", ',', 1, "abc"},  {"a,,c", ',', 1, ""},
      {"", ',', 0, ""},         {"a,b,", ',', 2, ""},    {"a,b,", ',', 7, ""},
      {"key=va=lue", '=', 1, "va"},                      {"Error: x", ':', 0, "Error"},
  };
  for (const auto& c : cases) {
    bool tooLong = false;
    EXPECT_EQ(logic::SplitField(c.text, c.separator, c.n, 1024, &tooLong), c.expected) << c.text << " field " << c.n;
    EXPECT_FALSE(tooLong);
  }
}

// The limit itself is already too long: with 1024, a field of 1023 characters passes and one of
// 1024 is refused.
TEST(TextFields, SplitFieldRefusesAFieldThatReachesMaxLen) {
  bool tooLong = false;
  EXPECT_EQ(logic::SplitField(std::string(1023, 'x'), ',', 0, 1024, &tooLong), std::string(1023, 'x'));
  EXPECT_FALSE(tooLong);
  // The over-long first field ends the split: the second is never reached.
  EXPECT_EQ(logic::SplitField(std::string(1024, 'x') + ",b", ',', 1, 1024, &tooLong), "");
  EXPECT_TRUE(tooLong);
}

// The bytes \xc2\xa0 are a no-break space in UTF-8 and must survive the trimming.
TEST(TextFields, TrimSpacesCutsCStyleWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  \tkey \r", "key"}, {"     ", ""},        {"", ""},           {"a b", "a b"},
      {"\n\v\fx\n", "x"},     {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(logic::TrimSpaces(in), out) << in;
}

// A line feed after a carriage return stays at the front of the next piece, so "x\r\ny" gives "x"
// and "\ny". A final carriage return adds no empty piece, while two in a row do.
TEST(TextFields, SplitLinesCutsAtCarriageReturnsOnly) {
  const std::pair<std::string, std::vector<std::u16string>> cases[] = {
      {"x\r\ny\r\n", {u"x", u"\ny", u"\n"}},
      {"x\ry", {u"x", u"y"}},
      {"x\n", {u"x\n"}},
      {"a\r\rb\r", {u"a", u"", u"b"}},
      {"", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(logic::SplitLines(in), out) << in;
}

// Just one carriage return before the line feed belongs to the line end; earlier ones remain part
// of the text.
TEST(TextFields, TextLinesCutAtLineFeedsAndDropTheLineEnds) {
  const std::pair<std::string, std::vector<std::string_view>> cases[] = {
      {"a\nb\n", {"a", "b"}},       {"a\r\nb", {"a", "b"}},      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},                {"a\rb\r\r\n", {"a\rb\r"}}, {"", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(logic::TextLines(in), out) << in;
}

TEST(TextFields, LogTimestampHasTheCtimeLayout) {
  const char* oldTz = std::getenv("TZ");
  // The value is copied because changing the environment can invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> saved = oldTz ? std::optional<std::string>(oldTz) : std::nullopt;
  testing_support::SetEnvironment("TZ", "UTC");
  ::tzset();
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  const std::time_t when = testing_support::UtcTime(t);
  // The day is padded with a space to two places, and a space stands where ctime would put its
  // line feed.
  EXPECT_EQ("[" + logic::FormatLogTimestamp(when) + "] ", "[Thu Jan  2 09:05:07 2025 ] ");
  t.tm_mday = 12;
  EXPECT_EQ(logic::FormatLogTimestamp(testing_support::UtcTime(t)), "Sun Jan 12 09:05:07 2025 ");
  testing_support::SetEnvironment("TZ", saved);
  ::tzset();
}

TEST(TextFields, ConversionsFollowTheAnsiCodePage) {
  EXPECT_EQ(logic::AnsiToWide("中文 abc").value(), u"中文 abc");
  EXPECT_EQ(logic::WideToAnsi(u"中文").value(), "中文");
  EXPECT_EQ(logic::AnsiToWide("").value(), u"");
  ASSERT_TRUE(os::SetAnsiCodePage("GBK"));
  EXPECT_EQ(logic::WideToAnsi(u"中文").value(), "\xd6\xd0\xce\xc4");
  EXPECT_EQ(logic::AnsiToWide("\xd6\xd0\xce\xc4").value(), u"中文");
  // The checks since the switch to GBK do not stop the test when they fail, so this reset is still
  // reached.
  ASSERT_TRUE(os::SetAnsiCodePage("UTF-8"));
  EXPECT_FALSE(os::SetAnsiCodePage("NO-SUCH-CODEPAGE"));
  // Invalid bytes are replaced, never dropped silently or crashing.
  EXPECT_EQ(logic::AnsiToWide("a\xff" "b").value(), u"a\uFFFD" u"b");
}

TEST(TextFields, WideToAnsiWithin1023RefusesMoreThan1023Bytes) {
  bool tooLong = false;
  EXPECT_EQ(logic::WideToAnsiWithin1023(std::u16string(1023, u'a'), &tooLong).value().size(), 1023u);
  EXPECT_FALSE(tooLong);
  EXPECT_FALSE(logic::WideToAnsiWithin1023(std::u16string(1024, u'a'), &tooLong).has_value());
  EXPECT_TRUE(tooLong);
}

}  // namespace
