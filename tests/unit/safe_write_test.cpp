/*
 * Runs SafeWriteFile, which copies a byte range of one file over a target by way of a temporary
 * file, and PlanChunks, which divides the size into chunks. Each test that writes works in its own
 * sandbox, which also records message boxes and the error log. Success is 0 and failure is -2, so
 * the tests tell failures apart by boxes, log and stderr. Injected file faults are shared state
 * and must be switched off again after use.
 */
#include "launcher/install/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/os/atomic_file.h"
#include "tests/unit/manifest_support.h"

namespace {

// Makes bytes that betray a repeated or misplaced chunk. The chunk size 655360 is a multiple of
// 256, so i * 131 alone would start each chunk alike; i / 7 shifts it, giving byte 0 the value 0
// and byte 655360 the value 182.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Everything in the folder (recursively) but the log, so a left-over
// temporary file shows.
std::vector<std::string> FilesIn(const manifest_test::Sandbox& box) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(box.dir())) {
    if (!e.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(e.path(), box.dir()).string();
    if (name != "ComboError.log") names.push_back(name);
  }
  // Directory iteration has no fixed order, and the callers compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> BoxTexts(const manifest_test::Sandbox& box) {
  std::vector<std::string> texts;
  for (const auto& b : box.boxes()) texts.push_back(b.text);
  return texts;
}

// Clears the faults even when a test leaves early, so they cannot spill into the next one.
struct FaultsOff {
  ~FaultsOff() { os::SetFileFaults({}); }
};

}  // namespace

TEST(SafeWrite, ChunksAreWholeWhileMoreThanOneRemains) {
  // For a positive size the remainder is 1 to 655360, never 0: 1310720 is one full chunk plus a
  // remainder of 655360, not two full chunks. Zero and negative sizes plan no work.
  const std::pair<int32_t, ChunkPlan> cases[] = {
      {0, {0, 0}},          {1, {0, 1}},          {655360, {0, 655360}},
      {655361, {1, 1}},     {1310720, {1, 655360}}, {1310721, {2, 1}},
      {-5, {0, 0}},
  };
  for (const auto& [size, plan] : cases) {
    const ChunkPlan got = PlanChunks(size);
    EXPECT_EQ(got.fullChunks, plan.fullChunks) << size;
    EXPECT_EQ(got.remainder, plan.remainder) << size;
  }
}

TEST(SafeWrite, CopiesTheRangeExactlyAndKeepsTheReplacedFilesMode) {
  manifest_test::Sandbox box;
  const std::string source = Pattern(3 * 655360 + 100);
  box.Write("part.000", source);
  box.Write("game/old.bin", "old contents");
  // The mode must be carried over to the file that takes the target's place; an unusual one makes
  // a fresh default visible.
  ASSERT_EQ(::chmod(box.path("game/old.bin").c_str(), 0750), 0);

  // These cover an empty result, a remainder alone, one chunk plus one byte, and two chunks plus a
  // full remainder. The last range ends exactly at the end of the source.
  const std::pair<int32_t, int32_t> ranges[] = {{0, 0}, {7, 655360}, {13, 655361}, {100, 3 * 655360}};
  for (const auto& [offset, size] : ranges) {
    EXPECT_EQ(SafeWriteFile(box.path("part.000"), offset, size, box.path("game/old.bin")), 0) << size;
    // Not EXPECT_EQ: a megabyte of bytes in a failure message helps no one.
    EXPECT_TRUE(box.Read("game/old.bin") == source.substr(static_cast<size_t>(offset), static_cast<size_t>(size)))
        << size;
    struct stat st {};
    ASSERT_EQ(::stat(box.path("game/old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << size;
  }
  EXPECT_EQ(FilesIn(box), (std::vector<std::string>{"game/old.bin", "part.000"}));
  EXPECT_TRUE(box.boxes().empty());
}

TEST(SafeWrite, MakesTheMissingFolderChain) {
  manifest_test::Sandbox box;
  box.Write("part.000", "abcdef");
  // The backslash counts as a folder separator, although Linux would allow it in a file name.
  // Offset 2 and size 3 of "abcdef" give "cde".
  EXPECT_EQ(SafeWriteFile(box.path("part.000"), 2, 3, box.path("a\\b/c/new.txt")), 0);
  EXPECT_EQ(box.Read("a/b/c/new.txt"), "cde");
  // A folder that cannot be made: a file stands where it would go.
  box.Write("blocked", "x");
  EXPECT_EQ(SafeWriteFile(box.path("part.000"), 0, 1, box.path("blocked/sub/new.txt")), -2);
  // The box names the folder, with its closing slash, and not the target file.
  EXPECT_EQ(BoxTexts(box), std::vector<std::string>{"Create folder error! " + box.path("blocked/sub/")});
}

TEST(SafeWrite, FailuresLeaveTheOldTargetAndNoTemporaryFile) {
  FaultsOff reset;
  const std::string renameText = "无法将临时文件 ";
  struct Case {
    const char* what;
    // The numbers stand for write, flush and rename. Each picks which call fails, so 2 in the
    // first place lets one chunk through and fails the next; 0 leaves that step alone.
    os::FileFaults faults;
    int32_t offset, size;
    std::vector<std::string> boxes;
    // Flush and rename failures go to the log and stderr and show no box; read and write failures
    // do the opposite.
    bool logged;
  } cases[] = {
      {"range past the end", {}, 1000000, 655361, {"Disk IO error"}, false},
      {"first write fails", {1, 0, 0}, 0, 100, {"Disk IO error"}, false},
      {"second chunk's write fails", {2, 0, 0}, 0, 655361, {"Disk IO error"}, false},
      {"flush fails", {0, 1, 0}, 0, 100, {}, true},
      {"rename fails", {0, 0, 1}, 0, 655361, {}, true},
  };
  for (const Case& c : cases) {
    manifest_test::Sandbox box;
    // The first row asks for bytes up to 1655361, past these 1500000, so its read comes up short.
    box.Write("part.000", Pattern(1500000));
    box.Write("target.bin", "old");
    // Set after the input files are written and cleared before the checks, to keep the fault to
    // the one call.
    os::SetFileFaults(c.faults);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SafeWriteFile(box.path("part.000"), c.offset, c.size, box.path("target.bin")), -2) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    os::SetFileFaults({});
    EXPECT_EQ(box.Read("target.bin"), "old") << c.what;
    EXPECT_EQ(FilesIn(box), (std::vector<std::string>{"part.000", "target.bin"})) << c.what;
    EXPECT_EQ(BoxTexts(box), c.boxes) << c.what;
    EXPECT_EQ(box.ErrorLog().find(renameText) != std::string::npos, c.logged) << c.what;
    // The message must open stderr and go on with a path in the sandbox folder.
    EXPECT_EQ(err.find(renameText + box.dir()) == 0, c.logged) << c.what << err;
  }
}

TEST(SafeWrite, AMissingSourceIsQuietAndAnUnmakeableTemporaryFileShowsTwoBoxes) {
  manifest_test::Sandbox box;
  EXPECT_EQ(SafeWriteFile(box.path("missing.000"), 0, 1, box.path("t.bin")), -2);
  EXPECT_TRUE(box.boxes().empty());
  EXPECT_FALSE(box.Exists("t.bin"));

  // A name so long that no temporary name fits beside it.
  box.Write("part.000", "abc");
  // 250 characters fit the usual Linux limit of 255 bytes for a name, but leave too little room
  // for a temporary name built from it.
  const std::string name(250, 'n');
  EXPECT_EQ(SafeWriteFile(box.path("part.000"), 0, 1, box.path(name)), -2);
  // Order matters: first the box with the target and the system's error text, then the general
  // one.
  EXPECT_EQ(BoxTexts(box), (std::vector<std::string>{"TargetFile " + box.path(name) + " create error File name too long ",
                                                     "未知错误"}));
}
