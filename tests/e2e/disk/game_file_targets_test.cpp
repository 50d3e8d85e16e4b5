// The restore's writer on targets another process holds or that cannot be
// replaced: a game file open in a running process, a folder in the file's
// place, an immutable file. The replacement is whole or not at all, and a
// refused one leaves the target and no side file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/logic/install/safe_write.h"
#include "tests/e2e/disk/disk_fault_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/size_limited_fs.h"
#include "tests/support/wait.h"

namespace {

using disk_faults::Counts;
using disk_faults::ExpectFile;
using disk_faults::SetImmutable;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// Each test gets its own small file system, so flags and leftovers cannot reach another test's
// files.
class GameFileTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    fs_ = testing_support::SizeLimitedFs::Mount(16 << 20, &whyNot);
    // gtest still calls TearDown after a skip, which is why that method checks `fs_` first.
    if (!fs_) GTEST_SKIP() << "no file system of our own: " << whyNot;
    dir_ = fs_->path();
    // The new version starts at offset 300000, right behind the old one, so a copy from a wrong
    // offset or of a wrong length shows in the bytes.
    WriteBytes(Pack(), kOld + kNew);
  }
  void TearDown() override {
    // An immutable file cannot be deleted, so a test that stopped early must not leave the flag
    // set. The result does not matter: the target may be missing or a folder.
    if (fs_) SetImmutable(Target(), false);
  }
  std::string Pack() const { return dir_ + "pack.000"; }
  std::string Target() const { return dir_ + "data/game.bin"; }
  logic::SafeWriteOutcome RestoreNew() {
    // Counted before the call, so refused replacements are runs too.
    ++Counts().runs;
    return logic::CopyRangeToFile(os::AnsiPath(Pack()), static_cast<int32_t>(kOld.size()), static_cast<int32_t>(kNew.size()),
                                  os::AnsiPath(Target()));
  }
  void ExpectNoSideFile() { EXPECT_EQ(disk_faults::SideFiles(dir_), std::vector<std::string>{}); }

  // Different letters and lengths tell old, new and mixed contents apart.
  const std::string kOld = std::string(300000, 'o');
  const std::string kNew = std::string(700001, 'N');
  std::unique_ptr<testing_support::SizeLimitedFs> fs_;
  std::string dir_;
};

TEST_F(GameFileTargetTest, AFileOpenInARunningProcessIsReplacedWhileTheProcessKeepsReadingTheOldOne) {
  WriteBytes(Target(), kOld);
  // The shell opens the target as descriptor 3 and then becomes sleep through exec, so the process
  // id stays the same and the descriptor stays open. "$0" is the first argument after the script,
  // here the target path.
  testing_support::ChildProcess holder("/bin/sh", {"-c", "exec 3<\"$0\"; exec sleep 30", Target()}, dir_);
  const std::string heldFile = "/proc/" + std::to_string(holder.pid()) + "/fd/3";
  // The child opens the file in its own time; replacing it earlier could make the child open the
  // new version.
  ASSERT_TRUE(testing_support::WaitFor([&] { return ReadBytes(heldFile) == kOld; }));
  ++Counts().faults;
  const logic::SafeWriteOutcome outcome = RestoreNew();
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  ExpectFile(Target(), kNew);
  // The rename gives the name to a new file, while descriptor 3 still refers to the old one, and
  // the /proc path reads through that descriptor.
  ExpectFile(heldFile, kOld);
  ExpectNoSideFile();
  holder.Kill();
}

TEST_F(GameFileTargetTest, ATargetThatCannotBeReplacedIsKeptWithItsReason) {
  struct Row {
    const char* what;
    // Prepares the obstacle at the given target path.
    std::function<bool(const std::string&)> block;  // false: not possible here
    int error;
  };
  const std::vector<Row> rows = {
      {"a folder in the file's place",
       [](const std::string& target) {
         // The file inside lets the test see that the folder's contents survive as well.
         WriteBytes(target + "/inside.txt", "kept");
         return true;
       },
       EISDIR},
      {"an immutable file",
       [this](const std::string& target) {
         WriteBytes(target, kOld);
         return SetImmutable(target, true);
       },
       EPERM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts without the data folder, so the file or folder of the row before cannot
    // affect it.
    std::filesystem::remove_all(dir_ + "data");
    if (!row.block(Target())) {
      std::cout << "skipped: " << row.what << " (not supported by this file system)\n";
      // A row that cannot be set up adds neither a fault nor a run to the tally.
      continue;
    }
    ++Counts().faults;
    const logic::SafeWriteOutcome outcome = RestoreNew();
    // The failure must come at the last step, the rename: the new bytes were already written
    // beside the target, so the side file check below has something to prove.
    EXPECT_EQ(outcome.failure, logic::SafeWriteFailure::Commit);
    EXPECT_EQ(outcome.error, row.error);
    EXPECT_NE(outcome.detail.find("cannot rename over " + Target()), std::string::npos) << outcome.detail;
    if (row.error == EISDIR) {
      ExpectFile(Target() + "/inside.txt", "kept");
    } else {
      ExpectFile(Target(), kOld);
      // The flag has to go before the next remove_all, which could not delete an immutable file.
      SetImmutable(Target(), false);
    }
    ExpectNoSideFile();
  }
}

}  // namespace
