// The installed launcher, headless, against nginx, installs what veq-publish
// published: a full package and a chain of updates in both package forms give
// the newest game folder byte for byte, and an update that carries a new
// launcher has the loader swap it in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;
using publisher_test::Bytes;
using publisher_test::Differences;
using publisher_test::ReadTree;
using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WriteBytes;
using Tree = std::map<std::string, std::string>;

// Three releases of a small game: changed, removed and new files in nested
// folders, an empty file and a Chinese name.
std::vector<Tree> Releases() {
  Tree v1 = {{"game.bin", Bytes(5000, 1)},
             {"bin/start.sh", "#!/bin/sh\necho started\n"},
             {"data/maps/town.map", Bytes(90000, 2)},
             {"data/maps/empty.map", ""},
             {"data/text/中文.txt", "你好"},
             {"old/obsolete.bin", Bytes(300, 3)}};
  Tree v2 = v1;
  v2["data/maps/town.map"][89999] ^= 0x5a;
  v2.erase("old/obsolete.bin");
  v2["data/sound/new.ogg"] = Bytes(20000, 4);
  Tree v3 = v2;
  v3["data/text/中文.txt"] = "你好, 世界";
  v3.erase("data/maps/empty.map");
  v3["game.bin"] = Bytes(6000, 5);
  return {v1, v2, v3};
}

class InstalledRoundTripTest : public publisher_test::PublishedSiteTest {
 protected:
  InstalledRoundTripTest() {
    InstallLauncher(launcherDir_.path());
    launcherFiles_ = ReadTree(launcherDir_.path());
  }

  // Runs the installed launcher until it ends; returns its output.
  std::string RunLauncher() {
    ChildProcess launcher(launcherDir_.path() + "VEQ_KAJ_Launcher.exe", {"--headless", "--verbose"},
                          launcherDir_.path(), {{"XDG_RUNTIME_DIR", runtime_.path()}});
    const auto status = launcher.Wait(120000);
    if (!status) launcher.Kill();
    const std::string out = launcher.StdOut();
    EXPECT_EQ(status, 0) << launcher.StdErr() << out;
    return out;
  }
  // The launcher folder without the launcher's own files, which must be
  // unchanged unless named in `replaced`.
  Tree GameFiles(const Tree& replaced = {}) {
    Tree files = ReadTree(launcherDir_.path());
    for (const auto& [name, bytes] : launcherFiles_) {
      const auto newer = replaced.find(name);
      EXPECT_TRUE(files[name] == (newer == replaced.end() ? bytes : newer->second)) << name << " differs";
      files.erase(name);
    }
    // What the launcher writes for itself as it runs.
    for (const char* own :
         {"Version.txt", "VEQ_VersionInfo.txt", "ServerList.txt", "ip.txt", "VEQ_Launcher.CFG", "ComboError.log"}) {
      files.erase(own);
    }
    return files;
  }
  TempFolder launcherDir_;
  Tree launcherFiles_;
};

TEST_F(InstalledRoundTripTest, AFullPackageAndUpdatesInBothFormsGiveTheNewestReleaseByteForByte) {
  const std::vector<Tree> releases = Releases();
  const std::string v1 = Release(0, releases[0]);
  const std::string v2 = Release(1, releases[1]);
  const std::string v3 = Release(2, releases[2]);
  for (const std::string& release : {v1, v2, v3}) {
    std::filesystem::permissions(release + "bin/start.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  Run({"update", v1, v2, "--version", "1.0.1", "--site", Site(), "--as", "exec"});
  Run({"update", v2, v3, "--version", "1.1.0", "--site", Site(), "--as", "restore"});
  Run({"verify", Site()});

  const std::string out = RunLauncher();
  EXPECT_NE(out.find("version: Client Packet V1.1.0 "), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(launcherDir_.path() + "Version.txt").substr(0, 5), "10100");
  EXPECT_EQ(Differences(GameFiles(), releases[2]), std::set<std::string>{});
  // Restore records carry no permission bits: the script is runnable again by its "#!".
  EXPECT_NE(std::filesystem::status(launcherDir_.path() + "bin/start.sh").permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

TEST_F(InstalledRoundTripTest, AnUpdateWithANewLauncherIsSwappedInByTheLoader) {
  const std::vector<Tree> releases = Releases();
  const std::string v1 = Release(0, releases[0]);
  const std::string v2 = Release(1, releases[1]);
  // A launcher that runs as the built one and differs from it: an ELF file
  // ignores bytes after its last section.
  const std::string newLauncher = ReadBytes(VEQ_LAUNCHER_EXE) + "new launcher build";
  WriteBytes(releases_.path() + "VEQ_KAJ_Launcher.exe", newLauncher);
  Run({"full", v1, "--version", "1.0.0", "--site", Site(), "--as", "exec"});
  Run({"update", v1, v2, "--version", "1.0.1", "--site", Site(), "--as", "restore", "--launcher",
       releases_.path() + "VEQ_KAJ_Launcher.exe"});

  const std::string out = RunLauncher();
  EXPECT_NE(out.find("loader: Executeing..."), std::string::npos) << out;
  EXPECT_NE(out.find("version: Client Packet V1.0.1 "), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(launcherDir_.path() + "Version.txt").substr(0, 5), "10001");
  EXPECT_EQ(Differences(GameFiles({{"VEQ_KAJ_Launcher.exe", newLauncher}}), releases[1]), std::set<std::string>{});
}

}  // namespace
