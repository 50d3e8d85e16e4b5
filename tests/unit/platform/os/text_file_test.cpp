#include "platform/os/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/os/process_start.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

TEST(TextFile, TextModeWritesCrLfAndReadsItBack) {
  TempFolder dir;
  const std::string path = dir.path() + "t.txt";
  {
    os::File f = os::File::Open(os::AnsiPath(path), "w");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.Write("a\nb\n"));
  }
  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
  os::File f = os::File::Open(os::AnsiPath(path), "r");
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "a\n");
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "b\n");
  EXPECT_FALSE(f.ReadLine(line));
}

TEST(TextFile, ReadLineKeepsLoneCarriageReturnsAndHonoursTheBuffer) {
  TempFolder dir;
  const std::string path = dir.path() + "t.txt";
  WriteBytes(path, "x\ry\r\n" + std::string(1500, 'z') + "\n");
  os::File f = os::File::Open(os::AnsiPath(path), "r");
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "x\ry\n");
  ASSERT_TRUE(f.ReadLine(line, 1024));
  EXPECT_EQ(line, std::string(1023, 'z'));  // an over-long line is read in pieces
  ASSERT_TRUE(f.ReadLine(line, 1024));
  EXPECT_EQ(line, std::string(477, 'z') + "\n");
}

TEST(TextFile, BinaryModeAndBackslashPaths) {
  TempFolder dir;
  {
    os::File f = os::File::Open(os::AnsiPath(dir.path() + "sub\\..\\b.bin"), "wb");
    EXPECT_FALSE(f);  // "sub" does not exist: the '\' became a real separator
  }
  os::File f = os::File::Open(os::AnsiPath(dir.path() + "b.bin"), "wb");
  ASSERT_TRUE(f.Write("a\nb"));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadBytes(dir.path() + "b.bin"), "a\nb");
  EXPECT_TRUE(os::FileExists(os::AnsiPath(dir.path() + "b.bin")));
  EXPECT_TRUE(os::RemoveFile(os::AnsiPath(dir.path() + "b.bin")));
  EXPECT_FALSE(os::FileExists(os::AnsiPath(dir.path() + "b.bin")));
}

TEST(ProcessStart, CommandLinesSplitLikeWindows) {
  using V = std::vector<std::string>;
  EXPECT_EQ(os::SplitCommandLine("VEQ_English.exe 0108"), (V{"VEQ_English.exe", "0108"}));
  EXPECT_EQ(os::SplitCommandLine("  \"a b.exe\"  -y -aoa "), (V{"a b.exe", "-y", "-aoa"}));
  EXPECT_EQ(os::SplitCommandLine("x \"\""), (V{"x", ""}));
  EXPECT_TRUE(os::SplitCommandLine("   ").empty());
}

TEST(ProcessStart, OnlyWebAddressesReachTheOpener) {
  EXPECT_TRUE(os::IsWebAddress("https://example.com/a?b=c"));
  EXPECT_TRUE(os::IsWebAddress("HTTP://example.com/"));
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://x",
                          "-https://x", "https://x y", "https://x\n--arg", "/usr/bin/xterm"}) {
    EXPECT_FALSE(os::IsWebAddress(bad)) << bad;
    EXPECT_FALSE(os::OpenWebAddress(bad)) << bad;
  }
}

}  // namespace

namespace {

// The update service can put any file into the launcher folder, so the
// launcher's own programs come from there and nothing else does.
TEST(ProcessStart, OwnProgramsComeFromTheLauncherFolderAndHelpersNeverDo) {
  TempFolder app, onPath, system, work;
  const std::string log = work.path() + "started.txt";
  auto stub = [&](const std::string& path, const std::string& mark) {
    WriteBytes(path, "#!/bin/sh\necho " + mark + " \"$1\" >> " + log + "\n");
    ::chmod(path.c_str(), 0755);
  };
  for (const char* name : {"veq_probe_tool", "xdg-open", "pkexec", "veq_helper"}) {
    stub(app.path() + name, "launcher-folder");
    stub(onPath.path() + name, "path");
  }
  stub(onPath.path() + "veq_only_on_path", "path");
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (onPath.path() + ":" + savedPath).c_str(), 1);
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

}  // namespace
