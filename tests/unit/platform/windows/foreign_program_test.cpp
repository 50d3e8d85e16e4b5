// A file that is no Windows program is not started. Windows refuses one;
// wine would run a Linux program as a process of the host, which no
// Windows handle follows, so a caller would wait for its end forever.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/process_start.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"

namespace {

bool Exists(const std::string& path) {
  const std::wstring wide(path.begin(), path.end());  // ASCII paths only
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TEST(WindowsProcesses, AFileThatIsNoWindowsProgramIsRefusedWithoutStartingIt) {
  os::TempFolder dir;
  testing_support::WriteBytes(dir.path() + "package.exe", "\x7f" "ELF\x02\x01\x01 a Linux program");
  testing_support::WriteBytes(dir.path() + "script.exe", "#!/bin/sh\necho ran\n");
  testing_support::WriteBytes(dir.path() + "short.exe", "M");
  std::vector<std::string> programs = {dir.path() + "package.exe", dir.path() + "script.exe", dir.path() + "short.exe"};
  // Under wine the host's programs are on drive Z: with their run bits:
  // these are the ones wine itself would start.
  // What runs leaves a file in the host's /tmp.
  const bool underWine = Exists("Z:/bin/sh");
  if (underWine) programs.push_back("Z:/bin/sh");
  const std::string marker = "/tmp/veq_foreign_program_" + std::to_string(::GetCurrentProcessId());
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    int error = 0;
    std::optional<os::ChildProcess> child =
        os::ChildProcess::Start(os::NativePath(program), {program, "-c", "echo ran >" + marker}, os::NativePath(), &error);
    EXPECT_FALSE(child.has_value());
    EXPECT_EQ(error, ENOEXEC);
  }
  if (underWine) {
    ::Sleep(300);
    EXPECT_FALSE(Exists("Z:" + marker));
    ::DeleteFileW(std::wstring(L"Z:").append(marker.begin(), marker.end()).c_str());
  }
  // A Windows program still starts (cmd.exe is one, also under wine).
  int error = 0;
  std::optional<os::ChildProcess> cmd =
      os::ChildProcess::Start(os::NativePath("cmd.exe"), {"cmd.exe", "/c", "exit 3"}, os::NativePath(), &error);
  ASSERT_TRUE(cmd) << error;
  EXPECT_EQ(cmd->Wait(10000), 3);
}

}  // namespace
