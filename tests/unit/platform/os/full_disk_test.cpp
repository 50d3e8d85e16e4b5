// Files the launcher replaces stay whole when the disk is full: a small
// tmpfs stands for the full disk (the test is skipped where mounting is not
// allowed).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include "platform/os/text_file.h"
#include "tests/support/temp_dir.h"

namespace {

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  // Fills the file system until a write fails.
  void Fill() {
    std::ofstream filler(dir_.path() + "filler.bin", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  testing_support::TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, AReplacementThatDoesNotFitLeavesTheOldFileAndNoSideFile) {
  const std::string version = dir_.path() + "Version.txt";
  ASSERT_TRUE(os::ReplaceFileContents(version, "10200", "w"));
  Fill();
  const std::string big(32 * 1024, '7');
  EXPECT_FALSE(os::ReplaceFileContents(version, big, "w"));
  EXPECT_EQ(testing_support::ReadBytes(version), "10200");
  EXPECT_FALSE(testing_support::PathExists(version + ".new"));
}

}  // namespace
