// Self-extracting packages started, awaited and refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/os/process_start.h"
#include "tests/support/launcher_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kFullRun = {"等待自解压开始", "等待自解压结束", "后台结束运行", "等待sleep结束"};

class SelfExtractorTest : public LauncherTest {
 protected:
  ~SelfExtractorTest() override {
    if (!savedFolders_.empty()) os::SetSystemProgramFolders(savedFolders_);
  }
  // A package as it arrives from a download: without the run bit.
  void WritePackage(const std::string& name, const std::string& script) {
    WriteFile(name, "#!/bin/sh\n" + script);
    ASSERT_EQ(::chmod(Path(name).c_str(), 0644), 0);
  }
  // A stand-in for pkexec in a system folder of the test's own.
  void InstallPkexec(const std::string& script) {
    WriteFile("bin/pkexec", "#!/bin/sh\n" + script);
    ASSERT_EQ(::chmod(Path("bin/pkexec").c_str(), 0755), 0);
    savedFolders_ = os::SetSystemProgramFolders({Path("bin")});
  }
  bool Executable(const std::string& name) {
    struct stat st {};
    return ::stat(Path(name).c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
  }
  double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  std::vector<std::string> savedFolders_;
};

TEST_F(SelfExtractorTest, APackageThatFailsAfterItBeganStillCountsAsRun) {
  TForm2& f = Form();
  // The marker at once, then extraction, then a failure code.
  WritePackage("setup.exe", "echo \"$@\" > args.txt\n: > 0.txt\nsleep 0.5\necho x > extracted.txt\nexit 5\n");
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

TEST_F(SelfExtractorTest, APackageInASubFolderIsAwaitedByItsProcessAndRunsInTheLauncherFolder) {
  TForm2& f = Form();
  WritePackage("pack/part1.exe", "pwd > where.txt\nsleep 0.3\n: > 0.txt\nsleep 1\necho done > done.txt\n");
  EXPECT_TRUE(f.RunSelfExtractor("pack\\part1.exe"));
  EXPECT_EQ(ReadFile("done.txt"), "done\n");
  EXPECT_EQ(ReadFile("where.txt"), std::filesystem::canonical(Dir()).string() + "\n");
  EXPECT_EQ(ConsoleLines(), kFullRun);
}

TEST_F(SelfExtractorTest, APackageThatEndsWithoutTheMarkerFails) {
  TForm2& f = Form();
  WritePackage("broken.exe", "exit 0\n");
  const auto start = Clock::now();
  EXPECT_FALSE(f.RunSelfExtractor("broken.exe"));
  EXPECT_LT(SecondsSince(start), 1.5);
  EXPECT_NE(ReadFile("ComboError.log").find("broken.exe ended with status 0 before it began to extract"),
            std::string::npos);
  EXPECT_EQ(ConsoleLines(), std::vector<std::string>{"等待自解压开始"});
  EXPECT_TRUE(BoxLines().empty());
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

TEST_F(SelfExtractorTest, ARefusedElevationIsTheCancelledCase) {
  InstallPkexec("exit 126\n");
  TForm2& f = Form();
  f.packageRun.elevation = logic::Elevation::Pkexec;
  WritePackage("setup.exe", ": > 0.txt\necho ran > ran.txt\n");
  EXPECT_FALSE(f.RunSelfExtractor("setup.exe"));
  EXPECT_EQ(BoxLines(), std::vector<std::string>{"[错误] 操作被用户取消"});
  EXPECT_FALSE(Exists("ran.txt"));
}

TEST_F(SelfExtractorTest, AGrantedElevationRunsThePackageInTheLauncherFolder) {
  // pkexec runs its program elsewhere; the launcher's start must bring it back.
  InstallPkexec("echo \"$@\" > pkexec-args.txt\ncd /\nexec \"$@\"\n");
  TForm2& f = Form();
  f.packageRun.elevation = logic::Elevation::Pkexec;
  WritePackage("setup.exe", ": > 0.txt\npwd > where.txt\n");
  EXPECT_TRUE(f.RunSelfExtractor("setup.exe"));
  EXPECT_EQ(ReadFile("where.txt"), std::filesystem::canonical(Dir()).string() + "\n");
  EXPECT_NE(ReadFile("pkexec-args.txt").find("setup.exe -y -aoa"), std::string::npos);
  EXPECT_EQ(ConsoleLines(), kFullRun);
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

}  // namespace

namespace {

TEST_F(SelfExtractorTest, TheWaitByNameIgnoresLetterCase) {
  TForm2& f = Form();
  const std::string name = "veq_pkg_" + std::to_string(::getpid()) + ".exe";
  std::filesystem::copy_file("/bin/sleep", Path(name));
  ASSERT_EQ(::chmod(Path(name).c_str(), 0755), 0);
  auto child = os::ChildProcess::Start(Path(name), {Path(name), "1"}, "");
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
