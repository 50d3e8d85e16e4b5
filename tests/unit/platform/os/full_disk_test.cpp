// Files the launcher writes when the disk fills up or a rename fails: the
// fault hook of the file helpers makes the Nth write, flush or rename fail,
// so no small file system (mount, root) is needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/atomic_file.h"
#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "tests/support/file_helpers.h"

namespace {

using testing_support::ReadBytes;

// The hook for one test; it is process-wide.
class FileFaultsScope {
 public:
  explicit FileFaultsScope(const os::FileFaults& faults) { os::SetFileFaults(faults); }
  ~FileFaultsScope() { os::SetFileFaults({}); }
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

struct FaultCase {
  const char* step;
  os::FileFaults faults;
};

const FaultCase kFirstOfEachStep[] = {
    {"write", {1, 0, 0}},
    {"flush", {0, 1, 0}},
    {"rename", {0, 0, 1}},
};

TEST(FullDisk, AReplacementThatFailsAtAnyStepLeavesTheOldFileAndNothingElse) {
  for (const FaultCase& c : kFirstOfEachStep) {
    SCOPED_TRACE(c.step);
    os::TempFolder dir;
    const std::string version = dir.path() + "Version.txt";
    ASSERT_TRUE(os::ReplaceFileContents(os::AnsiPath(version), "10200", "w"));
    {
      FileFaultsScope scope(c.faults);
      EXPECT_FALSE(os::ReplaceFileContents(os::AnsiPath(version), "10300", "w"));
    }
    EXPECT_EQ(ReadBytes(version), "10200");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"Version.txt"});
  }
}

TEST(FullDisk, OnlyTheNthStepFails) {
  os::TempFolder dir;
  const std::string ip = dir.path() + "ip.txt";
  FileFaultsScope scope({0, 0, 2});
  EXPECT_TRUE(os::ReplaceFileContents(os::AnsiPath(ip), "10.0.0.1:7000\n5", "w"));
  EXPECT_FALSE(os::ReplaceFileContents(os::AnsiPath(ip), "10.0.0.2:7000\n6", "w"));
  EXPECT_TRUE(os::ReplaceFileContents(os::AnsiPath(ip), "10.0.0.3:7000\n7", "w"));
  EXPECT_EQ(ReadBytes(ip), "10.0.0.3:7000\r\n7");
}

TEST(FullDisk, AppendsSayWhenTheirWriteOrFlushFails) {
  for (const FaultCase& c : kFirstOfEachStep) {
    SCOPED_TRACE(c.step);
    os::TempFolder dir;
    FileFaultsScope scope(c.faults);
    os::File log = os::File::Open(os::AnsiPath(dir.path() + "ComboError.log"), "a");
    ASSERT_TRUE(log);
    const bool written = log.Write("line\n");
    const bool closed = log.Close();
    EXPECT_EQ(written, c.faults.failWriteAt == 0);
    EXPECT_EQ(closed, c.faults.failFlushAt == 0);
  }
}

}  // namespace
