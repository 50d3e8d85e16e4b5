// The road from start to play for a current installation, against the
// update service on nginx: the built launcher in a folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "platform/os/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tests/support/wait.h"

namespace {

using os::TempFolder;
using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr char kSwitches[] = "; switches\r\nmaintain=0\r\nluancher_web=https://www.example.com/news\r\n";
// The first line is the one the launcher picks: its address and its last number, 5, come back in
// ip.txt and in the configuration file.
constexpr char kServers[] = "0,First,10.1.2.3:7000,5\r\n1,Second,10.1.2.4:7001,6\r\n";

// Plain LF line ends, to show the text-mode write that turns them into CR LF.
std::string VersionInfo(int64_t fullBytes) {
  // 10203 is shown as version 1.2.3. The URLs name port 1 and not the started service, so these
  // tests cover runs that need no download.
  return "; version info\n1\n10203\n" + std::to_string(fullBytes) +
         "\nhttps://127.0.0.1:1/full/fileList_full.txt\nhttps://127.0.0.1:1/promo.png\n"
         "update,10203,https://127.0.0.1:1/10203/fileList.txt,0,1024\n";
}

// What a Windows text-mode write of the answer and its closing line feed
// leaves on disk: every LF as CR LF.
std::string TextModeImage(const std::string& answer) {
  std::string out;
  // A CR already there stays, so the CR LF ends of kServers come out as CR CR LF, which is what
  // ServerList.txt is compared with.
  for (char c : answer + "\n") {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Each test calls Publish first, which fills the site, starts the service and installs the
// launcher, then adds files such as Version.txt and runs the launcher.
class RoadToPlayTest : public ::testing::Test {
 protected:
  void Publish(int64_t fullBytes) {
    WriteBytes(site_.path() + "api/kv/dire_command", kSwitches);
    WriteBytes(site_.path() + "api/get-version-info-prod", VersionInfo(fullBytes));
    WriteBytes(site_.path() + "api/get-server-list-prod", kServers);
    // The service must run before api_url.txt is written, since the URLs in that file come from
    // it.
    service_ = std::make_unique<testing_support::NginxService>(site_.path());
    testing_support::InstallLauncherInto(folder_.path());
    WriteBytes(folder_.path() + "api_url.txt", "; the test service\r\n" +
                                                   service_->Url("/api/get-version-info-prod") + "\r\n" +
                                                   service_->Url("/api/get-server-list-prod") + "\r\n" +
                                                   service_->Url("/api/get-kv?k=") + "\r\n");
  }
  // Runs the launcher to its end; a run through the whole start takes about 15 s.
  std::unique_ptr<ChildProcess> RunLauncher(const std::vector<std::string>& args) {
    return RunLauncherFrom(folder_.path(), args);
  }
  std::unique_ptr<ChildProcess> RunLauncherFrom(const std::string& cwd, const std::vector<std::string>& args) {
    // The program is taken from the launcher folder whatever `cwd` is, so a test can tell the two
    // folders apart.
    auto launcher = std::make_unique<ChildProcess>(
        folder_.path() + "VEQ_KAJ_Launcher.exe", args, cwd,
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", folder_.path()}});
    // A time-out is recorded as a failure but the process is still returned. After a normal end,
    // Wait(0) in the tests just reads the exit status.
    EXPECT_TRUE(launcher->Wait(60000).has_value()) << "the launcher did not end";
    return launcher;
  }
  std::string File(const std::string& name) const { return ReadBytes(folder_.path() + name); }

  TempFolder site_;
  TempFolder folder_;
  // Declared last and so destroyed first: the service stops before the folder it serves goes away.
  std::unique_ptr<testing_support::NginxService> service_;
};

TEST_F(RoadToPlayTest, ACurrentInstallationReachesReadyAndEndsWithStatusZero) {
  Publish(1024);
  // The same version as the service offers, so there is nothing to install.
  WriteBytes(folder_.path() + "Version.txt", "10203");
  auto launcher = RunLauncher({"--headless"});
  EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr();
  EXPECT_EQ(launcher->StdErr(), "");
  EXPECT_NE(launcher->StdOut().find("version: Client Packet V1.2.3 \n"), std::string::npos) << launcher->StdOut();
  EXPECT_EQ(File("VEQ_VersionInfo.txt"), TextModeImage(VersionInfo(1024)));
  EXPECT_EQ(File("ServerList.txt"), TextModeImage(kServers));
  // The first server became the choice, for the game client to find.
  EXPECT_EQ(File("ip.txt"), "10.1.2.3:7000\r\n5");
  const std::string cfg = File("VEQ_Launcher.CFG");
  // Six 4-byte values (24 bytes), a 256-byte address field and one last 4-byte value make 284.
  ASSERT_EQ(cfg.size(), 284u);
  auto int32At = [&](size_t offset) {
    int32_t v;
    // Copying the bytes avoids reading an int32 through a pointer into a char buffer.
    std::memcpy(&v, cfg.data() + offset, 4);
    return v;
  };
  float scale;
  std::memcpy(&scale, cfg.data() + 16, 4);
  EXPECT_EQ(int32At(0), 0);
  EXPECT_EQ(int32At(4), 0);
  EXPECT_EQ(int32At(8), 10110);
  EXPECT_EQ(int32At(12), 0);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(int32At(20), 0);
  // The address has 13 characters and the other 243 bytes must be zero, which also shows that
  // nothing stray was written behind it. The field ends at 280, where the server's number follows.
  EXPECT_EQ(cfg.substr(24, 256), std::string("10.1.2.3:7000") + std::string(256 - 13, '\0'));
  EXPECT_EQ(int32At(280), 5);
}

TEST_F(RoadToPlayTest, QuickStartIsReadyInAFractionOfTheDesignsCadence) {
  Publish(1024);
  WriteBytes(folder_.path() + "Version.txt", "10203");
  // Times the whole process from launch to exit, so start-up and shutdown count as well as the
  // steps.
  const auto secondsToReady = [&] {
    const auto started = std::chrono::steady_clock::now();
    // The launcher's timers at real time, as a player's run.
    auto launcher = std::make_unique<ChildProcess>(
        folder_.path() + "VEQ_KAJ_Launcher.exe", std::vector<std::string>{"--headless"}, folder_.path(),
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", folder_.path()},
                                           {"VEQ_CLOCK_SPEED", testing_support::kRealClockSpeed}});
    EXPECT_TRUE(launcher->Wait(60000).has_value()) << "the launcher did not end";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr();
    EXPECT_NE(launcher->StdOut().find("version: Client Packet V1.2.3 \n"), std::string::npos) << launcher->StdOut();
    return seconds;
  };
  // The design's cadence: a second to the start and two for each of seven steps.
  const double cadence = secondsToReady();
  // This setting is the one thing the test changes between the two timed runs.
  WriteBytes(folder_.path() + "VEQ_Launcher.settings", "quick_start = 1\n");
  const double quick = secondsToReady();
  // The cadence adds up to 1 + 7 * 2 = 15 seconds; the limit leaves one second of slack.
  EXPECT_GE(cadence, 14.0);
  EXPECT_LT(quick, 2.0) << "the design's cadence took " << cadence << " s";
  EXPECT_EQ(File("ip.txt"), "10.1.2.3:7000\r\n5");
}

TEST_F(RoadToPlayTest, ARunStartedFromAnotherFolderClearsOnlyTheLauncherFolder) {
  Publish(1024);
  WriteBytes(folder_.path() + "Version.txt", "10203");
  TempFolder home;
  // The same names go into both folders with different contents, so a clean-up that used the
  // working directory would show up as a lost player's file.
  const std::vector<std::string> leftovers = {"0.txt", "fileList.txt", "version.dat", "fileList_full.txt"};
  for (const std::string& name : leftovers) {
    WriteBytes(home.path() + name, "the player's own " + name);
    WriteBytes(folder_.path() + name, "left over");
  }
  auto launcher = RunLauncherFrom(home.path(), {"--headless", "--test-mode"});
  EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr();
  for (const std::string& name : leftovers) {
    EXPECT_EQ(ReadBytes(home.path() + name), "the player's own " + name) << name;
    EXPECT_FALSE(testing_support::PathExists(folder_.path() + name)) << name;
  }
  // The log, too, must follow the launcher folder and not the working directory.
  EXPECT_FALSE(testing_support::PathExists(home.path() + "Luancher.log"));
  EXPECT_NE(File("Luancher.log").find("STATUS_LAUNCHER_READY"), std::string::npos);
  EXPECT_FALSE(testing_support::PathExists(home.path() + "VEQ_VersionInfo.txt"));
}

TEST_F(RoadToPlayTest, PlayStartsTheClientWithItsArgumentInTheLauncherFolder) {
  Publish(1024);
  WriteBytes(folder_.path() + "Version.txt", "10203");
  // A stand-in game client that records how it was started.
  WriteBytes(folder_.path() + "VEQ_English.exe",
             "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$(pwd)/\" > started.txt\n");
  // The script needs its execute bit to be started as a program.
  ASSERT_EQ(::chmod((folder_.path() + "VEQ_English.exe").c_str(), 0755), 0);
  auto launcher = RunLauncher({"--headless", "--play"});
  EXPECT_EQ(launcher->Wait(0), 0) << launcher->StdErr();
  // The client may still be running when the launcher has ended, and the shell creates started.txt
  // before it writes to it, so the test waits for content.
  ASSERT_TRUE(testing_support::WaitFor([&] { return !File("started.txt").empty(); }));
  // One argument, 0108, then the working directory. The script adds the slash because pwd prints
  // none, while folder_.path() ends in one.
  EXPECT_EQ(File("started.txt"), "1\n0108\n" + folder_.path() + "\n");
}

TEST_F(RoadToPlayTest, TooLittleDiskSpaceEndsWithTheMessageAndAFailureStatus) {
  // 2^60 bytes divided by 2^40 gives the 1048576.00 TB in the message. No Version.txt is written
  // here, so the launcher offers an installation rather than a current game.
  Publish(int64_t{1} << 60);  // no disk has an exbibyte free
  auto launcher = RunLauncher({"--headless"});
  EXPECT_EQ(launcher->Wait(0), 1);
  EXPECT_NE(launcher->StdErr().find("[错误] Installation requires 1048576.00 TB hard disk space. Currently, your hard disk space is only "),
            std::string::npos)
      << launcher->StdErr();
  EXPECT_NE(launcher->StdOut().find("version: Install Version 1.2.3 (10203) \n"), std::string::npos)
      << launcher->StdOut();
}

}  // namespace
