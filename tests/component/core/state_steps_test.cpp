// The branches of the state machine that follow the version check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "tests/support/launcher_fixture.h"
#include "tests/support/wait.h"

namespace {

// Puts the machine straight at one status and runs that step alone. Whatever the step schedules
// next is still pending when the checks run, so they see the following status before its own work
// starts.
class StateStepsTest : public LauncherTest {
 protected:
  // A built window whose machine waits, polling, for the step under test.
  TForm2& Machine() {
    TForm2& f = Form();
    // The start timer would otherwise reset the status to 0 during the test.
    f.onStartTimer.SetEnabled(false);
    f.TimerPollingTask.SetEnabled(true);
    return f;
  }
  void Step(TForm2& f, int32_t status) {
    // The status has to be set first, as the pending step acts on the status it finds when it
    // runs, two ticks later.
    f.status = status;
    f.ScheduleStateStep();
    Ticks(2);
  }
  bool Reported(const std::string& line) {
    const auto reports = Backend().Reports();
    return std::find(reports.begin(), reports.end(), line) != reports.end();
  }
  void InstallLoaderStandIn() {
    WriteFile("VEQ_Loader.exe", "#!/bin/sh\necho ran > loader-ran.txt\n");
    ASSERT_EQ(::chmod(Path("VEQ_Loader.exe").c_str(), 0755), 0);
  }
};

TEST_F(StateStepsTest, AFinishedInstallationRecordsItsVersionDeletesTheDownloadsAndPlansAgain) {
  TForm2& f = Machine();
  WriteFile("fileList.txt", "2\r\n");
  WriteFile("data/a.bin", "a");
  WriteFile("keep.bin", "k");
  f.walk.fileListPath = Path("fileList.txt");
  f.walk.fileTable.resize(2);
  // The table's backslash path has to reach data/a.bin on disk. The ":Message" entry has no file
  // behind it and must not disturb the deletion; keep.bin is in no entry and so has to survive.
  f.walk.fileTable[0].fileName = u"data\\a.bin";
  f.walk.fileTable[1].fileName = u":Message";
  f.targetVersion = 10201;
  // The leading space matters: this text is appended to the label checked below, right after its
  // dots.
  f.targetVersionText = u" Version 1.2.1";
  f.playButtonState = 3;
  Step(f, logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(ReadFile("Version.txt"), "10201");
  EXPECT_FALSE(Exists("fileList.txt"));
  EXPECT_FALSE(Exists("data/a.bin"));
  EXPECT_TRUE(Exists("keep.bin"));
  EXPECT_EQ(f.status, logic::STATUS_CHECK_VERSION_DATA);
  EXPECT_EQ(f.stateDelayTicks, 2);  // planning runs next
  EXPECT_EQ(f.playButtonState, 0);
  EXPECT_EQ(f.LabelMessage.Text, u"Delete installation package ... Version 1.2.1");
  EXPECT_TRUE(Reported("version: Reboot luancher"));
  EXPECT_FALSE(f.Closed());
}

TEST_F(StateStepsTest, AnInstalledUpdateWithANewLauncherRestartsThroughTheLoader) {
  InstallLoaderStandIn();
  TForm2& f = Machine();
  // With this flag set the finished step hands over to the loader and leaves the machine idle,
  // where the test above goes back to the version check. The version must be recorded either way.
  f.launcherReplaceNeeded = true;
  f.targetVersion = 10300;
  Step(f, logic::STATUS_INSTALL_FULL_FINISH);
  EXPECT_EQ(ReadFile("Version.txt"), "10300");
  EXPECT_EQ(f.status, logic::STATUS_IDLE);
  EXPECT_TRUE(f.Closed());
  EXPECT_FALSE(f.ClosedByError());
  EXPECT_TRUE(testing_support::WaitFor([&] { return Exists("loader-ran.txt"); }));
}

TEST_F(StateStepsTest, AFileListThatCannotBeReadIsASystemErrorThatStartsOver) {
  TForm2& f = Machine();
  // Neither list file was written, so both steps fail on reading. The full one has already set
  // button state 1 by then, the other leaves it at 0.
  for (int32_t status : {logic::STATUS_FULL_DOWNLOAD_PACK, logic::STATUS_DOWNLOAD_PACK}) {
    Step(f, status);
    EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR) << status;
    EXPECT_EQ(f.playButtonState, status == logic::STATUS_FULL_DOWNLOAD_PACK ? 1 : 0) << status;
    // The error step has scheduled itself, so two more ticks take the machine back to the start.
    Ticks(2);
    EXPECT_EQ(f.status, logic::STATUS_NONE) << status;
    // Reset so that the 1 from the full round is not mistaken for a result of the next one.
    f.playButtonState = 0;
  }
}

TEST_F(StateStepsTest, ARunningRestoreShowsItsButtonAndWaits) {
  TForm2& f = Machine();
  // The flag only picks the button, 2 for a full package and 3 for an update. The next status is
  // the same and parked, so ticks alone do not go on to the finish step.
  for (bool full : {false, true}) {
    f.fullPackageActive = full;
    Step(f, logic::STATUS_RESTORE_ZUHE);
    EXPECT_EQ(f.playButtonState, full ? 2 : 3);
    EXPECT_EQ(f.status, logic::STATUS_INSTALL_UPDATE_FINISH);
    EXPECT_EQ(f.stateDelayTicks, TForm2::kParked);
  }
}

TEST_F(StateStepsTest, ReadyShowsTheInstalledVersionOrReady) {
  // The version packs two decimal digits for each lower part: 10203 is 1, 02, 03 and shows as
  // V1.2.3. The trailing space belongs to the label, and 0 means there is no version to show.
  const std::pair<const char*, const char*> cases[] = {{"10203", "version: Client Packet V1.2.3 "},
                                                       {"0", "version: Ready"}};
  for (const auto& [installed, label] : cases) {
    WriteFile("Version.txt", installed);
    TForm2& f = Machine();
    Step(f, logic::STATUS_LAUNCHER_READY);
    EXPECT_TRUE(Reported(label)) << installed;
    EXPECT_TRUE(f.gameReady);
    EXPECT_EQ(f.playButtonState, 4);
    EXPECT_EQ(f.status, logic::STATUS_IDLE);
    EXPECT_EQ(f.stateDelayTicks, TForm2::kParked);
    EXPECT_FALSE(f.Closed());  // a window waits for the player
  }
}

TEST_F(StateStepsTest, TheVersionCheckStartsByDeletingLeftoversInTheWorkingFolder) {
  TForm2& f = Machine();
  // The names the check has to clear away; Version.txt, written next, holds the installed version
  // and must stay.
  for (const char* name : {"0.txt", "version.dat", "fileList_full.txt", "fileList.txt"}) WriteFile(name, "x");
  WriteFile("Version.txt", "10203");
  Step(f, logic::STATUS_GET_VERSION_DATA);
  for (const char* name : {"0.txt", "ComboError.log", "version.dat", "fileList_full.txt", "fileList.txt"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  EXPECT_TRUE(Exists("Version.txt"));
  EXPECT_EQ(f.status, logic::STATUS_DOWNLOAD_VERSION_DATA);
  EXPECT_EQ(f.playButtonState, 1);
  EXPECT_TRUE(Reported("version: Get version information"));
}

TEST_F(StateStepsTest, AFullInstallationSetsUpItsListEntryAndStartsItsDownload) {
  TForm2& f = Machine();
  // These two fields are all the step is given; the target version, the file name and the address
  // below are derived from them.
  f.versionInfo.fullVersion = 10200;
  f.versionInfo.fullFileListUrl = "https://updates.example.com/full/fileList_full.txt";
  Step(f, logic::STATUS_FULL_DOWNLOAD_HEAD);
  ASSERT_EQ(f.walk.fileTable.size(), 1u);
  EXPECT_EQ(f.walk.fileTable[0].url, u"https://updates.example.com/full/fileList_full.txt");
  // The name is the last part of the address.
  EXPECT_EQ(f.walk.fileTable[0].fileName, u"fileList_full.txt");
  EXPECT_TRUE(f.walk.fileTable[0].needDownload);
  EXPECT_FALSE(f.walk.fileTable[0].needVerify);
  EXPECT_EQ(f.targetVersion, 10200);
  EXPECT_EQ(f.LabelMessage.Text, u"Download the complete installation package ...");
  EXPECT_EQ(f.status, logic::STATUS_FULL_DOWNLOAD_PACK);
  EXPECT_EQ(f.EditFileName.Text, u"fileList_full.txt");
  // rfind from position 0 only matches at the start, so the changing timestamp value is left out
  // of the comparison.
  EXPECT_EQ(f.EditURL.Text.rfind(u"https://updates.example.com/full/fileList_full.txt?timestamp=", 0), 0u);
  EXPECT_FALSE(f.walk.downloadIdle);
  // The download has been started by now; closing the window has to bring it back to idle before
  // the test ends.
  f.FormClose();
  EXPECT_TRUE(f.walk.downloadIdle);
}

}  // namespace
