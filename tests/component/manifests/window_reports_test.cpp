// What the window reports for the logic's refusals: the boxes and the
// ComboError.log lines, with their exact texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/window/core/text_services.h"
#include "launcher/window/manifests/file_check_reports.h"
#include "launcher/window/manifests/path_refusals.h"
#include "tests/support/launcher_fixture.h"

namespace {

// Each test notes how many box lines exist, calls the reporting functions directly, and compares
// only the lines added since then. SetUp creates the form first, so boxes from its start-up fall
// before that mark. Accepted input is tried before refused input under the same mark, so a stray
// box from either breaks the exact comparison.
class WindowReportsTest : public LauncherTest {
 protected:
  void SetUp() override { Form(); }
  std::vector<std::string> BoxesFrom(size_t first) const {
    const std::vector<std::string> lines = BoxLines();
    // Clamping keeps the start iterator within the vector: with 2 lines and first = 5 the result
    // is empty, not undefined behaviour.
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
                                    lines.end());
  }
};

TEST_F(WindowReportsTest, RefusedPathIsLoggedAndShown) {
  const size_t first = BoxLines().size();
  EXPECT_EQ(ResolveInsideOrRefuse(os::AnsiPath(Dir()), "data/a.pak", "delete"), Dir() + "data/a.pak");
  EXPECT_TRUE(BoxesFrom(first).empty());

  EXPECT_FALSE(ResolveInsideOrRefuse(os::AnsiPath(Dir()), "../secret.txt", "delete").has_value());
  EXPECT_EQ(BoxesFrom(first), std::vector<std::string>{"[错误] The path \"../secret.txt\" leaves the launcher folder "
                                                       "(parent folder component); nothing was done for it"});
  const std::string log = ReadFile("ComboError.log");
  // The search starts at the closing bracket, so the text before it may vary, while \r\n pins the
  // line's end.
  EXPECT_NE(log.find("] Refused to delete \"../secret.txt\": parent folder component\r\n"), std::string::npos) << log;
}

TEST_F(WindowReportsTest, FileThatCannotBeOpenedShowsTheOpenError) {
  const size_t first = BoxLines().size();
  WriteFile("three.bin", std::string(3, '\1'));
  EXPECT_EQ(GetFileLengthOrReport(Path("three.bin")), 3);
  // Three bytes of value 1 sum to 3, the same number as the length.
  EXPECT_EQ(FileChecksum8OrReport(Path("three.bin")), 3);
  EXPECT_TRUE(BoxesFrom(first).empty());

  const std::string absent = Path("absent.bin");
  EXPECT_EQ(GetFileLengthOrReport(absent), 0);
  EXPECT_EQ(FileChecksum8OrReport(absent), 0);
  const std::string box = "[错误] File " + absent + " open error";
  // An empty file also has length 0, so only the box reveals the failure; each call adds its own.
  EXPECT_EQ(BoxesFrom(first), (std::vector<std::string>{box, box}));
}

TEST_F(WindowReportsTest, OverLongTextsShowTheirBoxes) {
  const size_t first = BoxLines().size();
  EXPECT_EQ(WideToAnsiLimited(std::u16string(1023, u'a')).value().size(), 1023u);
  EXPECT_FALSE(WideToAnsiLimited(std::u16string(1024, u'a')).has_value());
  ShowFieldTooLongBox();
  EXPECT_EQ(BoxesFrom(first),
            (std::vector<std::string>{"[错误] 转换后的字符串长度超过目标数组大小。", "[错误] !转换字符串太长错误 "}));
}

}  // namespace
