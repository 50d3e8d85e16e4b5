/*
 * Runs the text helpers on small inputs and compares field splitting, trimming, line cutting, time
 * stamps, code page conversion and the two log files with exact expected results. Message boxes go
 * to a headless backend, where a test can count and read them. The helpers share state across the
 * process: the backend, the Logs() settings, the ANSI code page, the time zone and the current
 * folder. A test that changes one of these sets it back at its end, since later tests run in the
 * same process.
 */
#include "launcher/core/text_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>

#include "platform/backends/headless/headless_backend.h"
#include "platform/os/codepage.h"
#include "tests/support/temp_dir.h"

namespace {

// Boxes shown by the text services land on a recording headless backend.
class TextServicesTest : public ::testing::Test {
 protected:
  TextServicesTest() {
    auto backend = std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, out_, err_);
    // The plain pointer has to be taken before the move, which hands ownership to ui::SetBackend.
    // It is valid only while that backend is installed.
    backend_ = backend.get();
    ui::SetBackend(std::move(backend));
  }
  // Runs before the members are destroyed, so the backend is taken out while the streams it was
  // given still exist.
  ~TextServicesTest() override { ui::SetBackend(nullptr); }
  std::ostringstream out_, err_;
  ui::HeadlessBackend* backend_;
};

struct SplitFieldCase {
  const char* text;
  char separator;
  int n;
  const char* expected;
};

// A field number past the end gives the last field, so "a,b,c" has "c" at 5. A closing separator
// makes that last field empty, and a text without a separator is one field.
TEST_F(TextServicesTest, SplitFieldTakesTheNthFieldOrTheLastOne) {
  const SplitFieldCase cases[] = {
      {"a,b,c", ',', 0, "a"},   {"a,b,c", ',', 1, "b"},  {"a,b,c", ',', 2, "c"},
      {"a,b,c", ',', 5, "c"},   {"abc", ',', 1, "abc"},  {"a,,c", ',', 1, ""},
      {"", ',', 0, ""},         {"a,b,", ',', 2, ""},    {"a,b,", ',', 7, ""},
      {"key=va=lue", '=', 1, "va"},                      {"Error: x", ':', 0, "Error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitField(c.text, c.separator, c.n, 1024), c.expected) << c.text << " field " << c.n;
  }
  EXPECT_TRUE(backend_->Boxes().empty());
}

TEST_F(TextServicesTest, SplitFieldRefusesAFieldThatReachesMaxLen) {
  EXPECT_EQ(SplitField(std::string(1023, 'x'), ',', 0, 1024), std::string(1023, 'x'));
  EXPECT_TRUE(backend_->Boxes().empty());
  // Field 1 is only "b", but the field before it has 1024 bytes. Fields passed on the way are held
  // to the limit too, and the result is empty with one box shown.
  EXPECT_EQ(SplitField(std::string(1024, 'x') + ",b", ',', 1, 1024), "");
  ASSERT_EQ(backend_->Boxes().size(), 1u);
  EXPECT_EQ(backend_->Boxes()[0].caption, "错误");
  EXPECT_EQ(backend_->Boxes()[0].text, "!转换字符串太长错误 ");
}

// The no-break space, two bytes in UTF-8, is no white space here and stays at both ends.
TEST(TextServices, TrimSpacesCutsCStyleWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  \tkey \r", "key"}, {"     ", ""},        {"", ""},           {"a b", "a b"},
      {"\n\v\fx\n", "x"},     {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TrimSpaces(in), out) << in;
}

// A line feed after a CR is not removed: it begins the next piece, so "x\r\ny\r\n" ends with a
// piece of just "\n". Two CRs in a row give an empty piece, but a CR at the very end adds none.
TEST(TextServices, SplitLinesCutsAtCarriageReturnsOnly) {
  const std::pair<std::string, std::vector<std::u16string>> cases[] = {
      {"x\r\ny\r\n", {u"x", u"\ny", u"\n"}},
      {"x\ry", {u"x", u"y"}},
      {"x\n", {u"x\n"}},
      {"a\r\rb\r", {u"a", u"", u"b"}},
      {"", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SplitLines(in), out) << in;
}

TEST(TextServices, LogTimestampHasTheCtimeLayout) {
  const char* oldTz = std::getenv("TZ");
  // Copied, because the setenv call below may invalidate the pointer that getenv returned.
  const std::string saved = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  const std::time_t when = timegm(&t);
  // A one-digit day is padded with a blank, not a zero, and a blank stands after the year where
  // ctime has its line end.
  EXPECT_EQ("[" + FormatLogTimestamp(when) + "] ", "[Thu Jan  2 09:05:07 2025 ] ");
  t.tm_mday = 12;
  EXPECT_EQ(FormatLogTimestamp(timegm(&t)), "Sun Jan 12 09:05:07 2025 ");
  if (oldTz) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(TextServicesTest, ErrorLogLinesAreCutAtTheLineBuffer) {
  testing_support::TempDir dir;
  // The error log is written to this folder. The setting outlives the test, so it is cleared at
  // the end.
  Logs().exeDirA = dir.path();
  WriteErrorLog("short");
  WriteErrorLog(std::string(2000, 'y'));
  const std::string log = testing_support::ReadBytes(dir.path() + "ComboError.log");
  const size_t firstEnd = log.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(log.substr(0, 1), "[");
  // Only the end of the first line is compared, since the time stamp before it changes from run to
  // run.
  EXPECT_EQ(log.substr(firstEnd - 7, 7), "] short");
  const std::string second = log.substr(firstEnd + 2);
  // 1023 bytes were formatted; the long text lost its end but not its line
  // end (written as CR LF in text mode).
  EXPECT_EQ(second.size(), 1024u);
  EXPECT_EQ(second.substr(1020), "yy\r\n");
  Logs().exeDirA.clear();
}

TEST_F(TextServicesTest, AnUnwritableErrorLogShowsABox) {
  Logs().exeDirA = "/nonexistent-folder/";
  WriteErrorLog("x");
  ASSERT_EQ(backend_->Boxes().size(), 1u);
  EXPECT_EQ(backend_->Boxes()[0].text, "无法打开日志文件 ComboError.log");
  Logs().exeDirA.clear();
}

TEST_F(TextServicesTest, DebugLogIsWrittenOnlyInTestMode) {
  testing_support::TempDir dir;
  const std::string log = dir.path() + "Luancher.log";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The debug log is opened in the current folder, unlike the error log, so the test has to move
  // there and go back afterwards.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  Logs().testMode = false;
  WriteLog("hidden");
  EXPECT_FALSE(testing_support::PathExists(log));
  Logs().testMode = true;
  WriteLog("shown");
  Logs().testMode = false;
  EXPECT_NE(testing_support::ReadBytes(log).find("] shown\r\n"), std::string::npos);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(TextServicesTest, ConversionsFollowTheAnsiCodePage) {
  EXPECT_EQ(AnsiToWide("中文 abc").value(), u"中文 abc");
  EXPECT_EQ(WideToAnsi(u"中文").value(), "中文");
  EXPECT_EQ(AnsiToWide("").value(), u"");
  ASSERT_TRUE(os::SetAnsiCodePage("GBK"));
  EXPECT_EQ(WideToAnsi(u"中文").value(), "\xd6\xd0\xce\xc4");
  EXPECT_EQ(AnsiToWide("\xd6\xd0\xce\xc4").value(), u"中文");
  // Besides checking the switch, this puts back the page that the other tests and the last check
  // here expect.
  ASSERT_TRUE(os::SetAnsiCodePage("UTF-8"));
  EXPECT_FALSE(os::SetAnsiCodePage("NO-SUCH-CODEPAGE"));
  // Invalid bytes are replaced, never dropped silently or crashing.
  EXPECT_EQ(AnsiToWide("a\xff" "b").value(), u"a\uFFFD" u"b");
}

// The limit counts bytes after conversion. The letters used are one byte each, so 1023 fit and
// 1024 do not.
TEST_F(TextServicesTest, WideToAnsiLimitedRefusesMoreThan1023Bytes) {
  EXPECT_EQ(WideToAnsiLimited(std::u16string(1023, u'a')).value().size(), 1023u);
  EXPECT_TRUE(backend_->Boxes().empty());
  EXPECT_FALSE(WideToAnsiLimited(std::u16string(1024, u'a')).has_value());
  ASSERT_EQ(backend_->Boxes().size(), 1u);
  EXPECT_EQ(backend_->Boxes()[0].text, "转换后的字符串长度超过目标数组大小。");
}

}  // namespace
