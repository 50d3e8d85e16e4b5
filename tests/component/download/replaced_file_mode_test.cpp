// The bits of a file that a download puts in place of another: the old
// file's, but never its set-id, sticky or others' write bits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/component/download/transfer_fixture.h"

namespace {

using namespace transfer_testing;

TEST_F(TransferTest, ADownloadKeepsTheReplacedFilesBitsButNoSetIdOrOthersWrite) {
  struct Case {
    unsigned oldMode;
    unsigned newMode;
  } cases[] = {{0640, 0640}, {04755, 0755}, {02775, 0775}, {0666, 0664}, {01777, 0775}};
  TForm2& f = Walker();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldMode);
    const std::string name = "game" + std::to_string(n) + ".bin";
    const std::string content = Content(500, static_cast<unsigned>(20 + n++));
    WriteFile(name, "old");
    ASSERT_EQ(::chmod(Path(name).c_str(), c.oldMode), 0);
    ServeScripted(server_, "/" + name, content, {});
    StartEntry(f, "/" + name, rtl::Utf8ToUtf16(name), content);
    ASSERT_TRUE(WalkEnds(f));
    EXPECT_EQ(ReadFile(name), content);
    struct stat st {};
    ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.newMode);
  }
}

}  // namespace
