/*
 * Copies ranges of a part file into targets inside a sandbox and checks the bytes, the permission
 * bits, the reported failure and which files remain. CopyRangeToFile does everything in one call.
 * The split path stages ranges without a flush, flushes them as a batch and then places each one
 * under its name. Injected faults stay set until they are cleared, so the tests switch them on
 * just around the call they are meant for.
 */
#include "launcher/logic/install/safe_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/os/atomic_file.h"
#include "tests/support/logic_sandbox.h"

namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The pattern repeats every 7 * 256 = 1792 bytes. A chunk of 655360 bytes is not a multiple of
  // that, so a chunk that is repeated or skipped changes the contents.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Every file in the folder, so a left-over temporary file shows.
std::vector<std::string> FilesIn(const manifest_test::Sandbox& box) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(box.dir())) {
    if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), box.dir()).generic_string());
  }
  // The directory iterator promises no order; sorting allows the comparison with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Clears the faults on leaving a test, also when an ASSERT returns early, so that later tests do
// not inherit them.
struct FaultsOff {
  ~FaultsOff() { os::SetFileFaults({}); }
};

}  // namespace

TEST(SafeWrite, ChunksAreWholeWhileMoreThanOneRemains) {
  // A last chunk of full size counts as the remainder: 655360 gives 0 whole chunks and 655360
  // left, 655361 gives 1 and 1. The remainder is therefore zero only for sizes of zero or below.
  const std::pair<int32_t, logic::ChunkPlan> cases[] = {
      {0, {0, 0}},      {1, {0, 1}},            {655360, {0, 655360}}, {655361, {1, 1}},
      {1310720, {1, 655360}}, {1310721, {2, 1}}, {-5, {0, 0}},
  };
  for (const auto& [size, plan] : cases) {
    const logic::ChunkPlan got = logic::PlanChunks(size);
    EXPECT_EQ(got.fullChunks, plan.fullChunks) << size;
    EXPECT_EQ(got.remainder, plan.remainder) << size;
  }
}

TEST(SafeWrite, CopiesTheRangeExactlyAndKeepsTheReplacedFilesMode) {
  manifest_test::Sandbox box;
  // Three chunks and 100 bytes: the last range starts at 100 and ends exactly with the file.
  const std::string source = Pattern(3 * 655360 + 100);
  box.Write("part.000", source);
  box.Write("game/old.bin", "old contents");
#ifndef _WIN32  // Windows files have no permission bits to keep.
  // This differs from the 0644 of a new data file, so a mode that was not carried over shows.
  ASSERT_EQ(::chmod(box.path("game/old.bin").c_str(), 0750), 0);
#endif

  // The sizes are empty, one chunk, one byte more and three whole chunks. The same target is
  // replaced each time, so its mode has to survive every round.
  const std::pair<int32_t, int32_t> ranges[] = {{0, 0}, {7, 655360}, {13, 655361}, {100, 3 * 655360}};
  for (const auto& [offset, size] : ranges) {
    const logic::SafeWriteOutcome outcome =
        logic::CopyRangeToFile(box.ansi("part.000"), offset, size, box.ansi("game/old.bin"));
    EXPECT_TRUE(outcome.ok()) << size << ": " << outcome.detail;
    // Not EXPECT_EQ: a megabyte of bytes in a failure message helps no one.
    EXPECT_TRUE(box.Read("game/old.bin") == source.substr(static_cast<size_t>(offset), static_cast<size_t>(size)))
        << size;
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(box.path("game/old.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << size;
#endif
  }
  EXPECT_EQ(FilesIn(box), (std::vector<std::string>{"game/old.bin", "part.000"}));
}

TEST(SafeWrite, MakesTheMissingFolderChain) {
  manifest_test::Sandbox box;
  box.Write("part.000", "abcdef");
  // Both the backslash and the slash separate folders in the target name.
  EXPECT_TRUE(logic::CopyRangeToFile(box.ansi("part.000"), 2, 3, box.ansi("a\\b/c/new.txt")).ok());
  EXPECT_EQ(box.Read("a/b/c/new.txt"), "cde");
  // A folder that cannot be made: a file stands where it would go.
  box.Write("blocked", "x");
  const logic::SafeWriteOutcome outcome =
      logic::CopyRangeToFile(box.ansi("part.000"), 0, 1, box.ansi("blocked/sub/new.txt"));
  EXPECT_EQ(outcome.failure, logic::SafeWriteFailure::CreateFolder);
  // The outcome names the whole folder that was wanted, with its closing slash, not the level at
  // which making it failed.
  EXPECT_EQ(outcome.folder, box.path("blocked/sub/"));
}

TEST(SafeWrite, FailuresLeaveTheOldTargetAndNoTemporaryFile) {
  FaultsOff reset;
  struct Case {
    const char* what;
    // The three numbers say which write, flush or rename is to fail, and 0 leaves that step alone.
    // {2, 0, 0} needs a copy of at least 655361 bytes, as a smaller one has no second chunk.
    os::FileFaults faults;
    int32_t offset, size;
    logic::SafeWriteFailure failure;
  } cases[] = {
      {"range past the end", {}, 1000000, 655361, logic::SafeWriteFailure::Copy},
      {"negative offset", {}, -1, 10, logic::SafeWriteFailure::Copy},
      {"first write fails", {1, 0, 0}, 0, 100, logic::SafeWriteFailure::Copy},
      {"second chunk's write fails", {2, 0, 0}, 0, 655361, logic::SafeWriteFailure::Copy},
      {"flush fails", {0, 1, 0}, 0, 100, logic::SafeWriteFailure::Commit},
      {"rename fails", {0, 0, 1}, 0, 655361, logic::SafeWriteFailure::Commit},
  };
  for (const Case& c : cases) {
    manifest_test::Sandbox box;
    // From offset 1000000 only 500000 bytes remain, so the range past the end already runs out
    // within its first chunk.
    box.Write("part.000", Pattern(1500000));
    box.Write("target.bin", "old");
    os::SetFileFaults(c.faults);
    const logic::SafeWriteOutcome outcome =
        logic::CopyRangeToFile(box.ansi("part.000"), c.offset, c.size, box.ansi("target.bin"));
    os::SetFileFaults({});
    EXPECT_EQ(outcome.failure, c.failure) << c.what;
    EXPECT_EQ(box.Read("target.bin"), "old") << c.what;
    EXPECT_EQ(FilesIn(box), (std::vector<std::string>{"part.000", "target.bin"})) << c.what;
  }
}

TEST(SafeWrite, NoSourceAndNoRoomForATemporaryName) {
  manifest_test::Sandbox box;
  EXPECT_EQ(logic::CopyRangeToFile(box.ansi("missing.000"), 0, 1, box.ansi("t.bin")).failure,
            logic::SafeWriteFailure::SourceOpen);
  EXPECT_FALSE(box.Exists("t.bin"));

  box.Write("part.000", "abc");
  // A name of 250 characters is within the usual limit of 255, but the longer temporary name made
  // from it is not, so the copy fails before the target is touched.
  const logic::SafeWriteOutcome outcome =
      logic::CopyRangeToFile(box.ansi("part.000"), 0, 1, box.ansi(std::string(250, 'n')));
  EXPECT_EQ(outcome.failure, logic::SafeWriteFailure::CreateTemp);
  EXPECT_EQ(outcome.error, ENAMETOOLONG);
}

// Copies staged without their flush are flushed together: afterwards each
// is sealed and takes its name with its own bytes; when the one flush fails,
// every copy of the batch fails and none leaves a file or touches a target.
TEST(SafeWrite, CopiesFlushedTogetherAllSucceedOrAllFail) {
  FaultsOff reset;
  for (const bool flushFails : {false, true}) {
    manifest_test::Sandbox box;
    const std::string part = Pattern(30000);
    box.Write("part.000", part);
    box.Write("a/t0.bin", "old");
    std::vector<logic::StagedRange> staged;
    for (int i = 0; i < 3; ++i) {
      const os::AnsiPath target = box.ansi("a/t" + std::to_string(i) + ".bin");
      // The final false leaves out the flush, which is why the file is not sealed yet.
      staged.push_back(logic::StageRange(box.ansi("part.000"), i * 10000, 10000, target, false));
      ASSERT_TRUE(staged.back().outcome.ok()) << i;
      EXPECT_FALSE(staged.back().file->Sealed()) << i;
    }
    // The batch points into `staged`, so that vector must not grow from here on.
    std::vector<logic::StagedRange*> batch;
    for (logic::StagedRange& range : staged) batch.push_back(&range);
    os::SetFileFaults({.failFlushAt = flushFails ? 1 : 0});
    logic::FlushStagedTogether(batch);
    os::SetFileFaults({});
    for (int i = 0; i < 3; ++i) {
      const std::string name = "a/t" + std::to_string(i) + ".bin";
      // Placing is also called after the failed flush: it must hand back that failure and rename
      // nothing.
      const logic::SafeWriteOutcome placed = logic::PlaceStagedRange(std::move(staged[static_cast<size_t>(i)]));
      if (flushFails) {
        EXPECT_EQ(placed.failure, logic::SafeWriteFailure::Commit) << name;
        // Only t0 existed beforehand, so after a failure it is the only name that may be there.
        EXPECT_EQ(box.Exists(name), i == 0) << name;
      } else {
        EXPECT_TRUE(placed.ok()) << name << ": " << placed.detail;
        EXPECT_EQ(box.Read(name), part.substr(static_cast<size_t>(i) * 10000, 10000)) << name;
      }
    }
    if (flushFails) {
      EXPECT_EQ(box.Read("a/t0.bin"), "old");
      EXPECT_EQ(FilesIn(box), (std::vector<std::string>{"a/t0.bin", "part.000"}));
    }
  }
}
