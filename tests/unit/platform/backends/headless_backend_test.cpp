/*
 * Checks the text a backend without windows writes in place of boxes, console lines and progress
 * displays. Each test hands it two string streams for standard output and standard error and
 * compares their content exactly. Message boxes go to the error stream, the rest to the output
 * stream. Progress depends on the times passed in, so no test waits.
 */
#include "platform/backends/headless/headless_backend.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The three kinds of line break each become a written \n, with \r\n counting as one, so a box
// stays on a single line.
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

// Values with a known printed form: 3725 seconds are 1:02:05, and 42.25 prints as 42.2.
ui::ProgressLine Line(int entry, uint64_t nowMs) {
  ui::ProgressLine line;
  line.entry = entry;
  line.entries = 3;
  line.fileName = u"data/a.bin";
  line.percent = 42.25;
  line.bytesPerSecond = 3 * 1024 * 1024;
  line.secondsLeft = 3725;
  line.nowMs = nowMs;
  return line;
}

// The interval is 5000 ms: 5999 comes 4999 ms after the first line and is dropped, 6000 is
// printed, and entry 2 does not wait.
TEST(HeadlessProgress, PlainLinesEveryFewSecondsOrForANewEntry) {
  std::ostringstream out, err;
  ui::HeadlessBackend backend({}, false, out, err);
  backend.Progress(Line(1, 1000));
  backend.Progress(Line(1, 5999));
  backend.Progress(Line(1, 6000));
  backend.Progress(Line(2, 6001));
  EXPECT_EQ(out.str(),
            "progress: [1/3] data/a.bin  42.2 %  3.00 MB/s  1:02:05 left\n"
            "progress: [1/3] data/a.bin  42.2 %  3.00 MB/s  1:02:05 left\n"
            "progress: [2/3] data/a.bin  42.2 %  3.00 MB/s  1:02:05 left\n");
}

// Redraws need 200 ms here: 1100 is skipped, 1200 drawn. Other output first ends the open line.
TEST(HeadlessProgress, OnATerminalOneLineIsRewrittenAndEndedBeforeOtherOutput) {
  std::ostringstream out, err;
  ui::HeadlessBackend backend({}, false, out, err);
  backend.SetProgressOnTerminal(true);
  ui::ProgressLine line = Line(1, 1000);
  line.secondsLeft = -1;
  backend.Progress(line);
  line.nowMs = 1100;  // too soon to redraw
  backend.Progress(line);
  line.nowMs = 1200;
  line.percent = 50;
  backend.Progress(line);
  backend.Report("version", u"V1");
  EXPECT_EQ(out.str(),
            "\rprogress: [1/3] data/a.bin  42.2 %  3.00 MB/s  --:-- left\033[K"
            "\rprogress: [1/3] data/a.bin  50.0 %  3.00 MB/s  --:-- left\033[K\n"
            "version: V1\n");
}

}  // namespace
