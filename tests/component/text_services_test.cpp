// The window's logs and boxes: ComboError.log lines, the debug log of test
// mode, and the box for a log that cannot be written.
#include "launcher/core/text_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/backends/headless/headless_backend.h"
#include "tests/support/temp_dir.h"

namespace {

class TextServicesTest : public ::testing::Test {
 protected:
  TextServicesTest() {
    auto backend = std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, out_, err_);
    backend_ = backend.get();
    ui::SetBackend(std::move(backend));
  }
  ~TextServicesTest() override { ui::SetBackend(nullptr); }
  std::ostringstream out_, err_;
  ui::HeadlessBackend* backend_;
};

TEST_F(TextServicesTest, ErrorLogLinesAreCutAtTheLineBuffer) {
  testing_support::TempDir dir;
  Logs().exeDirA = dir.path();
  WriteErrorLog("short");
  WriteErrorLog(std::string(2000, 'y'));
  const std::string log = testing_support::ReadBytes(dir.path() + "ComboError.log");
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
  ASSERT_EQ(backend_->Boxes().size(), 1u);
  EXPECT_EQ(backend_->Boxes()[0].text, "无法打开日志文件 ComboError.log");
  Logs().exeDirA.clear();
}

TEST_F(TextServicesTest, DebugLogIsWrittenOnlyInTestMode) {
  testing_support::TempDir dir;
  const std::string log = dir.path() + "Luancher.log";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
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

}  // namespace
