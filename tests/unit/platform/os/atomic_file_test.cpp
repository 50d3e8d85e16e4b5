// The atomic replace: the target is the old file or the whole new one, and
// no temporary file is left behind, whichever step fails.
#include "platform/os/atomic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// Names in a folder, hidden ones included, so a forgotten temporary file shows up. The order is
// whatever readdir gives; sort before comparing several names. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// Keeps the permission bits and drops the file type. The struct starts zeroed, so a failed stat
// gives 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicFileWriter, ReplacesTheTargetKeepingItsModeAndLeavesNothingElse) {
  TempFolder dir;
  const std::string target = dir.path() + "game.bin";
  WriteBytes(target, "old");
  ::chmod(target.c_str(), 0755);
  auto writer = os::AtomicFileWriter::Create(os::AnsiPath(target));
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->Write("new "));
  EXPECT_TRUE(writer->Write(std::string(100000, 'x')));
  EXPECT_EQ(ReadBytes(target), "old");  // untouched until the commit
  ASSERT_TRUE(writer->Commit());
  EXPECT_EQ(ReadBytes(target), "new " + std::string(100000, 'x'));
  // Commit was given no mode, so the 0755 comes from the replaced file.
  EXPECT_EQ(ModeOf(target), 0755u);
  // The writer still exists here, so the commit itself must have left no second name.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"game.bin"});
}

// The backslash must act as a folder separator; otherwise a file named data\a.txt would appear
// beside the folder. Nothing is written, so an empty file is committed too.
TEST(AtomicFileWriter, MakesANewFileWithTheGivenModeFromABackslashPath) {
  TempFolder dir;
  ::mkdir((dir.path() + "data").c_str(), 0755);
  auto writer = os::AtomicFileWriter::Create(os::AnsiPath(dir.path() + "data\\a.txt"));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->Commit(0700u));
  EXPECT_TRUE(testing_support::PathExists(dir.path() + "data/a.txt"));
  EXPECT_EQ(ModeOf(dir.path() + "data/a.txt"), 0700u);
}

// Seal ends the writing and Commit does the rename. After Seal, further writes and a second Seal
// are refused and the target keeps its old content.
TEST(AtomicFileWriter, ASealedFileIsOnlyPutInPlaceByItsCommit) {
  TempFolder dir;
  ::mkdir((dir.path() + "a").c_str(), 0755);
  ::mkdir((dir.path() + "b").c_str(), 0755);
  const std::string kept = dir.path() + "a/kept.bin";
  WriteBytes(kept, "old");
  {
    auto writer = os::AtomicFileWriter::Create(os::AnsiPath(kept));
    ASSERT_TRUE(writer);
    writer->Write("never placed");
    ASSERT_TRUE(writer->Seal(0600u));
    EXPECT_FALSE(writer->Write("more"));
    EXPECT_FALSE(writer->Seal());
    EXPECT_EQ(ReadBytes(kept), "old");
    // The target and the sealed temporary file, which goes away when the writer leaves this block
    // without a commit.
    EXPECT_EQ(Entries(dir.path() + "a").size(), 2u);
  }
  EXPECT_EQ(Entries(dir.path() + "a"), std::vector<std::string>{"kept.bin"});

  // Renames into two folders wait for one flush of each.
  os::FolderFlushes folders;
  // One replacement and two new files over two folders, so folder a is noted twice before the
  // flush.
  for (const std::string name : {"a/kept.bin", "a/new.bin", "b/new.bin"}) {
    auto writer = os::AtomicFileWriter::Create(os::AnsiPath(dir.path() + name));
    ASSERT_TRUE(writer);
    writer->Write(name);
    ASSERT_TRUE(writer->Seal(0640u));
    // The file is in place at once; the folder flush is left pending in the collection until
    // Flush.
    ASSERT_TRUE(writer->Commit(folders));
    EXPECT_EQ(ReadBytes(dir.path() + name), name);
    EXPECT_EQ(ModeOf(dir.path() + name), 0640u);
    // A writer places its file once; a second commit is refused.
    EXPECT_FALSE(writer->Commit(folders));
  }
  EXPECT_FALSE(folders.Empty());
  folders.Flush();
  EXPECT_TRUE(folders.Empty());
  EXPECT_EQ(Entries(dir.path() + "a").size(), 2u);
}

TEST(AtomicFileWriter, AnAbandonedWriterRemovesItsTemporaryFile) {
  TempFolder dir;
  const std::string target = dir.path() + "a.bin";
  WriteBytes(target, "old");
  {
    auto writer = os::AtomicFileWriter::Create(os::AnsiPath(target));
    ASSERT_TRUE(writer);
    writer->Write("half");
    // The temporary file lives in the target's own folder, so it is counted beside the target.
    EXPECT_EQ(Entries(dir.path()).size(), 2u);
  }
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST(AtomicFileWriter, TheNextWriterRemovesWhatAKilledWriterLeftForTheSameTarget) {
  TempFolder dir;
  const std::string target = dir.path() + "a.bin";
  WriteBytes(target, "old");
  // A killed writer's temporary file, and names that only look alike.
  const std::vector<std::string> lookAlikes = {".a.bin.backup", ".a.bin.~1234567", ".b.bin.~AbC123", "a.bin.~AbC123"};
  // The pattern that gets cleaned up: a dot, the target's name, ".~" and six characters. The
  // look-alikes each miss one part: no tilde, seven characters, another target, no leading dot.
  WriteBytes(dir.path() + ".a.bin.~AbC123", "half");
  for (const std::string& name : lookAlikes) WriteBytes(dir.path() + name, "keep");
  auto writer = os::AtomicFileWriter::Create(os::AnsiPath(target));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->Write("new"));
  ASSERT_TRUE(writer->Commit());
  std::vector<std::string> left = Entries(dir.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = lookAlikes;
  expected.push_back("a.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadBytes(target), "new");
}

TEST(AtomicFileWriter, AMissingFolderIsAnErrorThatNamesTheTarget) {
  TempFolder dir;
  std::string error;
  // Create makes no folders and gives an empty result, with the reason in the string.
  EXPECT_FALSE(os::AtomicFileWriter::Create(os::AnsiPath(dir.path() + "no/such/a.bin"), &error));
  EXPECT_NE(error.find("no/such/a.bin"), std::string::npos) << error;
}

TEST(AtomicFileWriter, EveryFailedStepLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    // Numbers for write, flush and rename, in that order: the call that is to fail, with 0 for
    // none. {2, 0, 0} lets the first write pass and fails the second.
    os::FileFaults faults;
  };
  const Case cases[] = {
      {"first write", {1, 0, 0}},
      {"second write", {2, 0, 0}},
      {"flush", {0, 1, 0}},
      {"rename", {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string target = dir.path() + "a.bin";
    WriteBytes(target, "old");
    os::SetFileFaults(c.faults);
    auto writer = os::AtomicFileWriter::Create(os::AnsiPath(target));
    ASSERT_TRUE(writer);
    // The results of both writes are ignored: an earlier failure must be remembered and make
    // Commit fail.
    writer->Write("new");
    writer->Write("er");
    std::string error;
    EXPECT_FALSE(writer->Commit(std::nullopt, &error));
    EXPECT_FALSE(error.empty());
    // Cleared before the files are read back and before the next case starts.
    os::SetFileFaults({});
    EXPECT_EQ(ReadBytes(target), "old");
    // The writer is still alive, so the failed commit has already removed the temporary file
    // without waiting for the destructor.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a.bin"});
  }
}

}  // namespace
