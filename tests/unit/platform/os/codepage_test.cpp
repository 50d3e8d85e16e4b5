// Paths in a two-byte code page: the separator mapping walks characters, and
// names reach the file system in UTF-8.
#include "platform/os/codepage.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <type_traits>

#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "tests/support/code_page_scope.h"
#include "tests/support/file_helpers.h"

namespace {

using testing_support::CodePageScope;

struct PathCase {
  const char* codePage;
  std::string ansi;    // as a file list in that code page holds it
  std::string mapped;  // MapPath: still in the code page
  std::string native;  // ToNative: UTF-8
};

TEST(CodePagePaths, BackslashesAreMappedByCharacterAndNamesBecomeUtf8) {
  const std::vector<PathCase> cases = {
      // 淺 9C 5C, 禱 B6 5C, 籠 BB 5C: the second byte is a backslash.
      {"GBK", "data\\\x9c\x5c\\\xb6\x5c.bin", "data/\x9c\x5c/\xb6\x5c.bin", "data/淺/禱.bin"},
      {"GBK", "\xbb\x5c\\x\\\xbb\x5c", "\xbb\x5c/x/\xbb\x5c", "籠/x/籠"},
      {"GBK", "plain\\ascii", "plain/ascii", "plain/ascii"},
      // 功 A5 5C
      {"BIG5", "\xa5\x5c\\\xa5\x5c.txt", "\xa5\x5c/\xa5\x5c.txt", "功/功.txt"},
      {"UTF-8", "数据\\淺.bin", "数据/淺.bin", "数据/淺.bin"},
      // A lone lead byte at the end starts no character and stays as it is.
      {"GBK", "a\\\x9c", "a/\x9c", "a/\xef\xbf\xbd"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.native);
    CodePageScope scope(c.codePage);
    EXPECT_EQ(os::MapPath(c.ansi), c.mapped);
    EXPECT_EQ(os::ToNative(os::AnsiPath(c.ansi)).str(), c.native);
  }
}

TEST(CodePagePaths, FilesAreCreatedFoundAndRemovedUnderTheirUtf8Names) {
  CodePageScope scope("GBK");
  os::TempFolder dir;
  testing_support::WriteBytes(dir.path() + "淺/keep", "");
  const std::string gbkPath = dir.path() + "\x9c\x5c\\\xb6\x5c.txt";  // 淺\禱.txt
  os::File f = os::File::Open(os::AnsiPath(gbkPath), "w");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.Write("\xb6\x5c\n"));  // the contents keep their code page
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(testing_support::ReadBytes(dir.path() + "淺/禱.txt"), "\xb6\x5c\r\n");
  EXPECT_TRUE(os::FileExists(os::AnsiPath(gbkPath)));
  EXPECT_TRUE(os::RemoveFile(os::AnsiPath(gbkPath)));
  EXPECT_FALSE(testing_support::PathExists(dir.path() + "淺/禱.txt"));
}

// The two kinds of path never turn into each other, or come from a plain
// string, without being asked.
static_assert(!std::is_convertible_v<std::string, os::AnsiPath>);
static_assert(!std::is_convertible_v<std::string, os::NativePath>);
static_assert(!std::is_constructible_v<os::NativePath, os::AnsiPath>);
static_assert(!std::is_constructible_v<os::AnsiPath, os::NativePath>);

TEST(CodePagePaths, ANativeNameIsUsedAsItIsAndAnAnsiOneIsConvertedOnce) {
  CodePageScope scope("GBK");
  os::TempFolder dir;
  testing_support::WriteBytes(dir.path() + "淺/禱.txt", "x");
  // The same UTF-8 bytes read as GBK would name another file.
  EXPECT_TRUE(os::File::Open(os::NativePath(dir.path() + "淺/禱.txt"), "r"));
  EXPECT_FALSE(os::File::Open(os::AnsiPath(dir.path() + "淺/禱.txt"), "r"));
  EXPECT_TRUE(os::File::Open(os::AnsiPath(dir.path() + "\x9c\x5c\\\xb6\x5c.txt"), "r"));
}

// Whether every byte below 0x80, alone and in each pair, goes to UTF-8 and
// back as itself under the current code page.
bool AsciiStandsForItself() {
  auto same = [](const std::string& text) {
    return os::AnsiToUtf8(text) == text && os::Utf8ToAnsi(text) == text;
  };
  for (int a = 0; a < 0x80; ++a) {
    if (!same(std::string(1, static_cast<char>(a)))) return false;
    for (int b = 0; b < 0x80; ++b) {
      if (!same({static_cast<char>(a), static_cast<char>(b)})) return false;
    }
  }
  return true;
}

TEST(CodePageChoice, OnlyCodePagesWhoseAsciiBytesStandForThemselvesAreTaken) {
  struct Case {
    const char* name;
    bool taken;
  };
  const Case cases[] = {
      {"UTF-8", true},        {"GBK", true},          {"BIG5", true},        {"CP1252", true},
      {"GB18030", true},      {"UTF-7", false},       {"UTF-16", false},     {"UTF-16LE", false},
      {"UTF-32", false},      {"ISO-2022-JP", false}, {"ISO-2022-KR", false}, {"ISO-2022-CN", false},
      {"IBM037", false},      {"UTF-7-IMAP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Windows has GB18030 (54936); wine 8 does not.
    if (std::string_view(c.name) == "GB18030" && !::IsValidCodePage(54936)) continue;
#endif
    const std::string before = os::AnsiCodePage();
    EXPECT_EQ(os::SetAnsiCodePage(c.name), c.taken);
    EXPECT_EQ(os::AnsiCodePage(), c.taken ? std::string(c.name) : before);
    EXPECT_EQ(os::CodePageProblem(c.name).empty(), c.taken);
    // The property itself, seen through the conversions the launcher uses.
#ifdef _WIN32
    // Windows converts with fewer of the refused ones than iconv does.
    if (!c.taken && !os::SetAnsiCodePageUnchecked(c.name)) continue;
#endif
    CodePageScope scope(c.name, CodePageScope::Unchecked{});
    EXPECT_EQ(AsciiStandsForItself(), c.taken);
  }
  ASSERT_TRUE(os::SetAnsiCodePage("UTF-8"));
  EXPECT_EQ(os::CodePageProblem("NO-SUCH-CODEPAGE"), os::kUnknownCodePage);
  EXPECT_FALSE(os::SetAnsiCodePage("NO-SUCH-CODEPAGE"));
}

}  // namespace

