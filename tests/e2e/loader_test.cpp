#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using testing_support::ReadBytes;

TEST(Loader, WaitsTwoSecondsThenStartsTheLauncherFromItsOwnFolder) {
  testing_support::TempDir folder, elsewhere;
  testing_support::InstallLauncherInto(folder.path());
  // A launcher stand-in that records where it was started from and with what.
  testing_support::WriteBytes(folder.path() + "VEQ_KAJ_Launcher.exe",
                              "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$0\" > \"$(dirname \"$0\")/launcher-ran.txt\"\n");
  ASSERT_EQ(::chmod((folder.path() + "VEQ_KAJ_Launcher.exe").c_str(), 0755), 0);
  const auto start = std::chrono::steady_clock::now();
  testing_support::ChildProcess loader(folder.path() + "VEQ_Loader.exe", {}, elsewhere.path());
  ASSERT_EQ(loader.Wait(10000), 0) << loader.StdErr();
  ASSERT_TRUE(testing_support::WaitFor([&] { return !ReadBytes(folder.path() + "launcher-ran.txt").empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_EQ(ReadBytes(folder.path() + "launcher-ran.txt"), "0|" + folder.path() + "VEQ_KAJ_Launcher.exe\n");
}

// The loader passes no arguments: the settings of this port come from the
// launcher folder. In test mode the launcher writes Luancher.log, whose start
// line shows the code page.
TEST(Loader, ALauncherStartedByTheLoaderKeepsTheSavedSettings) {
  testing_support::TempDir folder, elsewhere, runtime;
  testing_support::InstallLauncherInto(folder.path());
  testing_support::WriteBytes(folder.path() + "api_url.txt",
                              "https://127.0.0.1:1/v\r\nhttps://127.0.0.1:1/s\r\nhttps://127.0.0.1:1/k?k=\r\n");
  testing_support::WriteBytes(folder.path() + "VEQ_Launcher.settings", "code_page = GBK\ntest_mode = 1\n");
  testing_support::ChildProcess loader(folder.path() + "VEQ_Loader.exe", {}, elsewhere.path(),
                                       {{"XDG_RUNTIME_DIR", runtime.path()}});
  ASSERT_EQ(loader.Wait(10000), 0) << loader.StdErr();
  const std::string gbkStart = "Luancher \xc6\xf4\xb6\xaf onStart";  // 启动 in GBK
  const bool started = testing_support::WaitFor(
      [&] { return ReadBytes(folder.path() + "Luancher.log").find(gbkStart) != std::string::npos; }, 15000);
  // The launcher is the loader's child, not ours: end it by its id.
  for (pid_t pid : testing_support::ProcessesInFolder(folder.path())) ::kill(pid, SIGKILL);
  EXPECT_TRUE(started) << ReadBytes(folder.path() + "Luancher.log");
}

}  // namespace
