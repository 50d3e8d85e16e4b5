/*
 * Drives the launcher window's state machine on the fixture's simulated time and checks the
 * status, console lines and log files it leaves. A test changes Options() before the first Form()
 * call, since the window reads them as it is built, then moves time with Advance or Ticks. A
 * status by itself does nothing: ScheduleStateStep makes a step pending, and the polling timer
 * runs it two ticks later. Most tests switch the start timer off, so that the machine begins at
 * the status they set.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "platform/os/codepage.h"
#include "tests/support/launcher_fixture.h"
#include "tests/support/wait.h"

namespace {

class StateMachineTest : public LauncherTest {
 protected:
  bool ConsoleHas(const std::string& line) {
    // Matches a whole console line, not a part of one.
    const auto lines = ConsoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Log lines without their timestamps.
  std::vector<std::string> LogTexts(const std::string& file) {
    std::vector<std::string> texts;
    const std::string log = ReadFile(file);
    size_t start = 0;
    while (start < log.size()) {
      const size_t end = log.find("\r\n", start);
      // On a last line without CR LF `end` is npos; substr then stops at the end of the log, and
      // the loop leaves below.
      const std::string line = log.substr(start, end - start);
      // Cuts after the first "] ", the end of the timestamp; a line without one is kept whole.
      const size_t text = line.find("] ");
      texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return texts;
  }
};

TEST_F(StateMachineTest, TheFirstStepRunsThreeTicksAfterStart) {
  TForm2& f = Form();
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_FALSE(f.TimerPollingTask.Enabled());
  Advance(1000);  // onStartTimer: the machine starts at status 0
  EXPECT_EQ(f.status, logic::STATUS_NONE);
  EXPECT_FALSE(f.onStartTimer.Enabled());
  EXPECT_TRUE(f.TimerPollingTask.Enabled());
  // Polling starts at 1000 ms and ticks each second, so at 2999 ms only one tick has passed; the
  // next millisecond brings the second.
  Advance(1999);
  EXPECT_FALSE(ConsoleHas("程序启动完毕"));
  Advance(1);  // the second polling tick runs status 0
  EXPECT_TRUE(ConsoleHas("程序启动完毕"));
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_READY);
  Ticks(2);
  EXPECT_TRUE(ConsoleHas("系统准备就绪"));
  EXPECT_EQ(f.status, logic::STATUS_GET_REMOTE_SWITCHES);
}

TEST_F(StateMachineTest, RequestsCollapseAndOnlyAScheduleMovesTheMachine) {
  Options().testMode = true;
  TForm2& f = Form();
  // Left on, this timer would set the status to 0 in the middle of the test.
  f.onStartTimer.SetEnabled(false);
  f.TimerPollingTask.SetEnabled(true);
  // Setting a status alone does nothing.
  f.status = logic::STATUS_SYSTEM_ERROR;
  Ticks(5);
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  // Two requests in a row leave one pending step.
  f.ScheduleStateStep();
  f.ScheduleStateStep();
  // The error step runs once, moves to STATUS_NONE and schedules the next step. The counts below
  // show that the second request neither repeated the error step nor ran status 0 early.
  Ticks(2);
  EXPECT_EQ(f.status, logic::STATUS_NONE);
  const auto texts = LogTexts("Luancher.log");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "状态机: STATUS_SYSTEM_ERROR 出错了"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "状态机: STATUS_NONE 程序启动完毕"), 0);
  Ticks(1);
  EXPECT_EQ(f.status, logic::STATUS_NONE);  // the 12 -> 0 step asked for one more, two ticks on
  Ticks(1);
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_READY);
}

TEST_F(StateMachineTest, ValuesFrom216000OnNeverCountDown) {
  TForm2& f = Form();
  f.onStartTimer.SetEnabled(false);
  f.TimerPollingTask.SetEnabled(true);
  // The first value that is never counted down; 215999, one below it, still drops by one per tick.
  f.stateDelayTicks = 216000;
  Ticks(10);
  EXPECT_EQ(f.stateDelayTicks, 216000);
  f.stateDelayTicks = 215999;
  Ticks(1);
  EXPECT_EQ(f.stateDelayTicks, 215998);
}

TEST_F(StateMachineTest, AnInvalidStatusIsLoggedAndStaysParked) {
  Options().testMode = true;
  TForm2& f = Form();
  f.onStartTimer.SetEnabled(false);
  f.TimerPollingTask.SetEnabled(true);
  // One value above the known statuses and one below them.
  for (int bad : {42, -2}) {
    f.status = bad;
    f.ScheduleStateStep();
    Ticks(2);
    EXPECT_EQ(f.status, bad);
    EXPECT_EQ(f.stateDelayTicks, TForm2::kParked);
    EXPECT_TRUE(ConsoleHas("错误的状态:" + std::to_string(bad)));
  }
  const auto texts = LogTexts("Luancher.log");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "状态机: 错误的状态 42"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "状态机: 错误的状态 -2"), texts.end());
  // A parked machine is silent: twenty more ticks add no console line.
  const size_t before = ConsoleLines().size();
  Ticks(20);
  EXPECT_EQ(ConsoleLines().size(), before);
}

TEST_F(StateMachineTest, AStartPassWritesItsLogLinesInTestMode) {
  Options().testMode = true;
  TForm2& f = Form();
  // One tick for the start timer, then two for each of the two steps.
  Ticks(5);  // start, status 0, status 1
  EXPECT_EQ(f.status, logic::STATUS_GET_REMOTE_SWITCHES);
  const std::vector<std::string> expected = {
      std::string(47, '='), "Luancher 启动 onStart", "状态机: STATUS_NONE 程序启动完毕",
      "状态机: STATUS_SYSTEM_READY 系统准备就绪"};
  auto texts = LogTexts("Luancher.log");
  texts.erase(std::remove(texts.begin(), texts.end(), ""), texts.end());
  // Equality of the whole list also catches an extra line or a changed order; only empty lines
  // were dropped.
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(f.playButtonState, 0);
}

TEST_F(StateMachineTest, LogLinesAreWrittenInTheAnsiCodePage) {
  ASSERT_TRUE(os::SetAnsiCodePage("GBK"));
  Options().testMode = true;
  TForm2& f = Form();
  Ticks(3);
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_READY);
  const std::string log = ReadFile("Luancher.log");
  // The log has been read as raw bytes by now, so the page can be set back before the checks.
  ASSERT_TRUE(os::SetAnsiCodePage("UTF-8"));
  // "状态机" in GBK
  EXPECT_NE(log.find("\xd7\xb4\xcc\xac\xbb\xfa: STATUS_NONE"), std::string::npos);
  // This literal is UTF-8, so finding it would mean the text was written without conversion.
  EXPECT_EQ(log.find("状态机"), std::string::npos);
}

TEST_F(StateMachineTest, WithoutTestModeThereIsNoDebugLogEvenWithDashTest) {
  // The argument alone leaves testMode off; only the option switches the debug log on.
  Options().arguments = {"-Test"};
  TForm2& f = Form();
  EXPECT_FALSE(f.testMode);
  Ticks(5);
  EXPECT_EQ(f.status, logic::STATUS_GET_REMOTE_SWITCHES);
  EXPECT_FALSE(Exists("Luancher.log"));
  // The separator line of a start still goes to the error log, which does not depend on test mode.
  const auto texts = LogTexts("ComboError.log");
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(47, '=')), texts.end());
}

TEST_F(StateMachineTest, RestartThroughLoaderStartsTheLoaderAndCloses) {
  // A loader stand-in that records that it ran, in the launcher folder.
  WriteFile("VEQ_Loader.exe", "#!/bin/sh\necho ran > loader-ran.txt\n");
  // The script needs its execute bit before the launcher can start it.
  ASSERT_EQ(::chmod(Path("VEQ_Loader.exe").c_str(), 0755), 0);
  TForm2& f = Form();
  f.RestartThroughLoader();
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_TRUE(f.Closed());
  EXPECT_TRUE(Loop().Terminated());
  EXPECT_TRUE(f.walk.abortDownload);
  EXPECT_FALSE(f.Button1.Enabled);
  // The loader runs as a process of its own, so its file may appear only after the call has
  // returned.
  EXPECT_TRUE(testing_support::WaitFor([&] { return Exists("loader-ran.txt"); }));
}

TEST_F(StateMachineTest, AHeadlessHandOverWithoutALoaderEndsAsAFailureAndFreesTheLock) {
  // No VEQ_Loader.exe in the folder: the process cannot become the loader.
  Options().headless = true;
  TForm2& f = Form();
  f.RestartIntoNewLauncher();
  EXPECT_TRUE(f.Closed());
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_NE(ReadFile("ComboError.log").find("cannot start " + Path("VEQ_Loader.exe") + ": No such file or directory"),
            std::string::npos);
  // Starts as Failed, so Created can only come from the call below; it shows that the name was
  // free again.
  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  EXPECT_TRUE(os::NamedMutex::Create(TForm2::kMutexName, result));
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
}

TEST_F(StateMachineTest, AMissingBackgroundPictureEndsConstructionWithAClearError) {
  // Removed before Form(), because the picture is loaded while the window is built.
  ASSERT_EQ(std::remove(Path("LancherRes/launcherBG.png").c_str()), 0);
  try {
    Form();
    FAIL() << "the window was built without its background";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("launcherBG.png"), std::string::npos) << e.what();
  }
}

}  // namespace
