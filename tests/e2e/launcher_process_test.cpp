// The built launcher as a player's system runs it: separate processes in a
// launcher folder of their own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/os/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/wait.h"

namespace {

using os::TempFolder;
using testing_support::ChildProcess;
using testing_support::PathExists;
using testing_support::ReadBytes;

// Each test gets its own launcher folder and runtime folder, prepared by the constructor. A test
// first changes files in folder_ if it needs to, then calls Start, and either waits for the
// process to end or polls Started until the log shows that the window is up. The checks see only
// what a player could: exit status, output streams and files on disk.
class LauncherProcessTest : public ::testing::Test {
 protected:
  LauncherProcessTest() {
    testing_support::InstallLauncherInto(folder_.path());
    // Without a loader a launcher that gives up on the service cannot
    // start a new one that would outlive the test.
    std::remove((folder_.path() + "VEQ_Loader.exe").c_str());
    // No service is reachable: every request fails at once instead of
    // leaving the machine.
    testing_support::WriteBytes(folder_.path() + "api_url.txt",
                                "https://127.0.0.1:1/api/get-version-info-prod\r\n"
                                "https://127.0.0.1:1/api/get-server-list-prod\r\n"
                                "https://127.0.0.1:1/api/get-kv?k=\r\n");
  }
  // A test that checks the launcher still runs after a while takes the real
  // clock: a faster one gives up on the service before the check.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args, const std::string& cwd,
                                      const char* clockSpeed = testing_support::kTestClockSpeed) {
    // Every process started here gets the same runtime folder, apart from that of the desktop
    // session, so two launchers of one test meet under the same conditions. The clock speed goes
    // in through the environment too, so the arguments stay those a player would give.
    return std::make_unique<ChildProcess>(
        Launcher(), args, cwd,
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.path()}, {"VEQ_CLOCK_SPEED", clockSpeed}});
  }
  // The start timer has fired: the window exists and holds the lock.
  bool Started() const {
    // The mark is a whole log line: "] " ends the line's prefix, then come exactly 47 "=" and the
    // line end. With both ends in the search, a longer or shorter rule does not match.
    return ReadBytes(folder_.path() + "ComboError.log").find("] " + std::string(47, '=') + "\r\n") !=
           std::string::npos;
  }
  std::string Launcher() const { return folder_.path() + "VEQ_KAJ_Launcher.exe"; }
  // The tests keep their ChildProcess objects as locals, which are destroyed before these members,
  // so both folders outlast the process handles.
  TempFolder folder_;
  TempFolder runtime_;
};

TEST_F(LauncherProcessTest, ASecondInstanceSaysSoAndLeavesTheFirstRunning) {
  auto first = Start({"--headless"}, folder_.path(), testing_support::kRealClockSpeed);
  // Without this wait the second launcher could take the lock first, and the roles would be
  // swapped.
  ASSERT_TRUE(testing_support::WaitFor([&] { return Started(); }));
  auto second = Start({"--headless"}, folder_.path());
  // An empty result means the process had not ended within 10 seconds, so it is checked before the
  // code is read.
  const auto code = second->Wait(10000);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(second->StdErr(), "[错误] Launcher is already running\n");
  EXPECT_TRUE(first->Running());
}

TEST_F(LauncherProcessTest, AFolderThatOthersMayWriteIsRefusedBeforeAnythingIsWritten) {
  // Each mode opens the folder to one kind of stranger: 0770 lets the group write, 0703 lets
  // everyone else write and enter. The owner keeps full access in both, so a refusal cannot come
  // from the launcher lacking rights itself.
  for (const mode_t mode : {0770, 0703}) {
    // The trace prints the mode in decimal: 504 is 0770 and 451 is 0703.
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(folder_.path().c_str(), mode), 0);
    auto launcher = Start({"--headless"}, folder_.path());
    const auto code = launcher->Wait(10000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const std::string error = launcher->StdErr();
    EXPECT_NE(error.find("the launcher folder " + folder_.path()), std::string::npos) << error;
    EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
    // The log is the first thing a started launcher leaves behind, so its absence shows that the
    // folder was checked before any logging.
    EXPECT_FALSE(PathExists(folder_.path() + "ComboError.log"));
  }
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0700), 0);
}

// Both launchers share runtime_ and differ only in their folder, so this is the counterpart of the
// second-instance test: the lock must tell folders apart.
TEST_F(LauncherProcessTest, ALauncherInAnotherFolderOfThePlayerStartsBesideTheFirst) {
  TempFolder other;
  testing_support::InstallLauncherInto(other.path());
  std::remove((other.path() + "VEQ_Loader.exe").c_str());
  std::filesystem::copy_file(folder_.path() + "api_url.txt", other.path() + "api_url.txt");
  auto first = Start({"--headless"}, folder_.path(), testing_support::kRealClockSpeed);
  ASSERT_TRUE(testing_support::WaitFor([&] { return Started(); }));
  // Start always runs the launcher of folder_, so the second one is built by hand with the same
  // environment.
  auto second = std::make_unique<ChildProcess>(
      other.path() + "VEQ_KAJ_Launcher.exe", std::vector<std::string>{"--headless"}, other.path(),
      std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.path()},
                                         {"VEQ_CLOCK_SPEED", testing_support::kRealClockSpeed}});
  // This is the mark Started looks for, read from the other folder's log.
  EXPECT_TRUE(testing_support::WaitFor([&] {
    return ReadBytes(other.path() + "ComboError.log").find("] " + std::string(47, '=') + "\r\n") != std::string::npos;
  })) << second->StdErr();
  EXPECT_TRUE(first->Running());
  EXPECT_TRUE(second->Running()) << second->StdErr();
}

TEST_F(LauncherProcessTest, AHeadlessRunAgainstNoServiceEndsAndLeavesNoProcessBehind) {
  // The constructor removed the loader. It is put back here because the test must show that an
  // available loader is not used.
  std::filesystem::copy_file(VEQ_LOADER_EXE, folder_.path() + "VEQ_Loader.exe");
  auto launcher = Start({"--headless"}, folder_.path());
  const auto code = launcher->Wait(60000);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_NE(launcher->StdErr().find("VEQ_KAJ_Launcher.exe: the update service failed 4 times; last: Error: "),
            std::string::npos)
      << launcher->StdErr();
  // The summary names the address and what the connection met, which the
  // design's "Error: HttpSendRequest failed" leaves out.
  EXPECT_NE(launcher->StdErr().find("failed (https://127.0.0.1:1/api/get-kv?k=dire_command: "), std::string::npos)
      << launcher->StdErr();
  // A loader would start a new launcher two seconds after the run ended.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Looking every 200 ms for the whole 20 seconds also catches a process that starts late or ends
  // again before the time is up.
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(testing_support::ProcessesInFolder(folder_.path()), std::vector<pid_t>{});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// The file's code page is bad and the command line's is good, while test mode is set in the file
// alone. The log in GBK therefore shows both that the command line wins and that the rest of the
// file still counts.
TEST_F(LauncherProcessTest, SavedSettingsApplyUnderTheCommandLineAndBadOnesAreLogged) {
  testing_support::WriteBytes(folder_.path() + "VEQ_Launcher.settings", "code_page = NO-SUCH-PAGE\ntest_mode = 1\n");
  auto launcher = Start({"--headless", "--codepage", "GBK"}, folder_.path());
  const std::string gbkStart = "Luancher \xc6\xf4\xb6\xaf onStart";  // 启动 in GBK
  EXPECT_TRUE(testing_support::WaitFor(
      [&] { return ReadBytes(folder_.path() + "Luancher.log").find(gbkStart) != std::string::npos; }));
  // This log is read once, without waiting: the complaint about the settings has to be there by
  // the time the start line appears.
  EXPECT_NE(ReadBytes(folder_.path() + "ComboError.log")
                .find("] VEQ_Launcher.settings: unknown code page NO-SUCH-PAGE; UTF-8 is used\r\n"),
            std::string::npos)
      << ReadBytes(folder_.path() + "ComboError.log");
}

TEST_F(LauncherProcessTest, LogsLandInTheLauncherFolderWhateverTheWorkingFolder) {
  TempFolder elsewhere;
  auto launcher = Start({"--headless", "-Test"}, elsewhere.path(), testing_support::kRealClockSpeed);
  ASSERT_TRUE(testing_support::WaitFor([&] { return Started(); }));
  EXPECT_FALSE(PathExists(elsewhere.path() + "ComboError.log"));
  EXPECT_FALSE(PathExists(elsewhere.path() + "Luancher.log"));
  // "-Test" alone does not bring the debug log, unlike "--test-mode" in the next test, so the file
  // must be missing here as well. Started has already shown that ComboError.log is in this folder.
  EXPECT_FALSE(PathExists(folder_.path() + "Luancher.log"));
  EXPECT_TRUE(launcher->Running());
}

TEST_F(LauncherProcessTest, TestModeWritesTheDebugLogAndVerboseEchoesTheConsole) {
  auto launcher = Start({"--headless", "--test-mode", "--verbose"}, folder_.path());
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return ReadBytes(folder_.path() + "Luancher.log").find("STATUS_NONE") != std::string::npos; }));
  EXPECT_TRUE(testing_support::WaitFor(
      [&] { return launcher->StdOut().find("程序启动完毕\n") != std::string::npos; }));
}

TEST_F(LauncherProcessTest, AMissingBackgroundEndsWithAClearErrorNotACrash) {
  // The removal is asserted so that a renamed or moved picture fails here instead of leaving the
  // test with nothing missing.
  ASSERT_EQ(std::remove((folder_.path() + "LancherRes/launcherBG.png").c_str()), 0);
  auto launcher = Start({"--headless"}, folder_.path());
  const auto code = launcher->Wait(10000);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  EXPECT_NE(launcher->StdErr().find("launcherBG.png"), std::string::npos) << launcher->StdErr();
}

TEST_F(LauncherProcessTest, HelpListsTheOptionsAndBadOptionsAreRefused) {
  auto help = Start({"--help"}, folder_.path());
  // Wait's optional is compared directly: an empty one equals no number, so a timeout fails this
  // check too.
  ASSERT_EQ(help->Wait(10000), 0);
  for (const char* option : {"--headless", "--test-mode", "--verbose", "--play", "--screen"}) {
    EXPECT_NE(help->StdOut().find(option), std::string::npos) << option;
  }
  auto bad = Start({"--no-such-option"}, folder_.path());
  ASSERT_EQ(bad->Wait(10000), 2);
  EXPECT_NE(bad->StdErr().find("--no-such-option"), std::string::npos);
  // A stateful code page could turn a harmless name into "../x".
  auto utf7 = Start({"--headless", "--codepage", "UTF-7"}, folder_.path());
  // In UTF-7 "+" opens an encoded run: the plain ASCII bytes "+AC4ALgAv-x" decode to "../x". The
  // status is 2, as for an unknown option, while failures during a run give 1.
  ASSERT_EQ(utf7->Wait(10000), 2);
  EXPECT_NE(utf7->StdErr().find("--codepage UTF-7 is refused: not every byte below 0x80 stands for itself"),
            std::string::npos)
      << utf7->StdErr();
}

}  // namespace
