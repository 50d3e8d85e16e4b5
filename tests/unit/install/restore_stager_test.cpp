// Copies made ahead on worker threads: each comes back under its command's
// index with its own bytes, a failed one comes back failed, and copies that
// are never taken leave no file behind.
#include "launcher/logic/install/restore_stager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/logic_sandbox.h"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(RestoreStager, CopiesComeBackUnderTheirIndexAsTheRestoreTakesThemInOrder) {
  manifest_test::Sandbox box;
  constexpr int kJobs = 100;  // three times what is copied ahead
  constexpr int kEach = 3000;
  const std::string part = Bytes(kJobs * kEach + kJobs);
  box.Write("part.000", part);
  logic::RestoreStager stager(4);
  os::FolderFlushes folders;
  int queued = 0;
  for (int i = 0; i < kJobs; ++i) {
    while (queued < kJobs && stager.HasRoomFor(kEach)) {
      const os::AnsiPath target = box.ansi("d" + std::to_string(queued % 3) + "/f" + std::to_string(queued));
      // Job 50 reads a part that is not there.
      stager.Queue({queued, box.ansi(queued == 50 ? "part.001" : "part.000"), queued * kEach, kEach + queued, target});
      stager.Queue({queued, box.ansi("part.000"), 0, 1, target});  // a second one for an index is ignored
      ++queued;
    }
    EXPECT_LE(queued - i, static_cast<int>(logic::RestoreStager::kAheadJobs));
    std::optional<logic::StagedRange> staged = stager.Take(i);
    ASSERT_TRUE(staged) << i;
    // The restore gets each copy flushed: placing it only renames it.
    if (staged->outcome.ok()) {
      EXPECT_TRUE(staged->file->Sealed()) << i;
    }
    const logic::SafeWriteOutcome placed = logic::PlaceStagedRange(std::move(*staged), &folders);
    EXPECT_EQ(placed.failure, i == 50 ? logic::SafeWriteFailure::SourceOpen : logic::SafeWriteFailure::None) << i;
    EXPECT_FALSE(stager.Holds(i));
  }
  folders.Flush();
  EXPECT_FALSE(stager.Take(kJobs));  // never queued
  for (int i = 0; i < kJobs; ++i) {
    const std::string name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    if (i == 50) {
      EXPECT_FALSE(box.Exists(name));
    } else {
      EXPECT_TRUE(box.Read(name) == part.substr(static_cast<size_t>(i * kEach), static_cast<size_t>(kEach + i)))
          << name;
    }
  }
  EXPECT_EQ(FilesIn(box.dir()).size(), static_cast<size_t>(kJobs));  // the 99 targets and the part
}

TEST(RestoreStager, CopiesNotTakenAreRemovedAndLeaveTheTargetsAlone) {
  manifest_test::Sandbox box;
  box.Write("part.000", Bytes(1 << 20));
  box.Write("game/a.bin", "old a");
  for (const bool cleared : {true, false}) {
    {
      logic::RestoreStager stager(3);
      // A copy larger than what may wait ahead is still taken when it is the only one.
      EXPECT_TRUE(stager.HasRoomFor(logic::RestoreStager::kAheadBytes * 2));
      for (int i = 0; i < 8; ++i) stager.Queue({i, box.ansi("part.000"), i * 1000, 100000, box.ansi("game/a.bin")});
      EXPECT_FALSE(stager.HasRoomFor(logic::RestoreStager::kAheadBytes));
      if (cleared) {
        stager.Clear();
        EXPECT_FALSE(stager.Holds(3));
        EXPECT_TRUE(stager.HasRoomFor(1));
        // The workers ended with the clear; a new copy starts new ones.
        stager.Queue({9, box.ansi("part.000"), 0, 10, box.ansi("game/b.bin")});
        std::optional<logic::StagedRange> again = stager.Take(9);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->outcome.ok()) << again->outcome.detail;
      }
    }  // or gone with copies still running
    EXPECT_EQ(box.Read("game/a.bin"), "old a") << cleared;
    EXPECT_EQ(FilesIn(box.dir()), (std::vector<std::string>{"game/a.bin", "part.000"})) << cleared;
  }
}

}  // namespace
