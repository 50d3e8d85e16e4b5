// An installed update that carries a new launcher, from the end of the
// installation to the new launcher running: the window's state step, the
// cleanup of the downloads and the real loader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/launcher_fixture.h"
#include "tests/support/wait.h"

namespace {

class LauncherReplaceTest : public LauncherTest {};

TEST_F(LauncherReplaceTest, TheNewLauncherSurvivesTheCleanupAndTheLoaderSwapsItIn) {
  std::filesystem::copy_file(VEQ_LOADER_EXE, Path("VEQ_Loader.exe"));
  WriteFile("VEQ_KAJ_Launcher.exe", "#!/bin/sh\necho old > \"$(dirname \"$0\")/launcher-ran.txt\"\n");
  ASSERT_EQ(::chmod(Path("VEQ_KAJ_Launcher.exe").c_str(), 0755), 0);
  const std::string newLauncher = "#!/bin/sh\necho new $# > \"$(dirname \"$0\")/launcher-ran.txt\"\n";
  WriteFile("LoadUpdate/VEQ_KAJ_Launcher.exe", newLauncher);
  WriteFile("fileList.txt", "2\r\n");
  WriteFile("data/a.bin", "a");

  TForm2& f = Form();
  f.onStartTimer.SetEnabled(false);
  f.walk.fileListPath = Path("fileList.txt");
  f.walk.fileTable.resize(2);
  f.walk.fileTable[0].fileName = u"LoadUpdate\\VEQ_KAJ_Launcher.exe";
  f.walk.fileTable[1].fileName = u"data\\a.bin";
  f.launcherReplaceNeeded = true;
  f.targetVersion = 10300;
  f.status = logic::STATUS_INSTALL_UPDATE_FINISH;
  f.RunStateStep();
  EXPECT_TRUE(f.Closed());
  EXPECT_EQ(ReadFile("Version.txt"), "10300");
  EXPECT_FALSE(Exists("data/a.bin"));
  EXPECT_FALSE(Exists("fileList.txt"));

  // The loader waits two seconds, swaps the launcher and starts it without arguments.
  ASSERT_TRUE(testing_support::WaitFor([&] { return Exists("launcher-ran.txt"); }, 10000));
  EXPECT_EQ(ReadFile("launcher-ran.txt"), "new 0\n");
  EXPECT_EQ(ReadFile("VEQ_KAJ_Launcher.exe"), newLauncher);
  EXPECT_FALSE(Exists("LoadUpdate/VEQ_KAJ_Launcher.exe"));
}

}  // namespace
