/*
 * Starts programs through the different entry points against temporary folders filled with small
 * shell stubs, then reads the files those stubs wrote to learn which copy ran and with which
 * arguments. The lookups depend on process-wide settings: PATH, the opener variable, the
 * application folder and the list of system program folders. Each test therefore saves the
 * settings it changes and puts them back at its end. The started programs have to be waited for
 * before the files are read, since a stub writes its text only while it runs.
 */
#include "platform/os/process_start.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// The update service can put any file into the launcher folder, so the
// launcher's own programs come from there and nothing else does.
TEST(ProcessStart, OwnProgramsComeFromTheLauncherFolderAndHelpersNeverDo) {
  TempFolder app, onPath, system, work;
  const std::string log = work.path() + "started.txt";
  // Each stub appends its folder's mark and its first argument to one shared log, so a line such
  // as "path helper" tells both which folder won and which call started it.
  auto stub = [&](const std::string& path, const std::string& mark) {
    WriteBytes(path, "#!/bin/sh\necho " + mark + " \"$1\" >> " + log + "\n");
    ::chmod(path.c_str(), 0755);
  };
  // The same names stand in both folders with different marks, so a lookup in the wrong place
  // still starts something and shows in the log.
  for (const char* name : {"veq_probe_tool", "xdg-open", "pkexec", "veq_helper"}) {
    stub(app.path() + name, "launcher-folder");
    stub(onPath.path() + name, "path");
  }
  // With no copy in the launcher folder, a fallback to PATH would make this start succeed.
  stub(onPath.path() + "veq_only_on_path", "path");
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (onPath.path() + ":" + savedPath).c_str(), 1);
  // The text is copied before the variable is removed; afterwards the pointer serves only to tell
  // whether it was set.
  const char* savedOpener = std::getenv("VEQ_OPENER");
  const std::string savedOpenerValue = savedOpener ? savedOpener : "";
  ::unsetenv("VEQ_OPENER");
  const std::string savedApp = os::ApplicationDir();
  os::SetApplicationDir(app.path());
  const std::vector<std::string> savedSystem = os::SetSystemProgramFolders({system.path()});

  EXPECT_TRUE(os::WinExec("veq_probe_tool own"));
  EXPECT_FALSE(os::WinExec("veq_only_on_path own"));  // not one of the launcher's
  EXPECT_FALSE(os::WinExec("veq_no_such_program_anywhere"));
  EXPECT_TRUE(os::OpenWebAddress("https://example.com/"));
  auto helper = os::ChildProcess::Start(os::NativePath("veq_helper"), {"veq_helper", "helper"}, os::NativePath());
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->Wait(5000), 0);
  // WinExec and OpenWebAddress give back only a success flag, so their stubs are waited for here,
  // before the log is read.
  EXPECT_EQ(os::CollectStartedPrograms(5000), 0u);
  const std::string started = ReadBytes(log);
  for (const char* line : {"launcher-folder own\n", "path https://example.com/\n", "path helper\n"}) {
    EXPECT_NE(started.find(line), std::string::npos) << line << " in\n" << started;
  }
  EXPECT_EQ(started.find("launcher-folder https://"), std::string::npos) << started;
  EXPECT_EQ(started.find("path own"), std::string::npos) << started;
  EXPECT_EQ(started.find("launcher-folder helper"), std::string::npos) << started;

  // pkexec only from the system's folders: neither PATH nor the launcher folder.
  EXPECT_EQ(os::FindSystemProgram("pkexec"), "");
  stub(system.path() + "pkexec", "system");
  EXPECT_EQ(os::FindSystemProgram("pkexec"), system.path() + "pkexec");

  os::SetSystemProgramFolders(savedSystem);
  os::SetApplicationDir(savedApp);
  ::setenv("PATH", savedPath.c_str(), 1);
  if (savedOpener) ::setenv("VEQ_OPENER", savedOpenerValue.c_str(), 1);
}

// An elevated start is pkexec of the system's folders, given the program's
// full path and its arguments; without pkexec there it does not start.
TEST(ProcessStart, AnElevatedStartRunsTheProgramThroughTheSystemsPkexec) {
  TempFolder system, work;
  const std::vector<std::string> savedSystem = os::SetSystemProgramFolders({system.path()});
  const std::string package = work.path() + "VEQ_Full_10000.exe";
  const std::vector<std::string> args = {package, "-y", "-aoa", "two words"};
  int error = 0;
  EXPECT_FALSE(os::ChildProcess::StartElevated(os::NativePath(package), args, os::NativePath(work.path()), &error));
  EXPECT_EQ(error, ENOENT);
  // One argument per output line shows that "two words" arrives unsplit, and the exit status 3
  // shows that pkexec's own status comes back through Wait.
  WriteBytes(system.path() + "pkexec",
             "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + work.path() + "pkexec-args.txt'\nexit 3\n");
  ASSERT_EQ(::chmod((system.path() + "pkexec").c_str(), 0755), 0);
  std::optional<os::ChildProcess> child =
      os::ChildProcess::StartElevated(os::NativePath(package), args, os::NativePath(work.path()), &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(child->Wait(5000), 3);
  EXPECT_EQ(ReadBytes(work.path() + "pkexec-args.txt"), package + "\n-y\n-aoa\ntwo words\n");
  os::SetSystemProgramFolders(savedSystem);
}

}  // namespace
