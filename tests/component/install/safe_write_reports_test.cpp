// What the player and the logs are told when the safe writer fails.
#include <gtest/gtest.h>

#include "launcher/window/install/safe_write_reports.h"
#include "platform/os/atomic_file.h"
#include "tests/support/launcher_fixture.h"

namespace {

// Runs a table of write requests through SafeWriteFile and checks the return value, the message
// boxes, the error log and stderr for each row. Boxes and log pile up across rows, so a row is
// judged only by what was added since it began.
class SafeWriteReportsTest : public LauncherTest {};

TEST_F(SafeWriteReportsTest, EachFailureHasItsMessage) {
  Form();  // the error log goes to the launcher folder
  WriteFile("part.000", std::string(1000, 'p'));
  // A plain file of this name keeps blocked/sub/ from being created as a folder.
  WriteFile("blocked", "x");
  const std::string renameText = "无法将临时文件 " + Dir() + ".target.bin.";
  struct Case {
    const char* what;
    std::string source;
    // The row past the end asks for 990 + 11 = 1001 bytes of a 1000-byte source, one too many.
    int32_t offset, size;
    std::string target;
    os::FileFaults faults;
    std::vector<std::string> boxes;
    // A failed rename shows no box, only a log entry and stderr text, so it needs its own flag.
    bool renameReported;
  } cases[] = {
      {"success", "part.000", 0, 10, "target.bin", {}, {}, false},
      {"no source", "missing.000", 0, 10, "target.bin", {}, {}, false},
      {"past the end", "part.000", 990, 11, "target.bin", {}, {"[错误] Disk IO error"}, false},
      {"folder blocked", "part.000", 0, 1, "blocked/sub/t.bin", {},
       {"[错误] Create folder error! " + Dir() + "blocked/sub/"}, false},
      {"no temporary name", "part.000", 0, 1, std::string(250, 'n'), {},
       {"[错误] TargetFile " + Dir() + std::string(250, 'n') + " create error File name too long ", "[错误] 未知错误"},
       false},
      {"rename fails", "part.000", 0, 10, "target.bin", {0, 0, 1}, {}, true},
  };
  for (const Case& c : cases) {
    const size_t before = BoxLines().size();
    const std::string logBefore = ReadFile("ComboError.log");
    os::SetFileFaults(c.faults);
    testing::internal::CaptureStderr();
    const int32_t result = SafeWriteFile(os::AnsiPath(Path(c.source)), c.offset, c.size, os::AnsiPath(Path(c.target)));
    const std::string err = testing::internal::GetCapturedStderr();
    os::SetFileFaults({});
    // A missing source gives -2 with no box and no rename text, so the row tables alone cannot
    // predict it and it is named here.
    EXPECT_EQ(result, c.boxes.empty() && !c.renameReported && c.source != "missing.000" ? 0 : -2) << c.what;
    const std::vector<std::string> all = BoxLines();
    const std::vector<std::string> boxes(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(boxes, c.boxes) << c.what;
    const std::string logged = ReadFile("ComboError.log").substr(logBefore.size());
    EXPECT_EQ(logged.find(renameText) != std::string::npos, c.renameReported) << c.what << logged;
    // rfind from position 0 tests for a prefix: stderr must start with the text, while the log may
    // hold it anywhere.
    EXPECT_EQ(err.rfind(renameText, 0) == 0, c.renameReported) << c.what << err;
  }
}

}  // namespace
