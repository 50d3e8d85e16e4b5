// A game made for Windows, served by nginx to the installed launcher on
// Linux: a client built here with mingw-w64 is installed and started under
// wine with its argument in the launcher folder, headless and by a click on
// Play in the window; an update waits while it runs; a Windows self-extracting package is unpacked by 7z without being
// run, and a hostile one is refused; another Windows package runs under
// wine; a list written in other letter cases finds the files it means.
//
// wine's first preparation of a prefix takes several seconds and some
// hundred megabytes: the test that shows it lets the launcher prepare its
// own; the others share one prepared once in the build folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/manifests/update_planning.h"
#include "launcher/logic/ui/layout_math.h"
#include "launcher/logic/ui/windows_programs.h"
#include "platform/os/process_start.h"
#include "platform/os/processes.h"
#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/e2e/wine/x_input.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using publisher_test::RunShell;
using testing_support::ChildProcess;
using testing_support::PathExists;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::WriteBytes;

// The game client: it notes how it was started and copies the two files the
// launcher leaves for it, as a Windows program reads them; it stays while
// hold.txt is in its folder (a minute at most).
constexpr char kClientSource[] = R"(#include <stdio.h>
#include <windows.h>
static void Copy(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  FILE* out = fopen(to, "wb");
  char block[4096];
  size_t n;
  while (in && out && (n = fread(block, 1, sizeof block, in)) > 0) fwrite(block, 1, n, out);
  if (in) fclose(in);
  if (out) fclose(out);
}
int main(int argc, char** argv) {
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  Copy("VEQ_Launcher.CFG", "seen_cfg.bin");
  Copy("ip.txt", "seen_ip.bin");
  FILE* f = fopen("started.tmp", "wb");
  fprintf(f, "%d\n", argc);
  for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
  fprintf(f, "%s\n", folder);
  fclose(f);
  MoveFileExA("started.tmp", "started.txt", MOVEFILE_REPLACE_EXISTING);
  for (int i = 0; i < 600 && GetFileAttributesA("hold.txt") != INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  return 0;
}
)";

// The stub of a self-extracting package: run, it leaves a trace.
constexpr char kStubSource[] = R"(#include <stdio.h>
int main(void) {
  FILE* f = fopen("stub-ran.txt", "wb");
  if (f) fclose(f);
  return 0;
}
)";

// A Windows package without an archive: it notes its switches and folder,
// makes the start marker and "extracts" one file.
constexpr char kPackageSource[] = R"(#include <stdio.h>
#include <windows.h>
int main(int argc, char** argv) {
  char folder[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, folder);
  FILE* marker = fopen("0.txt", "wb");
  if (marker) fclose(marker);
  FILE* f = fopen("package-args.txt", "wb");
  fprintf(f, "%d\n", argc);
  for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
  fprintf(f, "%s\n", folder);
  fclose(f);
  f = fopen("unpacked.txt", "wb");
  fputs("unpacked", f);
  fclose(f);
  return 0;
}
)";

bool Installed(const char* program) { return !os::FindOnPath(program).empty(); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What wine is started with in these tests: no display, no debug output.
std::map<std::string, std::string> WineEnvironment() {
  return {{"WINEDEBUG", "-all"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
}

// Ends every wine process of `prefix` and waits for them.
void StopWine(const std::string& prefix) {
  if (!PathExists(prefix)) return;
  RunShell("WINEPREFIX=" + ShellQuote(prefix) + " wineserver -k >/dev/null 2>&1; WINEPREFIX=" + ShellQuote(prefix) +
           " wineserver -w >/dev/null 2>&1");
}

// The prefix the tests share, prepared once for the build folder.
std::string SharedPrefix() {
  const std::string prefix = std::string(VEQ_BINARY_DIR) + "/wine_test_prefix/";
  if (!logic::WinePrefixNeedsPreparation(prefix)) return prefix;
  const auto start = std::chrono::steady_clock::now();
  const std::string env = "WINEPREFIX=" + ShellQuote(prefix) + " WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= ";
  // The registry reaches the disk when the prefix's server ends.
  const RunResult boot = RunShell(env + "wineboot --init 2>&1 && " + env + "wineserver -w");
  EXPECT_EQ(boot.status, 0) << boot.output;
  std::printf("the shared wine prefix was prepared in %.1f s\n", SecondsSince(start));
  return prefix;
}

class WindowsGameTest : public publisher_test::PublishedSiteTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"wine", "wineserver", "wineboot", "x86_64-w64-mingw32-gcc", "7z"}) {
      if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (./run setup installs it)";
    }
    InstallLauncher(dir_);
  }
  void TearDown() override {
    fs::remove(dir_ + "hold.txt");
    for (const std::string& prefix : prefixes_) StopWine(prefix);
  }

  // A Windows program built from C source (for 32-bit x86 with the i686
  // compiler).
  std::string BuildProgram(const std::string& name, const char* source,
                           const std::string& compiler = "x86_64-w64-mingw32-gcc") {
    const std::string c = tools_.path() + name + ".c";
    const std::string exe = tools_.path() + name;
    WriteBytes(c, source);
    const RunResult built = RunShell(compiler + " -O2 -s -o " + ShellQuote(exe) + " " + ShellQuote(c) + " 2>&1");
    EXPECT_EQ(built.status, 0) << built.output;
    return ReadBytes(exe);
  }

  // Runs the installed launcher to its end.
  std::unique_ptr<ChildProcess> RunLauncher(const std::vector<std::string>& args) {
    std::map<std::string, std::string> env = WineEnvironment();
    env["XDG_RUNTIME_DIR"] = runtime_.path();
    auto launcher = std::make_unique<ChildProcess>(dir_ + "VEQ_KAJ_Launcher.exe", args, dir_, env);
    if (!launcher->Wait(180000)) {
      launcher->Kill();
      ADD_FAILURE() << "the launcher did not end: " << launcher->StdErr() << launcher->StdOut();
    }
    return launcher;
  }

  // Waits for the client's note of its start and takes it away.
  std::string TakeStartNote() {
    EXPECT_TRUE(testing_support::WaitFor([&] { return PathExists(dir_ + "started.txt"); }, 60000));
    const std::string note = ReadBytes(dir_ + "started.txt");
    fs::remove(dir_ + "started.txt");
    return note;
  }

  // The client's note of its start: the design's argument, the launcher
  // folder, and the launcher's files read byte for byte as a Windows
  // program reads them.
  void ExpectTheDesignsStart() {
    EXPECT_EQ(TakeStartNote(), "2\n0108\n" + WindowsFolder() + "\n");
    const std::string cfg = ReadBytes(dir_ + "VEQ_Launcher.CFG");
    EXPECT_EQ(cfg.size(), 284u);
    EXPECT_EQ(ReadBytes(dir_ + "seen_cfg.bin"), cfg);
    EXPECT_EQ(ReadBytes(dir_ + "seen_ip.bin"), ReadBytes(dir_ + "ip.txt"));
    EXPECT_NE(ReadBytes(dir_ + "ip.txt"), "");
  }

  // The launcher folder as the client sees it: Z:\...\launcher
  std::string WindowsFolder() const {
    std::string path = "Z:" + dir_.substr(0, dir_.size() - 1);
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  // Replaces the full package of the published site by `package` and its
  // list entry by one with the package's size and checksum.
  void ReplaceFullPackage(const std::string& package) {
    const std::string folder = Site() + "/full/10000/";
    WriteBytes(folder + "VEQ_Full_10000.exe", package);
    const std::string list = ReadBytes(folder + "fileList_full.txt");
    const size_t line = list.find("VEQ_Full_10000.exe,");
    ASSERT_NE(line, std::string::npos) << list;
    const size_t url = line + std::string("VEQ_Full_10000.exe,").size();
    const size_t fields = list.find(',', url);
    const size_t end = list.find('\n', fields);
    const std::string sum =
        logic::ChecksumText(logic::FileChecksum8(os::NativePath(folder + "VEQ_Full_10000.exe")).value());
    WriteBytes(folder + "fileList_full.txt", list.substr(0, fields) + "," + std::to_string(package.size()) + "," +
                                                 sum + list.substr(end));
  }

  // A package for Windows: the stub with a 7z archive of `files` after it;
  // `sevenZipOptions` and `names` as `7z a` takes them, from `files`' folder.
  std::string WindowsPackage(const std::map<std::string, std::string>& files, const std::string& workIn,
                             const std::string& names, const std::string& sevenZipOptions = "") {
    const std::string stub = BuildProgram("stub.exe", kStubSource);
    publisher_test::WriteTree(archive_.path() + "content/", files);
    const RunResult packed = RunShell("cd " + ShellQuote(archive_.path() + "content/" + workIn) + " && 7z a " +
                                      sevenZipOptions + " " + ShellQuote(archive_.path() + "a.7z") + " " + names +
                                      " 2>&1");
    EXPECT_EQ(packed.status, 0) << packed.output;
    return stub + ReadBytes(archive_.path() + "a.7z");
  }

  TempFolder launcher_;
  std::string dir_ = launcher_.path();
  TempFolder tools_;
  TempFolder archive_;
  std::vector<std::string> prefixes_;
};

TEST_F(WindowsGameTest, PlayStartsTheWindowsClientUnderWineAndAnUpdateWaitsWhileItRuns) {
  const std::string client = BuildProgram("VEQ_English.exe", kClientSource);
  ASSERT_TRUE(logic::IsWindowsProgramImage(client));
  const std::string v1 = Release(0, {{"VEQ_English.exe", client}, {"data/a.pak", "a"}});
  const std::string v2 = Release(1, {{"VEQ_English.exe", client}, {"data/a.pak", "a, updated"}});
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  prefixes_.push_back(dir_ + "WinePrefix/");

  // The first start prepares the prefix in the launcher folder, once.
  auto start = std::chrono::steady_clock::now();
  auto first = RunLauncher({"--headless", "--play"});
  const double firstSeconds = SecondsSince(start);
  ASSERT_EQ(first->Wait(0), 0) << first->StdErr() << first->StdOut();
  EXPECT_NE(first->StdOut().find("wine: preparing the prefix " + dir_ + "WinePrefix/ (first start)\n"),
            std::string::npos)
      << first->StdOut();
  const size_t ready = first->StdOut().find("wine: the prefix is ready after ");
  ASSERT_NE(ready, std::string::npos) << first->StdOut();
  std::printf("%s\n", first->StdOut().substr(ready, first->StdOut().find('\n', ready) - ready).c_str());
  ExpectTheDesignsStart();

  // The second start reuses it.
  start = std::chrono::steady_clock::now();
  auto second = RunLauncher({"--headless", "--play"});
  const double secondSeconds = SecondsSince(start);
  ASSERT_EQ(second->Wait(0), 0) << second->StdErr();
  EXPECT_EQ(second->StdOut().find("wine: preparing"), std::string::npos) << second->StdOut();
  EXPECT_EQ(TakeStartNote(), "2\n0108\n" + WindowsFolder() + "\n");
  std::printf("install and first start (prefix prepared): %.1f s; second start: %.1f s\n", firstSeconds,
              secondSeconds);

  // While the client runs under wine, no update is installed.
  WriteBytes(dir_ + "hold.txt", "");
  auto third = RunLauncher({"--headless", "--play"});
  ASSERT_EQ(third->Wait(0), 0) << third->StdErr();
  TakeStartNote();
  ASSERT_TRUE(os::IsProcessRunning("VEQ_English.exe"));
  Run({"update", v1, v2, "--version", "1.0.1", "--site", Site(), "--as", "restore"});
  auto refused = RunLauncher({"--headless"});
  EXPECT_EQ(refused->Wait(0), 1);
  EXPECT_NE(refused->StdErr().find(logic::kClientRunningText), std::string::npos) << refused->StdErr();
  EXPECT_EQ(ReadBytes(dir_ + "data/a.pak"), "a");
  // Once it has ended, the update goes in.
  fs::remove(dir_ + "hold.txt");
  EXPECT_TRUE(testing_support::WaitFor([] { return !os::IsProcessRunning("VEQ_English.exe"); }, 30000));
  auto updated = RunLauncher({"--headless"});
  EXPECT_EQ(updated->Wait(0), 0) << updated->StdErr();
  EXPECT_EQ(ReadBytes(dir_ + "data/a.pak"), "a, updated");
}

// Play as a player presses it: the installed launcher with its window on a
// private X display installs the game, and a click on Play starts the
// client under wine with the design's argument in the launcher folder.
TEST_F(WindowsGameTest, PlayInTheWindowStartsTheWindowsClientUnderWine) {
  if (!x_input::Available()) GTEST_SKIP() << "built without XTEST (./run setup installs libxtst-dev)";
  const std::string prefix = SharedPrefix();
  prefixes_.push_back(prefix);
  const std::string v1 = Release(0, {{"VEQ_English.exe", BuildProgram("VEQ_English.exe", kClientSource)}});
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  WriteBytes(dir_ + "VEQ_Launcher.settings", "quick_start = 1\nwine_prefix = " + prefix + "\n");
  // Where Play is in the form's design.
  const nlohmann::json design =
      nlohmann::json::parse(ReadBytes(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/form_design.json"));
  logic::LayoutRatio playRatio;
  for (const nlohmann::json& control : design["controls"]) {
    if (control["name"] != "ImgBtnPlay") continue;
    playRatio = logic::RatioOf(control["x"], control["y"], control["width"], control["height"],
                               design["clientWidth"], design["clientHeight"]);
  }
  ASSERT_GT(playRatio.rW, 0) << "no ImgBtnPlay in the form's design";

  pid_t xvfb = -1;
  const int number = testing_support::StartXvfb("", xvfb);
  if (number < 0) GTEST_SKIP() << "Xvfb is not available";
  const std::string display = ":" + std::to_string(number);
  struct StopXvfb {
    pid_t pid;
    ~StopXvfb() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stopXvfb{xvfb};

  std::map<std::string, std::string> env = WineEnvironment();
  env["DISPLAY"] = display;
  env["VEQ_BACKEND"] = "";
  env["XDG_RUNTIME_DIR"] = runtime_.path();
  // What the display's libraries keep for the life of the process is no
  // leak of the launcher's (in the sanitizer build).
  env["LSAN_OPTIONS"] = std::string("suppressions=") + VEQ_SOURCE_DIR + "/tests/window/lsan.supp";
  const auto start = std::chrono::steady_clock::now();
  ChildProcess launcher(dir_ + "VEQ_KAJ_Launcher.exe", {}, dir_, env);
  std::optional<x_input::Area> window;
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return (window = x_input::ShownWindow(display, 900)).has_value() || !launcher.Running(); }, 30000));
  ASSERT_TRUE(window) << "no window: " << launcher.StdErr();
  const logic::PixelRect play = logic::ScaledRect(playRatio, window->width, window->height);
  const int x = window->x + play.x + play.width / 2;
  const int y = window->y + play.y + play.height / 2;
  // Play does nothing until the game is installed: the player clicks again.
  ASSERT_TRUE(testing_support::WaitFor(
      [&] {
        if (PathExists(dir_ + "started.txt")) return true;
        x_input::Click(display, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return !launcher.Running();
      },
      120000))
      << launcher.StdErr();
  const double startedSeconds = SecondsSince(start);
  ExpectTheDesignsStart();
  // The window closes once the client is on its way.
  EXPECT_EQ(launcher.Wait(30000), 0) << launcher.StdErr();
  std::printf("window: from the launcher's start to the client's under wine: %.1f s\n", startedSeconds);
  StopWine(prefix);
  EXPECT_FALSE(os::IsProcessRunning("VEQ_English.exe"));
}

TEST_F(WindowsGameTest, WithoutARunnerAWindowsClientIsRefusedWithWhatToInstall) {
  const std::string v1 = Release(0, {{"VEQ_English.exe", BuildProgram("VEQ_English.exe", kStubSource)}});
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  WriteBytes(dir_ + "VEQ_Launcher.settings", "runner = no-such-runner --fast\n");
  auto launcher = RunLauncher({"--headless", "--play"});
  EXPECT_EQ(launcher->Wait(0), 1);
  EXPECT_NE(launcher->StdErr().find("VEQ_English.exe is a Windows program. The runner no-such-runner named in "
                                    "VEQ_Launcher.settings is not installed"),
            std::string::npos)
      << launcher->StdErr();
  EXPECT_NE(launcher->StdErr().find("install wine"), std::string::npos) << launcher->StdErr();
  EXPECT_FALSE(PathExists(dir_ + "stub-ran.txt"));
}

TEST_F(WindowsGameTest, ARunnerCommandStartsTheClientInASharedPrefix) {
  const std::string prefix = SharedPrefix();
  prefixes_.push_back(prefix);
  const std::string v1 = Release(0, {{"VEQ_English.exe", BuildProgram("VEQ_English.exe", kClientSource)}});
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  WriteBytes(dir_ + "VEQ_Launcher.settings", "runner = wine-stable\nwine_prefix = " + prefix + "\n");
  auto launcher = RunLauncher({"--headless", "--play"});
  ASSERT_EQ(launcher->Wait(0), 0) << launcher->StdErr();
  EXPECT_EQ(launcher->StdOut().find("wine: preparing"), std::string::npos) << launcher->StdOut();
  EXPECT_EQ(TakeStartNote(), "2\n0108\n" + WindowsFolder() + "\n");
  EXPECT_FALSE(PathExists(dir_ + "WinePrefix"));
}

// The design's clients are 32-bit programs. A 64-bit prefix made while
// wine had no 32-bit part lacks the 32-bit half of its system; once that
// part is installed wine starts no program there at all. The launcher has
// wine update such a prefix in place, keeping what the game put there.
TEST_F(WindowsGameTest, A32BitClientInAPrefixMadeWithoutWinesThirtyTwoBitPartIsStartedOnceWineUpdatedIt) {
  if (!Installed("i686-w64-mingw32-gcc")) GTEST_SKIP() << "no 32-bit mingw-w64 (./run setup installs it)";
  if (logic::WinePrefixLacks32BitSystem(SharedPrefix())) GTEST_SKIP() << "this wine has no 32-bit part";
  const std::string client = BuildProgram("VEQ_English.exe", kClientSource, "i686-w64-mingw32-gcc");
  ASSERT_TRUE(logic::IsWindows32BitProgramImage(client));
  Run({"full", Release(0, {{"VEQ_English.exe", client}}), "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  const std::string prefix = dir_ + "WinePrefix/";
  prefixes_.push_back(prefix);
  auto first = RunLauncher({"--headless", "--play"});
  ASSERT_EQ(first->Wait(0), 0) << first->StdErr() << first->StdOut();
  ExpectTheDesignsStart();

  // The prefix as one made before wine's 32-bit part was installed.
  StopWine(prefix);
  fs::remove_all(prefix + "drive_c/windows/syswow64");
  WriteBytes(prefix + "drive_c/saved.txt", "the game's own");
  ASSERT_TRUE(logic::WinePrefixLacks32BitSystem(prefix));
  const RunResult stale = RunShell("WINEPREFIX=" + ShellQuote(prefix) + " WINEDEBUG=-all DISPLAY= wine " +
                                   ShellQuote(dir_ + "VEQ_English.exe") + " 2>&1");
  EXPECT_NE(stale.status, 0) << "wine started a program in the stale prefix: " << stale.output;
  fs::remove(dir_ + "started.txt");

  auto second = RunLauncher({"--headless", "--play"});
  ASSERT_EQ(second->Wait(0), 0) << second->StdErr() << second->StdOut();
  EXPECT_NE(second->StdOut().find("wine: the prefix is ready after "), std::string::npos) << second->StdOut();
  ExpectTheDesignsStart();
  EXPECT_FALSE(logic::WinePrefixLacks32BitSystem(prefix));
  EXPECT_EQ(ReadBytes(prefix + "drive_c/saved.txt"), "the game's own");
}

// Where wine has no 32-bit part, the prefix stays without it after the
// update, and a 32-bit client is refused with what to install instead of
// being handed to a wine that cannot start it.
TEST_F(WindowsGameTest, A32BitClientIsRefusedWithWhatToInstallWhereWineRunsOnly64BitPrograms) {
  if (!Installed("i686-w64-mingw32-gcc")) GTEST_SKIP() << "no 32-bit mingw-w64 (./run setup installs it)";
  const std::string client = BuildProgram("VEQ_English.exe", kClientSource, "i686-w64-mingw32-gcc");
  Run({"full", Release(0, {{"VEQ_English.exe", client}}), "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  // A wine of 64 bits only: its prefix update brings no 32-bit system, and
  // it notes every start it is asked for.
  const std::string bin = tools_.path() + "bin/";
  fs::create_directories(bin);
  for (const char* tool : {"wine", "wineserver"}) {
    WriteBytes(bin + tool, "#!/bin/sh\necho \"$*\" >> \"" + tools_.path() + "runner.log\"\n");
    fs::permissions(bin + tool, fs::perms::owner_all);
  }
  const std::string prefix = dir_ + "WinePrefix/";
  fs::create_directories(prefix);
  WriteBytes(prefix + "system.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n");
  WriteBytes(prefix + ".update-timestamp", "1700000000\n");
  WriteBytes(dir_ + "VEQ_Launcher.settings", "runner = wine\n");
  std::map<std::string, std::string> env = WineEnvironment();
  env["XDG_RUNTIME_DIR"] = tools_.path();
  const char* path = std::getenv("PATH");
  env["PATH"] = bin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  ChildProcess launcher(dir_ + "VEQ_KAJ_Launcher.exe", {"--headless", "--play"}, dir_, env);
  ASSERT_TRUE(launcher.Wait(60000)) << launcher.StdErr();
  EXPECT_EQ(launcher.Wait(0), 1) << launcher.StdOut();
  EXPECT_NE(launcher.StdErr().find("VEQ_English.exe is a 32-bit Windows program, and the wine installed here runs "
                                   "only 64-bit ones. To play, install the 32-bit part of wine"),
            std::string::npos)
      << launcher.StdErr();
  const std::string log = ReadBytes(tools_.path() + "runner.log");
  EXPECT_NE(log.find("wineboot --init"), std::string::npos) << log;
  EXPECT_EQ(log.find("VEQ_English.exe"), std::string::npos) << log;
  EXPECT_FALSE(PathExists(prefix + ".update-timestamp"));
}

TEST_F(WindowsGameTest, AWindowsSelfExtractingPackageIsUnpackedBy7zWithoutBeingRun) {
  Run({"full", Release(0, {{"a.txt", "published"}}), "--version", "1.0.0", "--site", Site(), "--as", "exec"});
  const std::map<std::string, std::string> files = {
      {"0.txt", ""}, {"data/maps/town.map", publisher_test::Bytes(70000, 1)}, {"中文.txt", "你好"}};
  ReplaceFullPackage(WindowsPackage(files, "", "0.txt data 中文.txt"));
  auto launcher = RunLauncher({"--headless"});
  ASSERT_EQ(launcher->Wait(0), 0) << launcher->StdErr() << launcher->StdOut();
  EXPECT_EQ(ReadBytes(dir_ + "data/maps/town.map"), files.at("data/maps/town.map"));
  EXPECT_EQ(ReadBytes(dir_ + "中文.txt"), "你好");
  EXPECT_FALSE(PathExists(dir_ + "stub-ran.txt"));
  EXPECT_FALSE(PathExists(dir_ + "0.txt"));  // the start marker, taken away
  EXPECT_FALSE(PathExists(dir_ + "WinePrefix"));
  EXPECT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10000");
}

TEST_F(WindowsGameTest, AWindowsPackageWithoutAnArchiveRunsThroughWineWithTheSwitches) {
  const std::string prefix = SharedPrefix();
  prefixes_.push_back(prefix);
  Run({"full", Release(0, {{"a.txt", "published"}}), "--version", "1.0.0", "--site", Site(), "--as", "exec"});
  ReplaceFullPackage(BuildProgram("package.exe", kPackageSource));
  WriteBytes(dir_ + "VEQ_Launcher.settings", "wine_prefix = " + prefix + "\n");
  auto launcher = RunLauncher({"--headless"});
  ASSERT_EQ(launcher->Wait(0), 0) << launcher->StdErr() << launcher->StdOut();
  EXPECT_EQ(ReadBytes(dir_ + "package-args.txt"), "3\n-y\n-aoa\n" + WindowsFolder() + "\n");
  EXPECT_EQ(ReadBytes(dir_ + "unpacked.txt"), "unpacked");
  EXPECT_FALSE(PathExists(dir_ + "0.txt"));
  EXPECT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10000");
}

// Archives that would write outside the launcher folder: each is refused
// before anything of it is moved in, the launcher folder keeps no staging
// folder, nothing outside changes and the installed version stays.
TEST_F(WindowsGameTest, APackageWhoseArchiveLeavesTheFolderIsRefusedAndNothingIsUnpacked) {
  TempFolder outside;
  const std::string secret = outside.path() + "secret.txt";
  Run({"full", Release(0, {{"a.txt", "published"}}), "--version", "1.0.0", "--site", Site(), "--as", "exec"});
  WriteBytes(dir_ + "VEQ_Launcher.settings", "step_tries = 1\n");
  struct Case {
    std::string what;
    std::function<std::string()> package;  // made as the case runs
    std::string refusal;
  };
  const std::vector<Case> cases = {
      // Stored with its "..": 7z keeps the path as given with -spf.
      {"an entry with ..",
       [&] {
         return WindowsPackage({{"game/inside.txt", "in"}, {"escape.txt", "out"}}, "game", "inside.txt ../escape.txt",
                               "-spf");
       },
       "its entry ../escape.txt may not be unpacked (parent folder component)"},
      {"an absolute entry",
       [&] {
         WriteBytes(secret, "from the archive");
         const std::string package =
             WindowsPackage({{"inside.txt", "in"}}, "", "inside.txt " + ShellQuote(secret), "-spf");
         WriteBytes(secret, "secret");
         return package;
       },
       "its entry " + secret + " may not be unpacked (absolute path)"},
      {"a link stored in the archive",
       [&] {
         fs::create_directories(archive_.path() + "content");
         fs::create_symlink(secret, archive_.path() + "content/link.txt");
         return WindowsPackage({{"inside.txt", "in"}}, "", "inside.txt link.txt", "-snl");
       },
       "its entry link.txt may not be unpacked (a link)"},
      {"a link in the launcher folder where an entry goes",
       [&] {
         fs::create_directory_symlink(outside.path(), dir_ + "data");
         return WindowsPackage({{"inside.txt", "in"}, {"data/x.txt", "x"}}, "", "inside.txt data");
       },
       "its entry data may not be unpacked (resolves outside the launcher folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(archive_.path());
    fs::create_directories(archive_.path());
    WriteBytes(secret, "secret");
    ReplaceFullPackage(c.package());
    auto launcher = RunLauncher({"--headless"});
    EXPECT_EQ(launcher->Wait(0), 1);
    EXPECT_NE(launcher->StdErr().find("Package VEQ_Full_10000.exe is refused: " + c.refusal), std::string::npos)
        << launcher->StdErr();
    EXPECT_EQ(ReadTree(outside.path()), (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
    EXPECT_FALSE(PathExists(launcher_.path() + "../escape.txt"));
    EXPECT_FALSE(PathExists(dir_ + "inside.txt"));
    EXPECT_FALSE(PathExists(dir_ + "stub-ran.txt"));
    EXPECT_FALSE(PathExists(dir_ + "Version.txt"));
    for (const auto& entry : fs::directory_iterator(dir_))
      EXPECT_NE(entry.path().filename().string().rfind(".VEQ_Unpack-", 0), 0u) << entry.path();
    fs::remove(dir_ + "data");
  }
}

// An update made for Windows names an installed file and folder in other
// letter cases: its restore record replaces the file there and puts a new
// one into the folder there, and its delete removes the file there.
TEST_F(WindowsGameTest, AListInOtherLetterCasesReplacesAndDeletesTheFilesThere) {
  const std::string v1 = Release(0, {{"data/maps/a.pak", "old a"}, {"data/old.bin", "old"}, {"keep.txt", "kept"}});
  const std::string v2 = Release(1, {{"Data/Maps/A.PAK", "new a"}, {"Data/New/C.pak", "c"}, {"keep.txt", "kept"}});
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  Run({"update", v1, v2, "--version", "1.0.1", "--site", Site(), "--as", "restore"});
  // To the publisher the new spelling is another file: the list deletes the
  // old one first. A list written for Windows does not, and spells its
  // delete as it likes.
  const std::string listPath = Site() + "/updates/10001/fileList.txt";
  std::string list = ReadBytes(listPath);
  for (const std::string& line : {std::string(":Delete,data\\maps\\a.pak,0,00\n"), std::string("5\n")}) {
    ASSERT_NE(list.find(line), std::string::npos) << list;
    list.erase(list.find(line), line.size());
  }
  const std::string oldDelete = ":Delete,data\\old.bin,";
  ASSERT_NE(list.find(oldDelete), std::string::npos) << list;
  list.replace(list.find(oldDelete), oldDelete.size(), ":Delete,DATA\\OLD.BIN,");
  WriteBytes(listPath, "4\n" + list);

  auto launcher = RunLauncher({"--headless"});
  ASSERT_EQ(launcher->Wait(0), 0) << launcher->StdErr() << launcher->StdOut();
  EXPECT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10001");
  EXPECT_EQ(ReadTree(dir_ + "data/"), (std::map<std::string, std::string>{{"maps/a.pak", "new a"}, {"New/C.pak", "c"}}));
  EXPECT_FALSE(PathExists(dir_ + "Data"));
  EXPECT_EQ(ReadBytes(dir_ + "keep.txt"), "kept");
}

}  // namespace
