// The window's logs and boxes: ComboError.log lines, the debug log of test
// mode, and the box for a log that cannot be written.
#include "launcher/window/core/text_services.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/support/launcher_fixture.h"

namespace {

using TextServicesTest = LauncherTest;

TEST_F(TextServicesTest, ErrorLogLinesAreCutAtTheLineBuffer) {
  Logs().exeDirA = Dir();
  WriteErrorLog("short");
  WriteErrorLog(std::string(2000, 'y'));
  const std::string log = ReadFile("ComboError.log");
  const size_t firstEnd = log.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(log.substr(0, 1), "[");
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
  ASSERT_EQ(Backend().Boxes().size(), 1u);
  EXPECT_EQ(Backend().Boxes()[0].text, "无法打开日志文件 ComboError.log");
  Logs().exeDirA.clear();
}

TEST_F(TextServicesTest, DebugLogIsWrittenOnlyInTestMode) {
  // The fixture's folder is the working folder, where the debug log goes.
  Logs().testMode = false;
  WriteLog("hidden");
  EXPECT_FALSE(Exists("Luancher.log"));
  Logs().testMode = true;
  WriteLog("shown");
  Logs().testMode = false;
  EXPECT_NE(ReadFile("Luancher.log").find("] shown\r\n"), std::string::npos);
}

TEST_F(TextServicesTest, ControlCharactersInLoggedTextsAreEscaped) {
  Logs().exeDirA = Dir();
  Logs().testMode = true;
  const std::string text = "Error: bad\n[2024-01-01] forged\r\tx\x1b[2J\x7f\x01 中文";
  WriteErrorLog(text);
  WriteLog(text);
  Logs().testMode = false;
  const std::string escaped = "] Error: bad\\n[2024-01-01] forged\\r\\tx\\x1B[2J\\x7F\\x01 中文\r\n";
  for (const char* log : {"ComboError.log", "Luancher.log"}) {
    const std::string written = ReadFile(log);
    EXPECT_EQ(written.find('\n'), written.size() - 1) << log << ": " << written;  // one line
    ASSERT_GT(written.size(), escaped.size()) << log;
    EXPECT_EQ(written.substr(written.size() - escaped.size()), escaped) << log;
  }
  Logs().exeDirA.clear();
}

// A log planted as a link to another file is not written through.
TEST_F(TextServicesTest, ALogThatIsALinkIsNotWrittenThrough) {
  Logs().exeDirA = Dir();
  Logs().testMode = true;
  WriteFile("victim.txt", "kept");
  for (const char* log : {"ComboError.log", "Luancher.log"}) {
    ASSERT_EQ(::symlink(Path("victim.txt").c_str(), Path(log).c_str()), 0) << log;
  }
  WriteErrorLog("x");
  WriteLog("y");
  Logs().testMode = false;
  EXPECT_EQ(ReadFile("victim.txt"), "kept");
  ASSERT_EQ(Backend().Boxes().size(), 2u);
  EXPECT_EQ(Backend().Boxes()[0].text, "无法打开日志文件 ComboError.log");
  EXPECT_EQ(Backend().Boxes()[1].text, "无法打开日志文件 Luancher.log");
  Logs().exeDirA.clear();
}

}  // namespace
