// The window's logs and boxes: ComboError.log lines, the debug log of test
// mode, and the box for a log that cannot be written.
#include "launcher/window/core/text_services.h"

#include <gtest/gtest.h>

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

}  // namespace
