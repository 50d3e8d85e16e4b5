// The package step driver on a manual clock: present files, command entries
// and the end of a walk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/launcher_fixture.h"

namespace {

logic::STRUCT_DOWNLOAD_URL_TABLE Entry(const std::u16string& name, const std::u16string& url, int32_t size,
                                bool needDownload) {
  logic::STRUCT_DOWNLOAD_URL_TABLE e;
  e.fileName = name;
  e.url = url;
  e.size = size;
  e.needDownload = needDownload;
  e.needVerify = needDownload;
  return e;
}

class PackageWalkTest : public LauncherTest {
 protected:
  // A window whose timers stand still until the test ticks them, with the
  // state machine parked at `initialStatus`.
  TForm2& Walker(std::vector<logic::STRUCT_DOWNLOAD_URL_TABLE> table,
                 int32_t initialStatus = logic::STATUS_INSTALL_UPDATE_FINISH) {
    TForm2& f = Form();
    f.onStartTimer.SetEnabled(false);
    f.TimerPollingTask.SetEnabled(false);
    f.walk.fileTable = std::move(table);
    f.status = initialStatus;
    return f;
  }
};

TEST_F(PackageWalkTest, PresentFilesTakeOneStepEachAndLeaveTheStatus) {
  TForm2& f = Walker({Entry(u"a.bin", u"https://x/a", 100, false), Entry(u"data\\b.bin", u"https://x/b", 20, false),
                      Entry(u"c.bin", u"https://x/c", 3, false)});
  f.walk.doneBytes = 7;
  f.StartPackageSteps();
  EXPECT_EQ(f.Label1.Text, u"Check File a.bin");
  EXPECT_EQ(f.walk.doneBytes, 107);
  EXPECT_EQ(f.walk.fileIndex, 1);
  EXPECT_EQ(f.walk.stepDelayTicks, 2);
  EXPECT_EQ(f.ProgressBarTotal.Value, 1);
  EXPECT_EQ(f.ProgressBarTotal.Max, 3);

  // The next step runs on the second tick, not the first.
  Ticks(1);
  EXPECT_EQ(f.walk.fileIndex, 1);
  Ticks(1);
  EXPECT_EQ(f.Label1.Text, u"Check File data\\b.bin");
  EXPECT_EQ(f.walk.doneBytes, 127);
  EXPECT_EQ(f.walk.fileIndex, 2);

  Ticks(2);
  EXPECT_EQ(f.walk.fileIndex, 3);
  EXPECT_EQ(f.walk.doneBytes, 130);
  EXPECT_EQ(f.walk.stepDelayTicks, TForm2::kParked);
  // The walk has ended: the state machine is asked for its next step with
  // the status it set, and no download ever started.
  EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(f.stateDelayTicks, 2);
  EXPECT_TRUE(f.walk.downloadIdle);
  EXPECT_FALSE(f.downloadAniOn);
  const auto lines = ConsoleLines();
  EXPECT_EQ(lines.front(), "0 a.bin");
  EXPECT_EQ(lines.back(), "下载结束");
}

TEST_F(PackageWalkTest, QuickStepsWalkTheTableWithoutTicks) {
  Options().quickStart = true;
  TForm2& f = Walker({Entry(u"a.bin", u"https://x/a", 100, false), Entry(u":Delete", u"gone.txt", 0, false),
                      Entry(u"c.bin", u"https://x/c", 3, false)},
                     logic::STATUS_IDLE);
  WriteFile("gone.txt", "old");
  f.StartPackageSteps();
  EXPECT_EQ(f.walk.fileIndex, 1);  // the first step runs at once, as without quick steps
  Advance(100);  // a tenth of the step timer's tick
  EXPECT_EQ(f.walk.fileIndex, 3);
  EXPECT_EQ(f.walk.doneBytes, 103);
  EXPECT_FALSE(Exists("gone.txt"));
  EXPECT_EQ(f.walk.stepDelayTicks, TForm2::kParked);
  EXPECT_FALSE(f.walk.quickStepPending);
  EXPECT_EQ(ConsoleLines().back(), "下载结束");
}

TEST_F(PackageWalkTest, CommandEntries) {
  struct Case {
    const char* what;
    std::vector<logic::STRUCT_DOWNLOAD_URL_TABLE> table;
    int32_t status;        // after the walk
    int32_t fileIndex;
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      {"a message as the last entry ends the walk with status 9",
       {Entry(u":Message", u"Hello player", 0, true)}, logic::STATUS_INSTALL_UPDATE_FINISH, 1,
       {"[提示] Hello player"}},
      {"a delete as the last entry ends the walk with status 9",
       {Entry(u":Delete", u"old\\gone.txt", 0, true)}, logic::STATUS_INSTALL_UPDATE_FINISH, 1, {}},
      // A package that is not there cannot be started: no box, a failed step.
      {"the command word is compared without case", {Entry(u":EXEC", u"pkg.exe", 0, true)}, logic::STATUS_SYSTEM_ERROR,
       0, {}},
      {"a trailing blank makes another word, which is skipped",
       {Entry(u":Exec ", u"pkg.exe", 0, true), Entry(u":message", u"after", 0, true)},
       logic::STATUS_INSTALL_UPDATE_FINISH, 2, {"[提示] after"}},
      {"a restore ends the walk with status 10 even with entries behind it",
       {Entry(u":Restore", u"zuhe.cmd", 0, true), Entry(u":Message", u"never", 0, true)}, logic::STATUS_RESTORE_ZUHE, 0,
       {"[错误] Restore Head Error !"}},
      {"a delete that leaves the launcher folder deletes nothing, and the walk goes on",
       {Entry(u":Delete", u"../outside.txt", 0, true)}, logic::STATUS_INSTALL_UPDATE_FINISH, 1,
       {"[错误] The path \"../outside.txt\" leaves the launcher folder (parent folder component); nothing was done "
        "for it"}},
      {"a delete of the launcher's own file deletes nothing, and the walk goes on",
       {Entry(u":Delete", u"version.TXT", 0, true)}, logic::STATUS_INSTALL_UPDATE_FINISH, 1,
       {"[错误] The path \"version.TXT\" names a file the launcher keeps for itself; nothing was done for it"}},
      {"the launcher's own program is not started as a package",
       {Entry(u":Exec", u"VEQ_Loader.exe", 0, true)}, logic::STATUS_SYSTEM_ERROR, 0,
       {"[错误] The path \"VEQ_Loader.exe\" names a file the launcher keeps for itself; nothing was done for it"}},
  };
  // The cases run one after another in one window, each with its own table.
  TForm2& f = Walker({});
  WriteFile("old/gone.txt", "x");
  WriteFile("Version.txt", "5");
  WriteFile("VEQ_Loader.exe", "#!/bin/sh\necho ran > loader-ran.txt\n");
  ASSERT_EQ(::chmod(Path("VEQ_Loader.exe").c_str(), 0755), 0);
  size_t boxesBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.walk.fileTable = c.table;
    f.status = logic::STATUS_DOWNLOAD_PACK;
    f.stateDelayTicks = TForm2::kParked;
    f.StartPackageSteps();
    Ticks(4);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.walk.fileIndex, c.fileIndex);
    EXPECT_EQ(f.stateDelayTicks, 2);
    EXPECT_EQ(f.walk.stepDelayTicks, TForm2::kParked);
    const std::vector<std::string> boxes = BoxLines();
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(boxesBefore), boxes.end()), c.boxes);
    boxesBefore = boxes.size();
  }
  EXPECT_FALSE(Exists("old/gone.txt"));
  EXPECT_EQ(ReadFile("Version.txt"), "5");
  EXPECT_FALSE(Exists("loader-ran.txt"));
}

TEST_F(PackageWalkTest, CommandLabelsAndTheStepAfterThem) {
  WriteFile("gone.txt", "x");
  TForm2& f = Walker({Entry(u":Delete", u"gone.txt", 0, true), Entry(u":Message", u"Hi", 0, true),
                      Entry(u":Other", u"", 0, true), Entry(u"a.bin", u"", 5, false)},
                     logic::STATUS_DOWNLOAD_PACK);
  f.StartPackageSteps();
  EXPECT_EQ(f.Label1.Text, u"Delete  ...");
  EXPECT_FALSE(Exists("gone.txt"));
  EXPECT_EQ(f.walk.stepDelayTicks, 2);
  Ticks(2);
  EXPECT_EQ(f.Label1.Text, u"Message  ...");
  Ticks(2);
  // An unknown word leaves the label as it was.
  EXPECT_EQ(f.Label1.Text, u"Message  ...");
  EXPECT_EQ(f.walk.fileIndex, 3);
  Ticks(2);
  // The walk ended on a file entry: the status stays.
  EXPECT_EQ(f.walk.fileIndex, 4);
  EXPECT_EQ(f.status, logic::STATUS_DOWNLOAD_PACK);
}

}  // namespace
