// Self-extracting packages started, awaited and refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <iterator>
#include <fstream>
#include <sstream>
#include <tuple>

#include "platform/os/process_start.h"
#include "platform/os/temp_folder.h"
#include "tests/support/launcher_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kFullRun = {"等待自解压开始", "等待自解压结束", "后台结束运行", "等待sleep结束"};

class SelfExtractorTest : public LauncherTest {
 protected:
  // A package as it arrives from a download: without the run bit.
  void WritePackage(const std::string& name, const std::string& script) {
    WriteFile(name, "#!/bin/sh\n" + script);
    ASSERT_EQ(::chmod(Path(name).c_str(), 0644), 0);
  }
  bool Executable(const std::string& name) {
    struct stat st {};
    return ::stat(Path(name).c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
  }
  // Console lines after the first `from`.
  std::vector<std::string> ConsoleLinesFrom(size_t from) {
    const std::vector<std::string> lines = ConsoleLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
  }
  double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
};

TEST_F(SelfExtractorTest, APackageThatEndsWellIsAwaitedAndSettles) {
  TForm2& f = Form();
  // The marker at once, then extraction.
  WritePackage("setup.exe", "echo \"$@\" > args.txt\n: > 0.txt\nsleep 0.5\necho x > extracted.txt\nexit 0\n");
  const auto start = Clock::now();
  EXPECT_TRUE(f.RunSelfExtractor("setup.exe"));
  EXPECT_GE(SecondsSince(start), 2.4);  // the package's half second, then the settle pause
  EXPECT_EQ(ReadFile("args.txt"), "-y -aoa\n");
  EXPECT_EQ(ReadFile("extracted.txt"), "x\n");  // awaited, not only started
  EXPECT_FALSE(Exists("0.txt"));
  EXPECT_TRUE(Executable("setup.exe"));
  EXPECT_EQ(ConsoleLines(), kFullRun);
  EXPECT_TRUE(BoxLines().empty());
}

// A package that began to extract and then failed (a full disk) has left a
// half-written game: the run failed, with a log line and a box.
TEST_F(SelfExtractorTest, APackageThatFailsAfterItBeganIsAFailedRun) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {": > 0.txt\nsleep 0.3\necho x > extracted.txt\nexit 5\n", "Package setup.exe ended with status 5"},
      {": > 0.txt\nsleep 0.3\nkill -9 $$\n", "Package setup.exe was killed by signal 9"},
  };
  TForm2& f = Form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("ComboError.log", "");
    const size_t linesBefore = ConsoleLines().size();
    WritePackage("setup.exe", c.script);
    const size_t boxesBefore = BoxLines().size();
    const auto start = Clock::now();
    EXPECT_FALSE(f.RunSelfExtractor("setup.exe"));
    EXPECT_LT(SecondsSince(start), 1.5);  // no settle pause after a failure
    ASSERT_EQ(BoxLines().size(), boxesBefore + 1);
    EXPECT_EQ(BoxLines().back(), std::string("[错误] ") + c.text);
    EXPECT_NE(ReadFile("ComboError.log").find(c.text), std::string::npos);
    EXPECT_EQ(ConsoleLinesFrom(linesBefore),
              (std::vector<std::string>{"等待自解压开始", "等待自解压结束", "后台结束运行"}));
  }
  EXPECT_FALSE(f.Closed());
}

// The walk as an update runs it: a failed package is a failed step, so the
// installed version stays and the state machine starts over.
TEST_F(SelfExtractorTest, AFailedPackageLeavesTheInstalledVersion) {
  WriteFile("Version.txt", "100");
  WritePackage("setup.exe", ": > 0.txt\nexit 1\n");
  TForm2& f = Form();
  f.onStartTimer.SetEnabled(false);
  f.TimerPollingTask.SetEnabled(false);
  f.targetVersion = 200;
  StartCommandWalk(f, u":Exec", u"setup.exe", logic::STATUS_INSTALL_UPDATE_FINISH);
  EXPECT_EQ(f.status, logic::STATUS_SYSTEM_ERROR);
  f.RunStateStep();
  EXPECT_EQ(f.status, logic::STATUS_NONE);
  EXPECT_EQ(ReadFile("Version.txt"), "100");
  EXPECT_TRUE(Exists("setup.exe"));
  EXPECT_EQ(BoxLines(), std::vector<std::string>{"[错误] Package setup.exe ended with status 1"});
}

TEST_F(SelfExtractorTest, APackageInASubFolderIsAwaitedByItsProcessAndRunsInTheLauncherFolder) {
  TForm2& f = Form();
  WritePackage("pack/part1.exe", "pwd > where.txt\nsleep 0.3\n: > 0.txt\nsleep 1\necho done > done.txt\n");
  EXPECT_TRUE(f.RunSelfExtractor("pack\\part1.exe"));
  EXPECT_EQ(ReadFile("done.txt"), "done\n");
  EXPECT_EQ(ReadFile("where.txt"), std::filesystem::canonical(Dir()).string() + "\n");
  EXPECT_EQ(ConsoleLines(), kFullRun);
}

TEST_F(SelfExtractorTest, APackageThatEndsWithoutTheMarkerFails) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"exit 0\n", "Package broken.exe ended with status 0 before it began to extract"},
      {"exit 3\n", "Package broken.exe ended with status 3 before it began to extract"},
      {"kill -15 $$\n", "Package broken.exe was killed by signal 15 before it began to extract"},
  };
  TForm2& f = Form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t linesBefore = ConsoleLines().size();
    WritePackage("broken.exe", c.script);
    const size_t boxesBefore = BoxLines().size();
    const auto start = Clock::now();
    EXPECT_FALSE(f.RunSelfExtractor("broken.exe"));
    EXPECT_LT(SecondsSince(start), 1.5);
    EXPECT_NE(ReadFile("ComboError.log").find(c.text), std::string::npos);
    EXPECT_EQ(ConsoleLinesFrom(linesBefore), std::vector<std::string>{"等待自解压开始"});
    ASSERT_EQ(BoxLines().size(), boxesBefore + 1);
    EXPECT_EQ(BoxLines().back(), std::string("[错误] ") + c.text);
  }
}

TEST_F(SelfExtractorTest, PackagesThatHangAreGivenUpAfterTheLimitAndStopped) {
  struct Case {
    const char* script;
    const char* box;
  } cases[] = {
      {"echo $$ > pid.txt\nexec sleep 30\n", "[错误] Package hang.exe did not begin to extract within 1 min."},
      {"echo $$ > pid.txt\n: > 0.txt\nexec sleep 30\n", "[错误] Package hang.exe did not end within 1 min."},
  };
  TForm2& f = Form();
  f.packageRun.waitLimitMs = 400;
  for (const Case& c : cases) {
    WritePackage("hang.exe", c.script);
    const size_t boxesBefore = BoxLines().size();
    const auto start = Clock::now();
    EXPECT_FALSE(f.RunSelfExtractor("hang.exe")) << c.box;
    EXPECT_LT(SecondsSince(start), 2.0) << c.box;
    ASSERT_EQ(BoxLines().size(), boxesBefore + 1);
    EXPECT_EQ(BoxLines().back(), c.box);
    const std::string pid = ReadFile("pid.txt");
    ASSERT_FALSE(pid.empty());
    // Stopped, and collected: nothing of it runs on.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.size() - 1)));
  }
}

TEST_F(SelfExtractorTest, APackageOutsideTheLauncherFolderIsNeitherChangedNorRun) {
  TForm2& f = Form();
  WritePackage("../outside-" + std::to_string(::getpid()) + ".exe", ": > 0.txt\n");
  const std::string outside = "../outside-" + std::to_string(::getpid()) + ".exe";
  EXPECT_FALSE(f.RunSelfExtractor(outside));
  EXPECT_FALSE(Executable(outside));
  EXPECT_FALSE(Exists("0.txt"));
  EXPECT_EQ(BoxLines().size(), 1u);
  EXPECT_TRUE(ConsoleLines().empty());
  std::filesystem::remove(Path(outside));
}

// A Windows package unpacked by a stand-in for 7z, which lists what the test
// says and then unpacks as the test says: the launcher checks what it wrote
// in its private folder before anything of it reaches the launcher folder.
class StagedUnpackTest : public SelfExtractorTest {
 protected:
  void SetUp() override {
    SelfExtractorTest::SetUp();
    savedPath_ = std::getenv("PATH");
    ::setenv("PATH", (tools_.path() + ":" + savedPath_).c_str(), 1);
    WriteBytes(outside_.path() + "secret.txt", "secret");
    // A Windows program's first bytes: MZ, and the PE header at 0x40.
    std::string image(0x44, '\0');
    image.replace(0, 2, "MZ");
    image[0x3C] = 0x40;
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    WriteFile("pack.exe", image);
  }
  void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The stand-in: `7z l` prints an entry block per name of `listed` (a
  // folder when it ends with '/'); `7z x` runs `unpack` in the folder
  // named by -o, with OUTSIDE naming a folder outside the launcher's.
  void Fake7z(const std::vector<std::string>& listed, const std::string& unpack) {
    std::string listing;
    for (const std::string& name : listed) {
      const bool folder = name.back() == '/';
      listing += "Path = " + (folder ? name.substr(0, name.size() - 1) : name) + "\n" +
                 (folder ? "Attributes = D drwxr-xr-x\n" : "Attributes = A -rw-r--r--\n") + "\n";
    }
    const std::string script = tools_.path() + "7z";
    WriteBytes(script, "#!/bin/sh\nOUTSIDE='" + outside_.path() +
                           "'\ncase \"$1\" in\nl) cat <<'EOF'\n" + listing +
                           "EOF\n;;\nx) for a; do case \"$a\" in -o*) cd \"${a#-o}\" || exit 9;; esac; done\n" +
                           unpack + "\n;;\nesac\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  // The names in the launcher folder (its staging folders included) that
  // were not there when the window was made.
  std::set<std::string> NewNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir())) {
      std::string name = entry.path().string().substr(Dir().size());
      if (before_.count(name) == 0 && name != "ComboError.log") names.insert(std::move(name));
    }
    return names;
  }
  TForm2& MadeForm() {
    TForm2& f = Form();
    before_ = NewNames();
    return f;
  }

  std::set<std::string> before_;

  os::TempFolder tools_;
  os::TempFolder outside_;
  std::string savedPath_;
};

TEST_F(StagedUnpackTest, WhatTheListingNamedIsUnpackedInAPrivateFolderAndMovedIntoPlace) {
  WriteFile("data/old.txt", "old");
  WriteFile(".VEQ_Unpack-killed/half.txt", "left by a launcher killed while 7z ran");
  Fake7z({"0.txt", "data/", "data/a.txt", "b.txt"},
         ": > 0.txt\nstat -c %a . > \"$OUTSIDE/mode\"\npwd > \"$OUTSIDE/where\"\nmkdir data\necho a > data/a.txt\n"
         "echo b > b.txt\n");
  TForm2& f = MadeForm();
  EXPECT_TRUE(f.RunSelfExtractor("pack.exe"));
  EXPECT_EQ(ReadFile("data/a.txt"), "a\n");
  EXPECT_EQ(ReadFile("b.txt"), "b\n");
  EXPECT_EQ(ReadFile("data/old.txt"), "old");
  EXPECT_EQ(NewNames(), (std::set<std::string>{"data/a.txt", "b.txt"}));
  EXPECT_FALSE(Exists(".VEQ_Unpack-killed"));
  std::ifstream mode(outside_.path() + "mode"), where(outside_.path() + "where");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mode), {}), "700\n");
  const std::string staging(std::istreambuf_iterator<char>(where), {});
  EXPECT_EQ(staging.rfind(std::filesystem::canonical(Dir()).string() + "/.VEQ_Unpack-", 0), 0u) << staging;
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"unpacking pack.exe with 7z", "等待自解压开始",
                                                      "等待自解压结束", "后台结束运行", "等待sleep结束"}));
}

// What 7z wrote that the listing did not say, or a link planted in the
// launcher folder while it ran: refused, nothing of the archive moved in,
// nothing outside touched, the private folder gone.
TEST_F(StagedUnpackTest, WhatTheListingDidNotSayIsRefusedAndNothingIsMoved) {
  struct Case {
    const char* unpack;
    const char* text;
  } cases[] = {
      {"echo a > a.txt\nln -s \"$OUTSIDE/secret.txt\" b.txt",
       "Package pack.exe is refused: its entry b.txt may not be unpacked (a link)"},
      {"echo a > a.txt\nmkfifo b.txt", "Package pack.exe is refused: its entry b.txt may not be unpacked (neither a "
                                       "file nor a folder)"},
      {"echo a > a.txt\necho b > b.txt\necho c > c.txt",
       "Package pack.exe is refused: its entry c.txt may not be unpacked (not in the archive's listing)"},
      {"echo a > a.txt\nmkdir b.txt\necho x > b.txt/x",
       "Package pack.exe is refused: its entry b.txt/x may not be unpacked (not in the archive's listing)"},
      // The link is planted after the listing was checked.
      {"ln -s \"$OUTSIDE\" ../a.txt\necho a > a.txt\necho b > b.txt",
       "Package pack.exe is refused: its entry a.txt may not be unpacked (resolves outside the launcher folder)"},
  };
  TForm2& f = MadeForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpack);
    Fake7z({"a.txt", "b.txt"}, c.unpack);
    const size_t boxes = BoxLines().size();
    EXPECT_FALSE(f.RunSelfExtractor("pack.exe"));
    ASSERT_EQ(BoxLines().size(), boxes + 1);
    EXPECT_EQ(BoxLines().back(), std::string("[错误] ") + c.text);
    std::set<std::string> names = NewNames();
    names.erase("a.txt");  // the planted link, left as it was
    EXPECT_EQ(names, std::set<std::string>{});
    std::filesystem::remove(Path("a.txt"));
    std::ifstream secret(outside_.path() + "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside_.path()), {}), 1);
  }
}

// The reasons a headless run has closed with, one line each.
std::vector<std::string> FailureLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VEQ_KAJ_Launcher.exe: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Nobody mends a headless run's failing package: it ends on failure
// step_tries in a row of one package. The window tries again for ever.
class PackageTriesTest : public SelfExtractorTest,
                         public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(PackageTriesTest, AHeadlessRunEndsOnItsLastTryInARowOfOnePackage) {
  const auto [headless, tries] = GetParam();
  Options().headless = headless;
  Options().stepTries = tries;
  TForm2& f = Form();
  WritePackage("bad.exe", ": > 0.txt\nexit 1\n");
  WritePackage("good.exe", ": > 0.txt\n");
  // A run that ends well in between starts the count again.
  std::vector<std::string> runs(static_cast<size_t>(tries - 1), "bad.exe");
  runs.push_back("good.exe");
  runs.insert(runs.end(), static_cast<size_t>(tries - 1), "bad.exe");
  for (const std::string& package : runs) {
    f.RunSelfExtractor(package);
    EXPECT_FALSE(f.Closed()) << package;
  }
  EXPECT_FALSE(f.RunSelfExtractor("bad.exe"));
  EXPECT_EQ(f.Closed(), headless);
  EXPECT_EQ(f.ClosedByError(), headless);
  EXPECT_EQ(FailureLines(StdErr()),
            headless ? std::vector<std::string>{"VEQ_KAJ_Launcher.exe: Package bad.exe ended with status 1 (" +
                                                std::to_string(tries) + " tries)"}
                     : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WindowAndHeadless, PackageTriesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(2, 4)));

TEST_F(SelfExtractorTest, APackageThatCannotStartEndsAHeadlessRunToo) {
  Options().headless = true;
  Options().stepTries = 3;
  TForm2& f = Form();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.RunSelfExtractor("missing.exe"));
  EXPECT_TRUE(f.ClosedByError());
  EXPECT_EQ(FailureLines(StdErr()),
            std::vector<std::string>{
                "VEQ_KAJ_Launcher.exe: Package missing.exe cannot be made runnable: No such file or directory (3 tries)"});
}

}  // namespace

namespace {

TEST_F(SelfExtractorTest, TheWaitByNameIgnoresLetterCase) {
  TForm2& f = Form();
  const std::string name = "veq_pkg_" + std::to_string(::getpid()) + ".exe";
  std::filesystem::copy_file("/bin/sleep", Path(name));
  ASSERT_EQ(::chmod(Path(name).c_str(), 0755), 0);
  auto child = os::ChildProcess::Start(os::NativePath(Path(name)), {Path(name), "1"}, os::NativePath());
  ASSERT_TRUE(child);
  const auto start = Clock::now();
  EXPECT_TRUE(f.WaitForProcessByName("VEQ_PKG_" + std::to_string(::getpid()) + ".EXE"));
  EXPECT_GE(SecondsSince(start), 0.5);
  EXPECT_EQ(ConsoleLines(), std::vector<std::string>{"后台结束运行"});
  // Nothing of that name: no wait, no line.
  EXPECT_TRUE(f.WaitForProcessByName("veq_nothing_" + std::to_string(::getpid()) + ".exe"));
  EXPECT_EQ(ConsoleLines().size(), 1u);
}

}  // namespace
