// The demo's pieces: the published demo site installs to its newest release,
// and the demo client reports what the launcher handed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/logic/ui/settings_file.h"
#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::InstallFromSite;
using publisher_test::ReadTree;
using publisher_test::RunResult;
using publisher_test::RunShell;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::WriteBytes;

TEST(DemoPieces, ThePublishedDemoInstallsToItsNewestRelease) {
  TempFolder out;
  // RunShell takes a single command line, so each path is quoted. The last argument is the port,
  // which must match the address given to InstallFromSite below.
  const RunResult publish = RunShell(ShellQuote(std::string(VEQ_SOURCE_DIR) + "/scripts/demo_publish.sh") + " " +
                                     ShellQuote(VEQ_BINARY_DIR) + " " + ShellQuote(out.path()) + " 18555");
  ASSERT_EQ(publish.status, 0) << publish.output;
  EXPECT_NE(publish.output.find("version info: full 1.0.0, 3 update(s)"), std::string::npos) << publish.output;
  EXPECT_NE(publish.output.find("verify: ok"), std::string::npos) << publish.output;

  TempFolder player;
  // The full package and three updates make four steps. A version becomes major * 10000 + minor *
  // 100 + patch, so 1.1.1 is 10101.
  EXPECT_EQ(InstallFromSite(out.path() + "site/", "https://127.0.0.1:18555", player.path()),
            (std::vector<int32_t>{10000, 10001, 10100, 10101}));
  // The maps are compared whole, so a file left over from an older release fails as surely as a
  // missing one. Two entries come on top of the release: the version file, and the new launcher,
  // which still waits in LoadUpdate because no loader has run.
  auto expected = ReadTree(out.path() + "releases/1.1.1");
  expected["Version.txt"] = "10101";
  expected["LoadUpdate/VEQ_KAJ_Launcher.exe"] = ReadBytes(VEQ_LAUNCHER_EXE);
  EXPECT_EQ(ReadTree(player.path()), expected);
}

TEST(DemoPieces, TheClientPrintsLanguageResolutionAndServer) {
  TempFolder game;
  fs::copy_file(std::string(VEQ_BINARY_DIR) + "/tools/demo_client/VEQ_JianTi.exe", game.path() + "VEQ_JianTi.exe");
  logic::LauncherSettings settings;
  settings.language = 1;
  settings.resolutionIndex = 3;
  settings.resolutionScale = 1.4f;
  // The settings are packed by the launcher's own code, so the client is tested against the real
  // file layout.
  const logic::SettingsImage image = logic::PackSettings(settings);
  WriteBytes(game.path() + "VEQ_Launcher.CFG", std::string(image.begin(), image.end()));
  WriteBytes(game.path() + "ip.txt", "10.0.0.2:6001\r\n2");

  // Starting from "/" shows that the client finds its files, and writes its log, beside the
  // program and not in the working folder.
  const RunResult run = RunShell("cd / && " + ShellQuote(game.path() + "VEQ_JianTi.exe") + " 0108");
  EXPECT_EQ(run.status, 0);
  // 1120 x 840 is 800 x 600 times the scale of 1.4.
  const std::string line =
      "demo client VEQ_JianTi.exe: argument 0108, language Simplified Chinese, resolution 1120 x 840, "
      "server 10.0.0.2:6001 (number 2)\n";
  EXPECT_EQ(run.output, line);
  EXPECT_EQ(ReadBytes(game.path() + "demo_client.log"), line);

  fs::remove(game.path() + "ip.txt");
  // The scale stays at 1.4, yet index 1 must be reported as full screen without a size.
  settings.resolutionIndex = 1;
  const logic::SettingsImage fullScreen = logic::PackSettings(settings);
  WriteBytes(game.path() + "VEQ_Launcher.CFG", std::string(fullScreen.begin(), fullScreen.end()));
  const RunResult other = RunShell(ShellQuote(game.path() + "VEQ_JianTi.exe"));
  EXPECT_EQ(other.status, 1);  // not started by the launcher
  EXPECT_NE(other.output.find("argument none, language Simplified Chinese, resolution Full Screen, server none"),
            std::string::npos)
      << other.output;
}

}  // namespace
