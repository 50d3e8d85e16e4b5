// The loader's window on the headless backend with a manual clock, in a
// temporary loader folder: the swap of a waiting launcher, its failures and
// the start of the launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/window/core/downloaddemo.h"
#include "platform/os/atomic_file.h"
#include "platform/os/process_start.h"
#include "tests/component/loader/loader_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/file_helpers.h"
#include "tests/support/wait.h"

namespace {

// The loader waits for the launcher's own mutex before a swap.
static_assert(std::u16string_view(TForm1::kLauncherMutexName) == TForm2::kMutexName);

using testing_support::PathExists;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// A launcher stand-in that records which build ran, padded with a comment to
// exactly `size` bytes.
std::string LauncherScript(const std::string& build, size_t size) {
  std::string script = "#!/bin/sh\necho " + build + " > \"$(dirname \"$0\")/launcher-ran.txt\"\n#";
  script.resize(size - 1, 'x');
  return script + "\n";
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class LoaderFormTest : public LoaderFolderTest {
 protected:
  LoaderFormTest() { InstallOldLauncher(0755); }
  void InstallOldLauncher(unsigned mode) {
    WriteBytes(Launcher(), LauncherScript("old", 200));
    ASSERT_EQ(::chmod(Launcher().c_str(), mode), 0);
  }
  TForm1& Form() {
    TForm1& form = LoaderFolderTest::Form();
    form.SetMainForm(true);
    return form;
  }
  void Advance(uint64_t ms) { application_->Loop().Advance(ms); }
  // Which launcher build the loader started, once it has run.
  std::string LauncherThatRan() {
    testing_support::WaitFor([&] { return !ReadBytes(dir_.path() + "launcher-ran.txt").empty(); });
    return ReadBytes(dir_.path() + "launcher-ran.txt");
  }
};

TEST_F(LoaderFormTest, SwapsInTheWaitingLauncherAfterTwoSecondsAndStartsIt) {
  for (const size_t size : {size_t{65536}, size_t{65537}}) {
    SCOPED_TRACE(size);
    InstallOldLauncher(0755);
    std::remove((dir_.path() + "launcher-ran.txt").c_str());
    const std::string update = LauncherScript("new", size);
    PlaceUpdateCopy(update);
    form_.reset();
    TForm1& form = Form();
    EXPECT_EQ(form.Label1.Text, u"Loading...");
    Advance(1999);
    EXPECT_EQ(ReadBytes(Launcher()), LauncherScript("old", 200));
    EXPECT_FALSE(form.Closed());
    Advance(1);
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(form.Label1.Text, u"Executeing...");
    EXPECT_EQ(ReadBytes(Launcher()), update);
    EXPECT_EQ(ModeOf(Launcher()), 0755u);
    EXPECT_FALSE(PathExists(UpdateCopy()));
    EXPECT_EQ(LauncherThatRan(), "new\n");
    EXPECT_TRUE(BoxLines().empty());
    EXPECT_EQ(form.ExitCode(), 0);
  }
  EXPECT_EQ(backend_->Reports(), (std::vector<std::string>{"loader: Loading...", "loader: Updateing...",
                                                           "loader: Executeing...", "loader: Loading...",
                                                           "loader: Updateing...", "loader: Executeing..."}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"LoadUpdate", "VEQ_KAJ_Launcher.exe", "launcher-ran.txt"}));
}

TEST_F(LoaderFormTest, WithoutAnUpdateFolderGoesStraightToStartingTheLauncher) {
  TForm1& form = Form();
  Advance(2000);
  EXPECT_EQ(backend_->Reports(), (std::vector<std::string>{"loader: Loading...", "loader: Executeing..."}));
  EXPECT_TRUE(form.Closed());
  EXPECT_EQ(LauncherThatRan(), "old\n");
  EXPECT_EQ(ReadBytes(Launcher()), LauncherScript("old", 200));
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(LoaderFormTest, AFolderOtherUsersMayWriteIsNeitherUpdatedNorStarted) {
  for (const unsigned mode : {0770u, 0703u}) {
    SCOPED_TRACE(mode);
    PlaceUpdateCopy(LauncherScript("planted", 300));
    ASSERT_EQ(::chmod(dir_.path().c_str(), mode), 0);
    form_.reset();
    const size_t boxesBefore = BoxLines().size();
    TForm1& form = Form();
    Advance(2000);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
    EXPECT_TRUE(form.Closed());
    EXPECT_EQ(form.ExitCode(), 1);
    ASSERT_EQ(BoxLines().size(), boxesBefore + 1);
    EXPECT_NE(BoxLines().back().find("may be written by other users"), std::string::npos) << BoxLines().back();
    EXPECT_EQ(ReadBytes(Launcher()), LauncherScript("old", 200));
    EXPECT_TRUE(PathExists(UpdateCopy()));
    EXPECT_FALSE(PathExists(dir_.path() + "launcher-ran.txt"));
  }
}

// A target that cannot be replaced (the side file cannot be written, flushed
// or put in place) and an update copy that cannot be read: one box, the old
// launcher as it was and started again, the update copy kept for next time.
TEST_F(LoaderFormTest, AFailedCopyKeepsTheOldLauncherAndTheUpdateCopy) {
  const std::string update = LauncherScript("new", 65537);
  struct Case {
    const char* what;
    os::FileFaults faults;
    bool copyIsFolder;
  };
  for (const Case& c : {Case{"write", {.failWriteAt = 2}, false}, Case{"flush", {.failFlushAt = 1}, false},
                        Case{"rename", {.failRenameAt = 1}, false}, Case{"read", {}, true}}) {
    SCOPED_TRACE(c.what);
    InstallOldLauncher(0755);
    std::remove((dir_.path() + "launcher-ran.txt").c_str());
    if (c.copyIsFolder) {
      ASSERT_EQ(::mkdir((dir_.path() + "LoadUpdate").c_str(), 0755), 0);
      ASSERT_EQ(::mkdir(UpdateCopy().c_str(), 0755), 0);
    } else {
      PlaceUpdateCopy(update);
    }
    os::SetFileFaults(c.faults);
    form_.reset();
    const size_t boxesBefore = BoxLines().size();
    TForm1& form = Form();
    Advance(2000);
    const std::vector<std::string> boxes = BoxLines();
    ASSERT_EQ(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes.back(), "[错误] *** File " + Launcher() + " create error");
    EXPECT_EQ(ReadBytes(Launcher()), LauncherScript("old", 200));
    EXPECT_EQ(ModeOf(Launcher()), 0755u);
    EXPECT_TRUE(PathExists(UpdateCopy()));
    if (!c.copyIsFolder) {
      EXPECT_EQ(ReadBytes(UpdateCopy()), update);
    }
    EXPECT_EQ(form.Label1.Text, u"Executeing...");
    EXPECT_EQ(LauncherThatRan(), "old\n");
    // No side file is left beside the launcher.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"LoadUpdate", "VEQ_KAJ_Launcher.exe", "launcher-ran.txt"}));
    os::SetFileFaults({});
    ASSERT_EQ(std::system(("rm -rf '" + dir_.path() + "LoadUpdate'").c_str()), 0);
  }
}

// Writing over a running program fails (ETXTBSY); putting a new file in its
// place does not, so an old launcher that has not ended yet is no obstacle.
TEST_F(LoaderFormTest, ARunningOldLauncherDoesNotStopTheSwap) {
  std::filesystem::copy_file("/bin/sleep", Launcher(), std::filesystem::copy_options::overwrite_existing);
  testing_support::ChildProcess old(Launcher(), {"30"}, dir_.path());
  const std::string update = LauncherScript("new", 65537);
  PlaceUpdateCopy(update);
  EXPECT_EQ(Form().CopyUpdateFile(UpdateCopy(), Launcher()), 0);
  EXPECT_EQ(ReadBytes(Launcher()), update);
  EXPECT_TRUE(old.Running());
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(LoaderFormTest, TheNewLauncherIsRunnableWhateverModeItArrivedWith) {
  struct Case {
    int oldMode;  // -1: no old launcher
    unsigned newMode;
  };
  for (const Case& c : {Case{0755, 0755u}, Case{0700, 0700u}, Case{0644, 0755u}, Case{04755, 0755u}, Case{-1, 0755u}}) {
    SCOPED_TRACE(c.oldMode);
    if (c.oldMode < 0) {
      std::remove(Launcher().c_str());
    } else {
      InstallOldLauncher(static_cast<unsigned>(c.oldMode));
    }
    PlaceUpdateCopy("#!/bin/sh\n");
    ASSERT_EQ(Form().CopyUpdateFile(UpdateCopy(), Launcher()), 0);
    EXPECT_EQ(ModeOf(Launcher()), c.newMode);
  }
}

}  // namespace
