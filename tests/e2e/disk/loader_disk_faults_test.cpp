// The built loader, handed over as a headless launcher hands over, swaps a
// new launcher in on a launcher folder of its own small file system: the
// disk fills during the copy, the folder is read-only, the launcher cannot
// be replaced (immutable), and the launcher is running while it is replaced.
// Each failure shows the create error box, keeps the old launcher byte for
// byte and the update copy for the next start, and starts the old launcher;
// a rerun with the fault gone swaps the new one in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/disk/disk_fault_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/size_limited_fs.h"
#include "tests/support/wait.h"

namespace {

using disk_faults::Counts;
using disk_faults::ExpectFile;
using disk_faults::SetImmutable;
using testing_support::ChildProcess;
using testing_support::PathExists;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

struct LoaderRun {
  std::optional<int> status;
  std::string out, err;
};

class LoaderDiskFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    fs_ = testing_support::SizeLimitedFs::Mount(64ll << 20, &whyNot);
    if (!fs_) GTEST_SKIP() << "no file system of our own: " << whyNot;
    dir_ = fs_->path() + "launcher/";
    std::filesystem::create_directories(dir_ + "LoadUpdate");
    std::filesystem::copy_file(VEQ_LOADER_EXE, dir_ + "VEQ_Loader.exe");
    WriteBytes(Launcher(), kOldLauncher);
    ::chmod(Launcher().c_str(), 0755);
    // Two MiB, so that a nearly full disk cannot take it.
    newLauncher_ = "#!/bin/sh\necho \"new launcher $*\"\nexit 0\n#" + std::string(2 << 20, 'n') + "\n";
    WriteBytes(UpdateCopy(), newLauncher_);
  }
  void TearDown() override {
    if (fs_) SetImmutable(Launcher(), false);
  }

  std::string Launcher() const { return dir_ + "VEQ_KAJ_Launcher.exe"; }
  std::string UpdateCopy() const { return dir_ + "LoadUpdate/VEQ_KAJ_Launcher.exe"; }

  LoaderRun RunLoader() {
    ++Counts().runs;
    ChildProcess loader(dir_ + "VEQ_Loader.exe", {"--headless", "--", "--headless"}, dir_);
    LoaderRun run{loader.Wait(20000), "", ""};
    if (!run.status) loader.Kill();
    run.out = loader.StdOut();
    run.err = loader.StdErr();
    return run;
  }
  // The failed swap: the box, the old launcher started in the loader's
  // place, both launchers as they were, no side file.
  void ExpectTheOldLauncherKept(const LoaderRun& run) {
    ASSERT_TRUE(run.status) << "the loader did not end\n" << run.out << run.err;
    EXPECT_EQ(*run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "[错误] *** File " + Launcher() + " create error\n");
    EXPECT_EQ(run.out, "loader: Loading...\nloader: Updateing...\nloader: Executeing...\nold launcher --headless\n");
    ExpectFile(Launcher(), kOldLauncher);
    ExpectFile(UpdateCopy(), newLauncher_);
    EXPECT_EQ(disk_faults::SideFiles(dir_), std::vector<std::string>{});
  }
  void ExpectARerunSwaps() {
    const LoaderRun run = RunLoader();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("new launcher --headless\n"), std::string::npos) << run.out;
    ExpectFile(Launcher(), newLauncher_);
    EXPECT_EQ(ModeOf(Launcher()), 0755u);
    EXPECT_FALSE(PathExists(UpdateCopy()));
    EXPECT_EQ(disk_faults::SideFiles(dir_), std::vector<std::string>{});
  }

  static constexpr char kOldLauncher[] = "#!/bin/sh\necho \"old launcher $*\"\n";
  std::unique_ptr<testing_support::SizeLimitedFs> fs_;
  std::string dir_;
  std::string newLauncher_;
};

TEST_F(LoaderDiskFaultTest, TheDiskFillsWhileTheLoaderCopiesTheNewLauncher) {
  fs_->Fill(fs_->FreeBytes() - (1 << 20));
  ++Counts().faults;
  ExpectTheOldLauncherKept(RunLoader());
  fs_->Release();
  ExpectARerunSwaps();
}

TEST_F(LoaderDiskFaultTest, AReadOnlyLauncherFolderKeepsTheOldLauncher) {
  ASSERT_TRUE(fs_->SetReadOnly(true));
  ++Counts().faults;
  const LoaderRun run = RunLoader();
  ASSERT_TRUE(fs_->SetReadOnly(false));
  ExpectTheOldLauncherKept(run);
  ExpectARerunSwaps();
}

TEST_F(LoaderDiskFaultTest, ALauncherThatCannotBeReplacedIsKept) {
  if (!SetImmutable(Launcher(), true)) GTEST_SKIP() << "this file system has no immutable files";
  ++Counts().faults;
  ExpectTheOldLauncherKept(RunLoader());
  ASSERT_TRUE(SetImmutable(Launcher(), false));
  ExpectARerunSwaps();
}

// On Linux a running program's file can be replaced: the rename gives the
// folder the complete new launcher while the running one keeps its own.
TEST_F(LoaderDiskFaultTest, ARunningLauncherIsReplacedAndKeepsRunningItsOwnFile) {
  const std::string program = ReadBytes("/bin/sleep");
  WriteBytes(Launcher(), program);
  ::chmod(Launcher().c_str(), 0755);
  ChildProcess running(Launcher(), {"30"}, dir_);
  const std::string exeLink = "/proc/" + std::to_string(running.pid()) + "/exe";
  ASSERT_TRUE(testing_support::WaitFor([&] { return ReadBytes(exeLink) == program; }));
  ++Counts().faults;
  ExpectARerunSwaps();
  EXPECT_TRUE(running.Running());
  ExpectFile(exeLink, program);
  EXPECT_TRUE(std::filesystem::read_symlink(exeLink).string().ends_with(" (deleted)"));
  running.Kill();
}

}  // namespace
