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
  std::string RunLauncher() { return RunLauncherIn(launcherDir_.path()); }
  std::string RunLauncherIn(const std::string& dir) {
    ChildProcess launcher(dir + "VEQ_KAJ_Launcher.exe", {"--headless", "--verbose"}, dir,
                          {{"XDG_RUNTIME_DIR", runtime_.path()}});
    const auto status = launcher.Wait(120000);
    if (!status) launcher.Kill();
    const std::string out = launcher.StdOut();
    EXPECT_EQ(status, 0) << launcher.StdErr() << out;
    return out;
  }
  // The launcher folder without the launcher's own files, which must be
  // unchanged unless named in `replaced`.
  Tree GameFiles(const Tree& replaced = {}) { return GameFilesIn(launcherDir_.path(), launcherFiles_, replaced); }
  static Tree GameFilesIn(const std::string& dir, const Tree& launcherFiles, const Tree& replaced = {}) {
    return publisher_test::InstalledGameFiles(dir, launcherFiles, replaced);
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

// Under GBK the lists name files in GBK bytes while the disk names them in
// UTF-8: every step converts once, in a launcher folder with a Chinese name
// too. A restore builds Chinese folders, a package extracts into the folder,
// an update deletes a Chinese file; an install and a later update each give
// their release byte for byte.
TEST_F(InstalledRoundTripTest, UnderGbkAChineseLauncherFolderInstallsAndUpdatesByteForByte) {
  TempFolder parent;
  const std::string dir = parent.path() + "游戏启动器/";
  std::filesystem::create_directories(dir);
  InstallLauncher(dir);
  WriteBytes(dir + "VEQ_Launcher.settings", "code_page = GBK\r\n");
  const Tree own = ReadTree(dir);

  Tree v1 = {{"游戏.bin", Bytes(5000, 1)},
             {"数据/地图/城镇.map", Bytes(90000, 2)},
             {"数据/文本/中文.txt", "你好"},
             {"旧的/过时.bin", Bytes(300, 3)},
             {"data/plain.bin", Bytes(70, 4)}};
  Tree v2 = v1;
  v2.erase("旧的/过时.bin");
  v2["数据/声音/新的.ogg"] = Bytes(20000, 5);
  v2["数据/文本/中文.txt"] = "你好, 世界";
  const std::string r1 = Release(0, v1);
  const std::string r2 = Release(1, v2);
  Run({"--codepage", "GBK", "full", r1, "--version", "1.0.0", "--site", Site(), "--as", "restore"});
  std::string out = RunLauncherIn(dir);
  EXPECT_NE(out.find("version: Client Packet V1.0.0 "), std::string::npos) << out;
  EXPECT_EQ(Differences(GameFilesIn(dir, own), v1), std::set<std::string>{});

  Run({"--codepage", "GBK", "update", r1, r2, "--version", "1.0.1", "--site", Site(), "--as", "exec"});
  // The update's list names the deleted file in GBK bytes: 过时 is B9 FD CA B1.
  std::string list;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Site())) {
    if (entry.path().filename() == "fileList.txt") list = ReadBytes(entry.path().string());
  }
  ASSERT_NE(list.find("\xb9\xfd\xca\xb1.bin"), std::string::npos) << list;
  out = RunLauncherIn(dir);
  EXPECT_NE(out.find("version: Client Packet V1.0.1 "), std::string::npos) << out;
  EXPECT_EQ(ReadBytes(dir + "Version.txt").substr(0, 5), "10001");
  EXPECT_EQ(Differences(GameFilesIn(dir, own), v2), std::set<std::string>{});
}

}  // namespace
