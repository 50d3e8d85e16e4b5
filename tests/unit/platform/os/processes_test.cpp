/*
 * Checks how running programs are recognised by name and how children are started, awaited and
 * signalled, with a short check of free disk space. Name matching is first tried on tables of
 * made-up process data, then on real children: copies of small system programs whose names contain
 * the test's process id, so that unrelated processes do not match. A new child may need a moment
 * before its name can be seen, so the searches poll. Wait both reports how a child ended and
 * collects it, after which its process id no longer counts as alive.
 */
#include "platform/os/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/os/disk_space.h"
#include "platform/os/process_start.h"
#include "platform/os/text_file.h"
#include "tests/support/file_helpers.h"
#include "tests/support/wait.h"
#include "tests/support/logic_sandbox.h"

namespace {

// Three sources are compared with the wanted name: the last part of the executable's path, the
// last part of argv[0], and the kernel's short name. Case is ignored and both kinds of slash
// separate folders, but the whole last part must be equal: "VEQ_English.exe.bak" and "VEQ_English"
// both fail.
TEST(ProcessNames, MatchByExecutableArgv0OrKernelName) {
  struct Case {
    std::string name, comm, exe, argv0;
    bool match;
  };
  // Linux appends " (deleted)" to the executable's path once the file is removed or replaced, and
  // such a process must still match. In the last row an empty wanted name matches nothing,
  // although it equals the empty fields.
  const std::vector<Case> cases = {
      {"VEQ_English.exe", "sleep", "/opt/game/VEQ_ENGLISH.EXE", "sleep", true},
      {"VEQ_English.exe", "x", "/opt/game/veq_english.exe (deleted)", "", true},
      {"VEQ_English.exe", "sleep", "/usr/bin/sleep", "/opt/game/VEQ_English.EXE", true},
      {"VEQ_English.exe", "", "", "C:\\Games\\VEQ_english.exe", true},
      // The kernel name holds 15 characters whole (a script's name, with
      // the shell as executable) and the first 15 of longer names, which
      // count only when nothing else can be read.
      {"VEQ_English.exe", "VEQ_ENGLISH.EXE", "", "", true},
      {"VEQ_English.exe", "VEQ_English.exe", "/usr/bin/dash", "/bin/sh", true},
      {"VEQ_KAJ_Launcher.exe", "VEQ_KAJ_Launche", "/usr/bin/x", "x", false},
      {"VEQ_English.exe", "VEQ_ENGLISH.EX", "", "", false},
      {"VEQ_English.exe", "sleep", "/usr/bin/sleep", "sleep", false},
      {"VEQ_English.exe", "", "/opt/VEQ_English.exe.bak", "VEQ_English", false},
      {"VEQ_English.exe", "", "/opt/VEQ_English.exe/x", "", false},
      {"VEQ_KAJ_Launcher.exe", "VEQ_KAJ_Launche", "", "", true},
      {"VEQ_KAJ_Launcher.exe", "VEQ_KAJ_Launch", "", "", false},
      {"", "", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ProcessNameMatches(c.name, c.comm, c.exe, c.argv0), c.match)
        << c.name << " comm=" << c.comm << " exe=" << c.exe << " argv0=" << c.argv0;
  }
}

// This overload takes the whole argument list, because under Wine the executable is the loader and
// the Windows program is one of the arguments.
TEST(ProcessNames, AWindowsProgramUnderWineMatchesByItsPathAmongTheLoadersArguments) {
  struct Case {
    std::string comm, exe;
    std::vector<std::string> argv;
    bool match;
  };
  // In the first row argv[1] is again a loader, so the match has to look on to argv[2]. The first
  // program after the loaders decides: with VEQ_JianTi.exe there, a later VEQ_English.exe is only
  // an argument. The cat row shows that arguments count only for a Wine process.
  const std::vector<Case> cases = {
      {"wine64-preloader", "/usr/lib/wine/wine64-preloader",
       {"/usr/lib/wine/wine64-preloader", "/usr/lib/wine/wine64", "Z:\\games\\VEQ_English.exe", "0108"}, true},
      {"wine64-preloader", "/usr/lib/wine/wine64-preloader", {"wine64-preloader", "/games/veq_english.EXE"}, true},
      {"wine-preloader", "", {"wine", "C:\\Program Files\\VEQ_English.exe"}, true},
      // Another Windows program, or the client's name only as its argument.
      {"wine64-preloader", "/usr/lib/wine/wine64-preloader",
       {"wine64-preloader", "/usr/lib/wine/wine64", "Z:\\games\\VEQ_JianTi.exe", "VEQ_English.exe"}, false},
      {"cat", "/usr/bin/cat", {"cat", "/games/VEQ_English.exe"}, false},
      {"wine64-preloader", "/usr/lib/wine/wine64-preloader", {"wine64-preloader"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ProcessNameMatches("VEQ_English.exe", c.comm, c.exe, c.argv), c.match)
        << c.comm << " exe=" << c.exe << " argv1=" << (c.argv.size() > 1 ? c.argv[1] : "");
  }
}

// Starts `program` with argv[0] set to it and the argument 30, in a process
// group of its own; ends the group on destruction.
class ChildProcess {
 public:
  explicit ChildProcess(const std::string& program) {
    os::StartOptions options;
    // The script test may have a sleep running below its shell. A group of their own lets Stop end
    // both without reaching the test process.
    options.group = os::ProcessGroup::Own;
    child_ = os::ChildProcess::Start(os::NativePath(program), {program, "30"}, options);
  }
  ~ChildProcess() { Stop(); }
  bool started() const { return child_.has_value(); }
  // May be called twice, as when a test stops the child early and the destructor follows: the
  // reset leaves nothing for the second call. The wait after the kill collects the child, so a
  // search made right afterwards no longer finds it.
  void Stop() {
    if (!child_) return;
    child_->SignalGroup(SIGKILL);
    child_->Wait(os::ChildProcess::kNoTimeLimit);
    child_.reset();
  }

 private:
  std::optional<os::ChildProcess> child_;
};

TEST(ProcessList, FindsARunningProgramByNameInAnyCase) {
  manifest_test::Sandbox box;
  // A name of our own, so that nothing else on the machine can match it.
  const std::string name = "Veq_Probe_" + std::to_string(::getpid()) + ".EXE";
  const std::string lower = "veq_probe_" + std::to_string(::getpid()) + ".exe";
  const std::string copy = box.path(name);
  std::filesystem::copy_file("/bin/sleep", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  // A name such as LinkedProbe_1234.exe is longer than 15 characters, so the kernel's copy is cut
  // to LinkedProbe_123. As the executable can be read here, the cut name does not count and
  // argv[0] has to make the match.
  const std::string link = box.path("LinkedProbe_" + std::to_string(::getpid()) + ".exe");
  std::filesystem::create_symlink("/bin/sleep", link);

  // Nothing may match before the start, otherwise the later hits would prove nothing.
  EXPECT_FALSE(os::IsProcessRunning(lower));
  {
    ChildProcess child(copy);
    ASSERT_TRUE(child.started());
    // The start returns while the kernel may still be setting up the new
    // program's name and arguments.
    EXPECT_TRUE(testing_support::WaitFor([&] { return os::IsProcessRunning(lower); }));
    EXPECT_TRUE(os::IsProcessRunning(name));
    // One character more must fail, so a running name that is only the beginning of the wanted one
    // is no match.
    EXPECT_FALSE(os::IsProcessRunning(lower + "x"));
    child.Stop();
    EXPECT_FALSE(os::IsProcessRunning(lower));
  }
  {
    // Through a link the executable is sleep; argv[0] and the kernel name carry the name.
    ChildProcess child(link);
    ASSERT_TRUE(child.started());
    const std::string linkName = "linkedprobe_" + std::to_string(::getpid()) + ".EXE";
    EXPECT_TRUE(testing_support::WaitFor([&] { return os::IsProcessRunning(linkName); }));
  }
  {
    // A script is known by its own name only to the kernel (comm); the
    // executable is the shell.
    const std::string script = "vq" + std::to_string(::getpid()) + ".exe";
    // The name is kept short so that the kernel holds it whole: "vq", up to seven digits and
    // ".exe" make at most 13 of the 15 characters.
    box.Write(script, "#!/bin/sh\nsleep \"$1\"\n");
    std::filesystem::permissions(box.path(script), std::filesystem::perms::owner_all);
    ChildProcess child(box.path(script));
    ASSERT_TRUE(child.started());
    EXPECT_TRUE(testing_support::WaitFor([&] { return os::IsProcessRunning("VQ" + script.substr(2)); }));
  }
}

TEST(DiskSpace, FreeBytesOfAFolderAndOfNothing) {
  manifest_test::Sandbox box;
  // A missing folder and an empty path both give -1 rather than 0, which keeps a failure apart
  // from a full disk.
  EXPECT_GT(os::GetFreeDiskBytes(os::AnsiPath(box.dir())), 0);
  EXPECT_EQ(os::GetFreeDiskBytes(os::AnsiPath(box.path("no/such/folder"))), -1);
  EXPECT_EQ(os::GetFreeDiskBytes(os::AnsiPath("")), -1);
}

}  // namespace

namespace {

// A zombie has no readable executable or arguments left, only its kernel name, which is just the
// case where a cut name is accepted. Its state therefore has to rule it out, not its name.
TEST(ProcessList, AnEndedProcessThatWasNotCollectedDoesNotCount) {
  manifest_test::Sandbox box;
  const std::string name = "Veq_Zombie_" + std::to_string(::getpid()) + ".EXE";
  const std::string copy = box.path(name);
  std::filesystem::copy_file("/bin/true", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  auto child = os::ChildProcess::Start(os::NativePath(copy), {copy}, os::NativePath());
  ASSERT_TRUE(child);
  // It ends at once and stays a zombie until collected below.
  const std::string stat = "/proc/" + std::to_string(child->Pid()) + "/stat";
  // The state letter follows the program's name in parentheses, as in "1234 (Veq_Zombie_1234) Z".
  // The name may itself contain a parenthesis, so the last one is searched for, and the letter
  // stands two characters after it.
  ASSERT_TRUE(testing_support::WaitFor([&] {
    const std::string text = testing_support::ReadBytes(stat);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  }));
  EXPECT_FALSE(os::IsProcessRunning(name));
  // The search must not have collected the child: its status is still there to be fetched.
  EXPECT_EQ(child->Wait(os::ChildProcess::kNoTimeLimit), 0);
}

}  // namespace

namespace {

TEST(ChildProcessStart, RunsInItsFolderWithItsArgumentsAndReportsHowItEnded) {
  manifest_test::Sandbox box;
  box.Write("work/.keep", "");
  // The relative file name makes the place of the output prove the working folder. If the read
  // found a line, "got" would be added; with nothing to read it fails at once instead of waiting
  // on a terminal.
  box.Write("tool.sh", "#!/bin/sh\npwd > where.txt\necho \"$1|$2\" >> where.txt\nread line && echo got >> where.txt\nexit 3\n");
  std::filesystem::permissions(box.path("tool.sh"), std::filesystem::perms::owner_all);

  auto child = os::ChildProcess::Start(os::NativePath(box.path("tool.sh")), {"tool.sh", "-y", "-aoa"}, os::NativePath(box.path("work")));
  ASSERT_TRUE(child);
  EXPECT_GT(child->Pid(), 0);
  EXPECT_EQ(child->Wait(10000), 3);
  EXPECT_EQ(child->Wait(0), 3);  // the status stays known
  // The shell prints the folder with links resolved, so the expected path is resolved as well.
  const std::string canonical = std::filesystem::canonical(box.path("work")).string();
  // Standard input is /dev/null: the read finds nothing.
  EXPECT_EQ(box.Read("work/where.txt"), canonical + "\n-y|-aoa\n");

  int error = 0;
  // A program that cannot be run is reported by Start itself: no child object and the system's
  // error code, not a child that ends with an error status.
  EXPECT_FALSE(os::ChildProcess::Start(os::NativePath(box.path("missing.sh")), {"missing.sh"}, os::NativePath(), &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(ChildProcessStart, ARunningChildIsFoundByNameAwaitedWithALimitAndTerminated) {
  manifest_test::Sandbox box;
  const std::string name = "Veq_Wait_" + std::to_string(::getpid()) + ".exe";
  std::filesystem::copy_file("/bin/sleep", box.path(name));
  std::filesystem::permissions(box.path(name), std::filesystem::perms::owner_all);

  auto child = os::ChildProcess::Start(os::NativePath(box.path(name)), {box.path(name), "30"}, os::NativePath());
  ASSERT_TRUE(child);
  // Polls until the search returns exactly this child's id, since the new name may not be visible
  // right after the start.
  ASSERT_TRUE(testing_support::WaitFor([&] { return os::FindProcessByName(name) == child->Pid(); }));
  EXPECT_TRUE(os::IsProcessAlive(child->Pid()));
  const auto before = std::chrono::steady_clock::now();
  // Running out of time gives no status and leaves the child running, so it can still be
  // terminated and awaited below.
  EXPECT_EQ(child->Wait(200), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  child->Terminate();
  // A child ended by a signal reports 128 plus the signal's number, here 128 + 15 = 143, as shells
  // do.
  EXPECT_EQ(child->Wait(5000), 128 + SIGTERM);
  // Wait has collected the child, so its id is free again; the object still remembers the number.
  EXPECT_FALSE(os::IsProcessAlive(child->Pid()));
  EXPECT_EQ(os::FindProcessByName(name), std::nullopt);
}

TEST(ChildProcessStart, OptionsSetTheEnvironmentAndTheOutputFiles) {
  manifest_test::Sandbox box;
  box.Write("work/.keep", "");
  ::setenv("VEQ_PROBE_INHERITED", "kept", 1);
  ::setenv("VEQ_PROBE_REPLACED", "old", 1);
  os::StartOptions options;
  options.workingDir = os::NativePath(box.path("work"));
  // The given variables are laid over the inherited ones: one replaces a value, one is new, and
  // VEQ_PROBE_INHERITED passes through untouched.
  options.environment = {{"VEQ_PROBE_REPLACED", "new"}, {"VEQ_PROBE_ADDED", "added"}};
  options.outputPath = box.path("out.txt");
  options.errorPath = box.path("err.txt");
  // The old text is longer than the new, so a file that was opened without being emptied would
  // keep a visible tail.
  box.Write("out.txt", "an earlier run's output, longer than this one's\n");
  // The script prints the three values, then how many entries env lists for the replaced name,
  // then its folder, so the output begins with "kept|new|added" and "1". The last echo goes to
  // standard error and must land in the other file.
  const std::string script =
      "echo \"$VEQ_PROBE_INHERITED|$VEQ_PROBE_REPLACED|$VEQ_PROBE_ADDED\"; env | grep -c '^VEQ_PROBE_REPLACED='; "
      "pwd; echo oops >&2; exit 4";
  auto child = os::ChildProcess::Start(os::NativePath("/bin/sh"), {"sh", "-c", script}, options);
  ::unsetenv("VEQ_PROBE_INHERITED");
  ::unsetenv("VEQ_PROBE_REPLACED");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(os::ChildProcess::kNoTimeLimit), 4);
  const std::string canonical = std::filesystem::canonical(box.path("work")).string();
  EXPECT_EQ(box.Read("out.txt"), "kept|new|added\n1\n" + canonical + "\n");
  EXPECT_EQ(box.Read("err.txt"), "oops\n");
}

TEST(ChildProcessStart, AChildStandsInTheSessionOrGroupAskedFor) {
  struct Case {
    os::ProcessGroup group;
    bool ownSession, ownGroup;
  };
  // The leader of a new session also leads a new group, hence both flags in the first row. Own
  // changes the group only, and Inherit changes neither.
  const Case cases[] = {
      {os::ProcessGroup::NewSession, true, true},
      {os::ProcessGroup::Own, false, true},
      {os::ProcessGroup::Inherit, false, false},
  };
  for (const Case& c : cases) {
    os::StartOptions options;
    options.group = c.group;
    auto child = os::ChildProcess::Start(os::NativePath("/bin/sleep"), {"sleep", "30"}, options);
    ASSERT_TRUE(child);
    const pid_t pid = child->Pid();
    // The ids are read without polling, so the child must already stand in its session and group
    // when Start returns.
    EXPECT_EQ(::getsid(pid), c.ownSession ? pid : ::getsid(0)) << static_cast<int>(c.group);
    EXPECT_EQ(::getpgid(pid), c.ownGroup ? pid : ::getpgrp()) << static_cast<int>(c.group);
    // A child that inherits shares the test's own group, and a signal to that group would end the
    // test as well, so only the child is signalled.
    if (c.ownGroup) {
      child->SignalGroup(SIGKILL);
    } else {
      child->Signal(SIGKILL);
    }
    EXPECT_EQ(child->Wait(5000), 128 + SIGKILL) << static_cast<int>(c.group);
  }
}

// A started program sees none of the files the launcher has open: neither
// those the launcher's own helpers open nor one opened without close-on-exec.
TEST(ChildProcessStart, AChildInheritsNoOtherDescriptor) {
  manifest_test::Sandbox box;
  box.Write("held.txt", "");
  box.Write("raw.txt", "");
  // Stays open while the child runs, so its absence from the child's list means something.
  os::File held = os::File::Open(os::AnsiPath(box.path("held.txt")), "a");
  ASSERT_TRUE(held);
  EXPECT_NE(::fcntl(::fileno(held.get()), F_GETFD) & FD_CLOEXEC, 0);
  // Opened without O_CLOEXEC, so it would survive the exec by itself; the start has to keep it
  // from the child.
  const int raw = ::open(box.path("raw.txt").c_str(), O_RDONLY);
  ASSERT_GE(raw, 0);
  os::StartOptions options;
  options.outputPath = box.path("fds.txt");
  // (The listing's own descriptor is gone when it is read.)
  const std::string script = "for f in /proc/$$/fd/*; do readlink \"$f\" || :; done";
  auto child = os::ChildProcess::Start(os::NativePath("/bin/sh"), {"sh", "-c", script}, options);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Wait(5000), 0);
  ::close(raw);
  const std::string seen = box.Read("fds.txt");
  // Shows that the listing worked at all; with empty output the two absence checks below would
  // pass for nothing.
  EXPECT_NE(seen.find("fds.txt"), std::string::npos) << seen;  // its own standard output
  EXPECT_EQ(seen.find("held.txt"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("raw.txt"), std::string::npos) << seen;
}

}  // namespace
