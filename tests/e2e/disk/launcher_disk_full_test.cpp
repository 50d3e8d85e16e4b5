// The installed launcher, headless, against nginx, on a launcher folder of
// its own small file system: the disk fills while an update downloads and
// while it restores, and the folder turns read-only. Each run must end with
// a clear error, lose no old file, leave no side file, and a rerun with the
// space back must install the update.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/e2e/disk/disk_fault_support.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/nginx_service.h"
#include "tests/support/size_limited_fs.h"

namespace {

using os::TempFolder;
using disk_faults::Counts;
using disk_faults::Tree;
using publisher_test::Bytes;
using publisher_test::ReadTree;
using testing_support::ChildProcess;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

constexpr int64_t kFsBytes = 96ll << 20;

struct LauncherRun {
  std::optional<int> status;  // nullopt: it did not end in time and was killed
  std::string out, err;
};

// Release 1 and release 2 of a small game: six files change, four are new.
Tree OldRelease() {
  Tree files;
  for (int i = 0; i < 6; ++i) files["data/part" + std::to_string(i) + ".bin"] = Bytes(512 << 10, 10 + i);
  files["game.bin"] = Bytes(4000, 1);
  return files;
}
Tree NewRelease() {
  Tree files;
  for (int i = 0; i < 6; ++i) files["data/part" + std::to_string(i) + ".bin"] = Bytes(512 << 10, 20 + i);
  for (int i = 0; i < 4; ++i) files["data/added/new" + std::to_string(i) + ".bin"] = Bytes(256 << 10, 30 + i);
  files["game.bin"] = Bytes(4000, 1);
  return files;
}

class LauncherDiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    fs_ = testing_support::SizeLimitedFs::Mount(kFsBytes, &whyNot);
    if (!fs_) GTEST_SKIP() << "no file system of our own: " << whyNot;
    dir_ = fs_->path() + "launcher/";
    std::filesystem::create_directories(dir_);
    std::filesystem::create_directories(Site());
    service_ = std::make_unique<testing_support::NginxService>(Site());
    Publish({"init", Site(), "--base-url", service_->Origin()});
    publisher_test::WriteTree(releases_.path() + "1/", OldRelease());
    publisher_test::WriteTree(releases_.path() + "2/", NewRelease());
    Publish({"full", releases_.path() + "1", "--version", "1.0.0", "--site", Site(), "--as", "restore"});
    testing_support::InstallLauncherInto(dir_);
    WriteBytes(dir_ + "api_url.txt", service_->Url("/api/get-version-info-prod") + "\r\n" +
                                         service_->Url("/api/get-server-list-prod") + "\r\n" +
                                         service_->Url("/api/get-kv?k=") + "\r\n");
    publisher_test::InstallFromSite(Site() + "/", service_->Origin(), dir_);
    Publish({"update", releases_.path() + "1", releases_.path() + "2", "--version", "1.0.1", "--site", Site(),
             "--as", "restore"});
    before_ = ReadTree(dir_);
    after_ = before_;
    for (const auto& [name, bytes] : NewRelease()) after_[name] = bytes;
  }

  std::string Site() const { return site_.path() + "site"; }
  void Publish(const std::vector<std::string>& args) {
    const publisher_test::RunResult r = publisher_test::Publish(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  // The planning check asks for the room the update needs; these rows are
  // about space that goes while the update runs (another program writing),
  // so the site asks for none.
  void AskForNoSpace() {
    const std::string path = Site() + "/api/get-version-info-prod";
    std::string info = ReadBytes(path), fixed;
    for (size_t at = 0; at < info.size();) {
      size_t end = info.find('\n', at);
      end = end == std::string::npos ? info.size() : end + 1;
      std::string line = info.substr(at, end - at);
      if (line.starts_with("update,")) line = line.substr(0, line.rfind(',') + 1) + "0\r\n";
      fixed += line;
      at = end;
    }
    WriteBytes(path, fixed);
  }
  LauncherRun RunLauncher(int timeoutMs = 60000) {
    ++Counts().runs;
    ChildProcess launcher(dir_ + "VEQ_KAJ_Launcher.exe", {"--headless", "--verbose"}, dir_,
                          {{"XDG_RUNTIME_DIR", runtime_.path()}});
    LauncherRun run{launcher.Wait(timeoutMs), "", ""};
    if (!run.status) launcher.Kill();
    run.out = launcher.StdOut();
    run.err = launcher.StdErr();
    return run;
  }
  // After a fault: every file old or new, nothing half-written, no side file.
  void ExpectNothingLost() {
    // The version stays the old one until the update is in.
    EXPECT_EQ(ReadBytes(dir_ + "Version.txt"), before_["Version.txt"]);
    const std::vector<std::string> ignored = {"ComboError.log", "Luancher.log", "VEQ_VersionInfo.txt", "Version.txt",
                                              "ServerList.txt", "ip.txt", "VEQ_Launcher.CFG", "fileList.txt"};
    Tree seen = ReadTree(dir_);
    // Downloads of the update are no game files: whatever state they are
    // in, the launcher checks them before it uses them.
    for (auto it = seen.begin(); it != seen.end();) {
      it = it->first.starts_with("VEQ_Update_") ? seen.erase(it) : std::next(it);
    }
    disk_faults::ExpectOldOrNew(seen, before_, after_, ignored);
    EXPECT_EQ(disk_faults::SideFiles(dir_), std::vector<std::string>{});
  }
  // With the space back, the launcher installs the update.
  void ExpectARerunCompletes() {
    fs_->Release();
    const LauncherRun run = RunLauncher();
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(ReadBytes(dir_ + "Version.txt").substr(0, 5), "10001");
    Tree seen = ReadTree(dir_);
    for (const auto& [name, bytes] : NewRelease()) {
      EXPECT_TRUE(seen[name] == bytes) << name;
      ++Counts().filesChecked;
    }
    EXPECT_EQ(disk_faults::SideFiles(dir_), std::vector<std::string>{});
  }

  std::unique_ptr<testing_support::SizeLimitedFs> fs_;
  std::string dir_;
  TempFolder site_, releases_, runtime_;
  std::unique_ptr<testing_support::NginxService> service_;
  Tree before_, after_;
};

TEST_F(LauncherDiskFullTest, TheDiskFillsWhileTheUpdateDownloads) {
  AskForNoSpace();
  fs_->Fill(fs_->FreeBytes() - (1 << 20));
  ++Counts().faults;
  const LauncherRun run = RunLauncher();
  ASSERT_TRUE(run.status) << "the launcher did not end\n" << run.err << run.out;
  EXPECT_EQ(*run.status, 1) << run.err << run.out;
  // The pack (4 MiB) did not fit; its part-written file is gone again, and
  // the box counts the space that gave back (about 1 MiB).
  const std::string box = "[错误] Installation requires 4.00 MB hard disk space. Currently, your hard disk space is only ";
  const size_t at = run.err.find(box);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" KB and cannot be installed !!\n", at), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("only 0.00 B"), std::string::npos) << run.err;
  EXPECT_FALSE(testing_support::PathExists(dir_ + "VEQ_Update_10001.000"));
  ExpectNothingLost();
  ExpectARerunCompletes();
}

TEST_F(LauncherDiskFullTest, TheDiskFillsWhileTheUpdateRestores) {
  AskForNoSpace();
  // Room for the downloaded pack (4 MiB), and for the files it rebuilds
  // until two of the new ones are in: the next side file finds the disk full.
  fs_->Fill(fs_->FreeBytes() - (4 << 20) - (800 << 10));
  ++Counts().faults;
  const LauncherRun run = RunLauncher();
  ASSERT_TRUE(run.status) << "the launcher did not end\n" << run.err << run.out;
  EXPECT_EQ(*run.status, 1) << run.err << run.out;
  // Eleven tries of the same command, then the two boxes of a restore that
  // cannot go on. Copies are made ahead of their turn: an earlier command
  // whose early copy found the disk full shows its box too, and gets in on
  // its next try once the copies given up free their room.
  size_t boxes = 0;
  for (size_t at = run.err.find("[错误] Disk IO error\n"); at != std::string::npos;
       at = run.err.find("[错误] Disk IO error\n", at + 1)) {
    ++boxes;
  }
  EXPECT_GE(boxes, 11u) << run.err;
  std::string elevenInARow;
  for (int i = 0; i < 11; ++i) elevenInARow += "[错误] Disk IO error\n";
  EXPECT_NE(run.err.find(elevenInARow + "[错误] Retry Restore file ！ "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[错误] Error ！ please reboot launcher \n"), std::string::npos) << run.err;
  ExpectNothingLost();
  ExpectARerunCompletes();
}

TEST_F(LauncherDiskFullTest, AReadOnlyLauncherFolder) {
  ASSERT_TRUE(fs_->SetReadOnly(true));
  ++Counts().faults;
  const LauncherRun run = RunLauncher();
  ASSERT_TRUE(fs_->SetReadOnly(false));
  ASSERT_TRUE(run.status) << "the launcher did not end\n" << run.err << run.out;
  EXPECT_EQ(*run.status, 1) << run.err << run.out;
  EXPECT_NE(run.err.find("[错误] TargetFile " + dir_ + "VEQ_VersionInfo.txt create error Read-only file system \n"
                         "[错误] 错误：目标文件系统为只读\\n\n"),
            std::string::npos)
      << run.err;
  // Not a byte of the folder changed.
  EXPECT_TRUE(ReadTree(dir_) == before_);
  ExpectNothingLost();
  ExpectARerunCompletes();
}

}  // namespace
