// The loader's copy of a waiting launcher on both systems, on the headless
// backend in a temporary loader folder: on Windows, which cannot replace a
// running program, the swap waits for the old launcher to let go of its
// single-instance mutex; the copy goes in chunks through a side file, and a
// failed copy leaves the old launcher and the update copy as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loader/unit1.h"
#include "platform/os/atomic_file.h"
#include "platform/os/process_replace.h"
#include "platform/os/single_instance.h"
#include "platform/os/temp_folder.h"
#include "tests/component/loader/loader_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

using testing_support::PathExists;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

class LoaderSwapTest : public LoaderFolderTest {
 protected:
  LoaderSwapTest() {
    // The launcher's mutex lives in a runtime folder of the test's own.
    testing_support::SetEnvironment("XDG_RUNTIME_DIR", runtime_.path());
    WriteBytes(Launcher(), kOldLauncher);
  }
  ~LoaderSwapTest() override {
    form_.reset();
    testing_support::SetEnvironment("XDG_RUNTIME_DIR", std::nullopt);
  }

  static constexpr const char* kOldLauncher = "old launcher";
  os::TempFolder runtime_;
};

// The old launcher, here another thread, holds its folder's mutex for a
// while after it started the loader. Where a running program cannot be
// replaced (Windows) the copy begins only once it let go; elsewhere it need
// not wait. A launcher of another folder is never a reason to wait.
TEST_F(LoaderSwapTest, TheSwapWaitsForTheOldLauncherWhereItsProgramCannotBeReplaced) {
  os::TempFolder otherFolder;
  struct Case {
    const char* what;
    bool sameFolder;
    int minMs, maxMs;
  };
  constexpr int kHoldMs = 600;
  const bool waits = !os::RunningProgramsCanBeReplaced();
  for (const Case& c : {Case{"this folder's launcher", true, waits ? kHoldMs - 50 : 0, waits ? 10000 : kHoldMs - 100},
                        Case{"another folder's launcher", false, 0, kHoldMs - 100}}) {
    SCOPED_TRACE(c.what);
    const std::string update = "new launcher " + std::string(70000, 'n');
    PlaceUpdateCopy(update);
    std::promise<os::NamedMutex::Result> taken;
    std::thread oldLauncher([&] {
      os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
      std::optional<os::NamedMutex> mutex = os::NamedMutex::Create(
          TForm1::kLauncherMutexName, result, c.sameFolder ? dir_.path() : otherFolder.path());
      taken.set_value(result);
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
    });
    ASSERT_EQ(taken.get_future().get(), os::NamedMutex::Result::Created);
    const auto start = std::chrono::steady_clock::now();
    Form().InstallLauncherUpdate();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    oldLauncher.join();
    EXPECT_GE(tookMs, c.minMs);
    EXPECT_LT(tookMs, c.maxMs);
    EXPECT_EQ(ReadBytes(Launcher()), update);
    EXPECT_FALSE(PathExists(UpdateCopy()));
    EXPECT_TRUE(BoxLines().empty());
    WriteBytes(Launcher(), kOldLauncher);
  }
}

TEST_F(LoaderSwapTest, CopiesInChunksOfSixtyFourKibibytes) {
  // With the second write failing, one chunk still fits and a second does not.
  for (const auto& [size, copied] : {std::pair{size_t{65536}, true}, std::pair{size_t{65537}, false}}) {
    SCOPED_TRACE(size);
    WriteBytes(Launcher(), kOldLauncher);
    const std::string update(size, 'u');
    PlaceUpdateCopy(update);
    os::SetFileFaults({.failWriteAt = 2});
    EXPECT_EQ(Form().CopyUpdateFile(UpdateCopy(), Launcher()), copied ? 0 : -2);
    EXPECT_EQ(ReadBytes(Launcher()), copied ? update : std::string(kOldLauncher));
  }
}

// A side file that cannot be written, flushed or put in place: one box, the
// old launcher as it was, the update copy kept, and no side file left.
TEST_F(LoaderSwapTest, AFailedCopyLeavesTheOldLauncherAndNoSideFile) {
  const std::string update(65537, 'u');
  struct Case {
    const char* what;
    os::FileFaults faults;
  };
  for (const Case& c : {Case{"write", {.failWriteAt = 2}}, Case{"flush", {.failFlushAt = 1}},
                        Case{"rename", {.failRenameAt = 1}}}) {
    SCOPED_TRACE(c.what);
    PlaceUpdateCopy(update);
    os::SetFileFaults(c.faults);
    const size_t boxesBefore = BoxLines().size();
    EXPECT_EQ(Form().CopyUpdateFile(UpdateCopy(), Launcher()), -2);
    os::SetFileFaults({});
    ASSERT_EQ(BoxLines().size(), boxesBefore + 1);
    EXPECT_EQ(BoxLines().back(), "[错误] *** File " + Launcher() + " create error");
    EXPECT_EQ(ReadBytes(Launcher()), kOldLauncher);
    EXPECT_EQ(ReadBytes(UpdateCopy()), update);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LoadUpdate", "VEQ_KAJ_Launcher.exe"}));
  }
}

TEST_F(LoaderSwapTest, AMissingOrEmptySourceIsRefusedWithoutABox) {
  EXPECT_EQ(Form().CopyUpdateFile("", Launcher()), -2);
  EXPECT_EQ(Form().CopyUpdateFile(dir_.path() + "missing.exe", Launcher()), -2);
  EXPECT_TRUE(BoxLines().empty());
  EXPECT_EQ(ReadBytes(Launcher()), kOldLauncher);
}

}  // namespace
