#include <gtest/gtest.h>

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

}  // namespace
