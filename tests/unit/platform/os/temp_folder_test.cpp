// Temporary folders: each one new, where it was asked for, and gone with
// everything below it, read-only files and links included, once the object
// goes.
#include "platform/os/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "tests/support/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for one test.
class TmpDirScope {
 public:
  explicit TmpDirScope(const std::string& value) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpDirScope() {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  // Empty when TMPDIR was not set, so that the destructor removes the variable again instead of
  // leaving an empty one.
  std::optional<std::string> saved_;
};

TEST(TempFolder, EachIsNewWhereItWasAskedForAndGoesWithItsContents) {
  os::TempFolder base;
  std::string inTmpDir, atPrefix;
  {
    // Declared before the folders below, so it is destroyed after them and TMPDIR keeps its value
    // for their whole life.
    const TmpDirScope tmpDir(base.path() + "tmp");
    fs::create_directory(base.path() + "tmp");
    os::TempFolder first, second;
    os::TempFolder prefixed(base.path() + "stage-");
    for (const os::TempFolder* folder : {&first, &second, &prefixed}) {
      ASSERT_EQ(folder->path().back(), '/');
      EXPECT_TRUE(fs::is_directory(folder->path())) << folder->path();
      EXPECT_TRUE(fs::is_empty(folder->path())) << folder->path();
    }
    EXPECT_NE(first.path(), second.path());
    // The path ends in a slash, so the first parent_path only strips that and the second strips
    // the folder's own name: "/b/tmp/x/" becomes "/b/tmp/x", then "/b/tmp".
    EXPECT_EQ(fs::path(first.path()).parent_path().parent_path(), fs::path(base.path() + "tmp"));
    // The argument is the beginning of the new folder's name, not a folder to put it in.
    EXPECT_EQ(prefixed.path().rfind(base.path() + "stage-", 0), 0u) << prefixed.path();

    testing_support::WriteBytes(first.path() + "a/b/c.bin", "abc");
    testing_support::WriteBytes(first.path() + "read-only.txt", "x");
    ASSERT_EQ(::chmod((first.path() + "read-only.txt").c_str(), 0444), 0);
    // A link out of the folder is removed, never followed.
    testing_support::WriteBytes(base.path() + "outside.txt", "keep");
    fs::create_symlink(base.path() + "outside.txt", first.path() + "link");
    // This link leads to the folder that contains the temporary folder itself; a removal that
    // followed it would also delete outside.txt.
    fs::create_directory_symlink(base.path(), first.path() + "up");
    // The paths are copied because the objects are gone when the checks after the block need them.
    inTmpDir = first.path();
    atPrefix = prefixed.path();
  }
  EXPECT_FALSE(fs::exists(inTmpDir));
  EXPECT_FALSE(fs::exists(atPrefix));
  EXPECT_EQ(testing_support::ReadBytes(base.path() + "outside.txt"), "keep");
}

TEST(TempFolder, AFolderThatCannotBeMadeThrowsWithTheReason) {
  os::TempFolder base;
  try {
    // Only the last folder is made, so missing parents are an error.
    os::TempFolder missing(base.path() + "no/such/parent/x-");
    FAIL() << "made " << missing.path();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    // The message names the full path that was tried, with the six X's of the mkdtemp pattern
    // still in place.
    EXPECT_NE(std::string(e.what()).find(base.path() + "no/such/parent/x-XXXXXX"), std::string::npos) << e.what();
  }
}

}  // namespace
