// The built loader, alone and as the end of a headless launcher's hand-over.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "platform/os/single_instance.h"
#include "platform/os/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/test_https_server.h"
#include "tests/support/wait.h"

namespace {

using os::TempFolder;
using testing_support::ChildProcess;
using testing_support::PathExists;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(Loader, AfterTwoSecondsSwapsInTheWaitingLauncherAndStartsItFromItsOwnFolder) {
  TempFolder folder, elsewhere;
  testing_support::InstallLauncherInto(folder.path());
  // The new launcher stand-in records where it was started from and with
  // what, and the count of service restarts the loader passes on.
  WriteBytes(folder.path() + "LoadUpdate/VEQ_KAJ_Launcher.exe",
             "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$0\" \"$VEQ_SERVICE_RESTARTS\" > "
             "\"$(dirname \"$0\")/launcher-ran.txt\"\n");
  // The wait is measured: the loader's timer runs at real time.
  const auto start = std::chrono::steady_clock::now();
  ChildProcess loader(folder.path() + "VEQ_Loader.exe", {}, elsewhere.path(),
                      {{"VEQ_CLOCK_SPEED", testing_support::kRealClockSpeed}, {"VEQ_SERVICE_RESTARTS", "3"}});
  ASSERT_EQ(loader.Wait(10000), 0) << loader.StdErr();
  ASSERT_TRUE(testing_support::WaitFor([&] { return !ReadBytes(folder.path() + "launcher-ran.txt").empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_EQ(ReadBytes(folder.path() + "launcher-ran.txt"), "0|" + folder.path() + "VEQ_KAJ_Launcher.exe|3\n");
  EXPECT_EQ(ModeOf(folder.path() + "VEQ_KAJ_Launcher.exe"), 0755u);
  EXPECT_FALSE(PathExists(folder.path() + "LoadUpdate/VEQ_KAJ_Launcher.exe"));
  EXPECT_EQ(loader.StdOut(), "loader: Loading...\nloader: Updateing...\nloader: Executeing...\n");
  EXPECT_EQ(loader.StdErr(), "");
}

TEST(Loader, AHandedOverLoaderThatCannotBecomeTheLauncherSaysWhyAndFails) {
  TempFolder folder;
  testing_support::InstallLauncherInto(folder.path());
  ASSERT_EQ(std::remove((folder.path() + "VEQ_KAJ_Launcher.exe").c_str()), 0);
  ChildProcess loader(folder.path() + "VEQ_Loader.exe", {"--headless", "--", "--headless"}, folder.path());
  ASSERT_EQ(loader.Wait(10000), 1);
  EXPECT_EQ(loader.StdErr(), "VEQ_Loader.exe: cannot start " + folder.path() +
                                 "VEQ_KAJ_Launcher.exe: No such file or directory\n");

  ChildProcess confused(folder.path() + "VEQ_Loader.exe", {"--verbose"}, folder.path());
  ASSERT_EQ(confused.Wait(10000), 2);
  EXPECT_NE(confused.StdErr().find("unknown argument --verbose"), std::string::npos) << confused.StdErr();
}

// Maintenance that ends calls for a fresh launcher. A headless launcher
// becomes the loader, which swaps in the waiting launcher (here a different
// program) and becomes it, started with the same options: the caller waits
// for one process and gets the new program's exit status.
TEST(Loader, AHeadlessLauncherEndsAsTheNewLauncherInOneProcess) {
  TempFolder folder, runtime;
  testing_support::InstallLauncherInto(folder.path());
  testing_support::TestHttpsServer server;
  std::atomic<int> asked{0};
  server.Route("/api/get-kv?k=dire_command", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(++asked == 1 ? "maintain=1\r\n" : "maintain=0\r\n", "text/plain");
  });
  WriteBytes(folder.path() + "api_url.txt", server.Url("/api/get-version-info-prod") + "\r\n" +
                                                server.Url("/api/get-server-list-prod") + "\r\n" +
                                                server.Url("/api/get-kv?k=") + "\r\n");
  // The new build says whether the old one's lock is free and whether any
  // connection or log reached it, who it is, and ends with a status of its own.
  const std::string lock = os::NamedMutex::LockPath(u"VEQ.KAJ.FR.OrvalenCreate!TTN320");
  WriteBytes(folder.path() + "LoadUpdate/VEQ_KAJ_Launcher.exe",
             "#!/bin/sh\nflock -n '" + lock + "' true && echo lock-free\n"
             "echo \"sockets and logs open: $(ls -l /proc/$$/fd | grep -c -e socket: -e '\\.log$')\"\n"
             "echo \"new build $$ $*\"\nexit 7\n");

  // A socket the launcher inherits from whoever started it: the hand-over
  // passes on nothing but the standard streams.
  const int inherited = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(inherited, 0);
  ChildProcess launcher(folder.path() + "VEQ_KAJ_Launcher.exe", {"--headless", "-Test"}, folder.path(),
                        {{"XDG_RUNTIME_DIR", runtime.path()}});
  ::close(inherited);
  ASSERT_EQ(launcher.Wait(60000), 7) << launcher.StdOut() << launcher.StdErr();
  const std::string out = launcher.StdOut();
  EXPECT_NE(out.find("loader: Loading...\nloader: Updateing...\nloader: Executeing...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("lock-free\nsockets and logs open: 0\nnew build " + std::to_string(launcher.pid()) +
                     " --headless -Test\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(launcher.StdErr(), "[提示] The game server is currently under maintenance\n");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ReadBytes(folder.path() + "VEQ_KAJ_Launcher.exe").substr(0, 9), "#!/bin/sh");
  EXPECT_EQ(ModeOf(folder.path() + "VEQ_KAJ_Launcher.exe"), 0755u);
  EXPECT_FALSE(PathExists(folder.path() + "LoadUpdate/VEQ_KAJ_Launcher.exe"));
  EXPECT_EQ(testing_support::ProcessesInFolder(folder.path()), std::vector<pid_t>{});
}

// The loader passes no arguments: the settings of this port come from the
// launcher folder. In test mode the launcher writes Luancher.log, whose start
// line shows the code page.
TEST(Loader, ALauncherStartedByTheLoaderKeepsTheSavedSettings) {
  os::TempFolder folder, elsewhere, runtime;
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
