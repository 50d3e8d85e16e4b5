#include "platform/backends/headless/headless_backend.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(HeadlessBackend, BoxesBecomeOneLineOnStandardErrorAndAreAnsweredOk) {
  std::ostringstream out, err;
  ui::HeadlessBackend backend({}, false, out, err);
  EXPECT_EQ(backend.ShowMessageBox(ui::MessageBoxKind::Error, u"错误", u"first\r\nsecond\nthird\rend"),
            ui::MessageBoxResult::Ok);
  backend.ShowMessageBox(ui::MessageBoxKind::Information, u"提示", u"");
  EXPECT_EQ(err.str(), "[错误] first\\nsecond\\nthird\\nend\n[提示] \n");
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(backend.Boxes().size(), 2u);
  EXPECT_EQ(backend.Boxes()[1].kind, ui::MessageBoxKind::Information);
}

TEST(HeadlessBackend, ReportsAddressesAndVerboseConsoleGoToStandardOutput) {
  std::ostringstream out, err;
  ui::HeadlessBackend quiet({}, false, out, err);
  quiet.ConsoleLine(u"hidden");
  quiet.Report("version", u"Client Packet V1.2.3 ");
  quiet.OpenAddress("https://example.com/");
  EXPECT_EQ(out.str(), "version: Client Packet V1.2.3 \nopen: https://example.com/\n");
  std::ostringstream out2;
  ui::HeadlessBackend verbose({1024, 768, 120}, true, out2, err);
  verbose.ConsoleLine(u"程序启动完毕");
  EXPECT_EQ(out2.str(), "程序启动完毕\n");
  EXPECT_EQ(verbose.Screen().dpi, 120);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
