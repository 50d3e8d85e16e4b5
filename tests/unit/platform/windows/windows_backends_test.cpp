// The Windows backends of the platform layer where they differ from the
// Linux ones: processes, the named mutex, code page numbers, free space and
// the confinement to the launcher folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/beneath.h"
#include "platform/os/codepage.h"
#include "platform/os/disk_space.h"
#include "platform/os/process_start.h"
#include "platform/os/processes.h"
#include "platform/os/single_instance.h"
#include "platform/os/temp_folder.h"
#include "platform/os/text_file.h"
#include "platform/os/wide_win.h"
#include "platform/ui/picture_size.h"
#include "tests/support/code_page_scope.h"
#include "tests/support/file_helpers.h"

namespace {

std::string OwnProgramName() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring wide(path, n);
  // Keeps what follows the last separator. With none, find_last_of gives npos, and npos + 1 wraps
  // to 0, which keeps the whole name.
  wide = wide.substr(wide.find_last_of(L"\\/") + 1);
  return std::string(wide.begin(), wide.end());  // ASCII: platform_tests.exe
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 0x7F can have.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(WindowsProcesses, TheSnapshotFindsThisProgramByItsFileNameInAnyCase) {
  // The name is searched in capitals, while the snapshot holds it as the file is spelt.
  const std::optional<int> found = os::FindProcessByName(Upper(OwnProgramName()));
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(os::IsProcessAlive(*found));
  EXPECT_TRUE(os::IsProcessRunning(OwnProgramName()));
  EXPECT_FALSE(os::IsProcessRunning("VEQ_no_such_program.exe"));
  EXPECT_FALSE(os::IsProcessAlive(0x7ffffff0));
}

TEST(WindowsProcesses, ArgumentsReachTheChildAsTheyWereGivenAndItsStatusComesBack) {
  os::TempFolder dir;
  const std::string out = dir.path() + "args.txt";
  // Windows hands a process one command line, which the child splits again, so the quoting has to
  // survive that. Blanks and the empty argument need quotes, and a backslash before a quote needs
  // doubling: otherwise the last one in "C:\dir with blank\" would escape the closing quote and
  // swallow the next argument.
  const std::vector<std::string> args = {
      "child", out, "plain", "two words", "", "say \"hi\"", "trailing\\", "C:\\dir with blank\\", "a\\\\\"b", "中文",
  };
  int error = 0;
  std::optional<os::ChildProcess> child = os::ChildProcess::Start(os::NativePath(VEQ_ARGS_CHILD), args, os::NativePath(), &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(child->Wait(os::ChildProcess::kNoTimeLimit), 7);
  std::string expected;
  // The first two are the program's name and the file the child writes to, so the list starts at
  // 2. The empty argument appears as an empty line.
  for (size_t i = 2; i < args.size(); ++i) expected += args[i] + "\n";
  EXPECT_EQ(testing_support::ReadBytes(out), expected);
}

// The shell's "runas" (wine runs it without asking): the arguments arrive
// quoted as CreateProcessW's do, and the status comes back.
TEST(WindowsProcesses, AnElevatedStartGoesThroughTheShellWithItsArguments) {
  os::TempFolder dir;
  const std::string out = dir.path() + "args.txt";
  const std::vector<std::string> args = {"child", out, "-y", "two words", "say \"hi\"", "C:\\dir with blank\\"};
  int error = 0;
  std::optional<os::ChildProcess> child =
      os::ChildProcess::StartElevated(os::NativePath(VEQ_ARGS_CHILD), args, os::NativePath(dir.path()), &error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(child->Wait(os::ChildProcess::kNoTimeLimit), 7);
  EXPECT_EQ(testing_support::ReadBytes(out), "-y\ntwo words\nsay \"hi\"\nC:\\dir with blank\\\n");
  // A program that does not exist gives no child, through the shell as well.
  EXPECT_FALSE(os::ChildProcess::StartElevated(os::NativePath(dir.path() + "missing.exe"), {"missing.exe"},
                                               os::NativePath(), &error));
}

TEST(WindowsProcesses, ATerminatedChildEndsWithTheStatusOfASignal) {
  int error = 0;
  std::optional<os::ChildProcess> child =
      os::ChildProcess::Start(os::NativePath("cmd.exe"), {"cmd.exe", "/c", "ping -n 30 127.0.0.1 >NUL"},
                              os::NativePath(), &error);
  ASSERT_TRUE(child) << error;
  // A limit of 0 only asks: no value means that the child is still running.
  EXPECT_EQ(child->Wait(0), std::nullopt);
  child->Terminate();
  // 143, the status a Unix shell reports for a process ended by SIGTERM, which is signal 15.
  EXPECT_EQ(child->Wait(10000), 128 + 15);
}

TEST(WindowsNamedMutex, ASecondHolderIsRefusedUntilTheFirstLetsGoAndFoldersAreApart) {
  os::TempFolder a, b;
  os::NamedMutex::Result result{};
  // The folder is part of the mutex's identity, so the same name can be held once for each folder.
  // The returned object holds the mutex while it lives, and result tells why there is none.
  std::optional<os::NamedMutex> first = os::NamedMutex::Create(u"VEQ_Test_Mutex", result, a.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
  EXPECT_FALSE(os::NamedMutex::Create(u"VEQ_Test_Mutex", result, a.path()));
  EXPECT_EQ(result, os::NamedMutex::Result::AlreadyExists);
  // The same folder by another spelling is the same mutex.
  std::string shouting = a.path();
  // Windows does not tell folder names apart by case, so the path in capitals still means the
  // folder already held.
  for (char& c : shouting) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(os::NamedMutex::Create(u"VEQ_Test_Mutex", result, shouting));
  EXPECT_EQ(result, os::NamedMutex::Result::AlreadyExists);
  std::optional<os::NamedMutex> other = os::NamedMutex::Create(u"VEQ_Test_Mutex", result, b.path());
  EXPECT_TRUE(other);
  // Destroying the holder lets the mutex go, so the same name and folder can be created again.
  first.reset();
  EXPECT_TRUE(os::NamedMutex::Create(u"VEQ_Test_Mutex", result, a.path()));
  EXPECT_EQ(result, os::NamedMutex::Result::Created);
}

TEST(WindowsCodePages, NamesOfEitherSystemMeanTheSameNumberedCodePage) {
  struct Case {
    const char* name;
    std::string chinese;  // "中文" in it
  } cases[] = {
      {"GBK", "\xD6\xD0\xCE\xC4"}, {"cp936", "\xD6\xD0\xCE\xC4"}, {"936", "\xD6\xD0\xCE\xC4"},
      {"BIG5", "\xA4\xA4\xA4\xE5"}, {"UTF-8", "中文"},
  };
  for (const Case& c : cases) {
    // Sets the code page for this round; the three conversions below depend on it.
    testing_support::CodePageScope scope(c.name);
    EXPECT_EQ(os::Utf8ToAnsi("中文").value(), c.chinese) << c.name;
    EXPECT_EQ(os::AnsiToUtf8(c.chinese).value(), "中文") << c.name;
    EXPECT_EQ(os::AnsiToUtf16(c.chinese).value(), u"中文") << c.name;
  }
  // An empty answer means the code page can be used, other text says why not. An unknown name has
  // a fixed text of its own, while UTF-7 and UTF-16 are known but still refused.
  EXPECT_EQ(os::CodePageProblem("NO-SUCH-CODEPAGE"), os::kUnknownCodePage);
  EXPECT_NE(os::CodePageProblem("UTF-7"), "");
  EXPECT_NE(os::CodePageProblem("UTF-16"), "");
  EXPECT_EQ(os::CodePageProblem("windows-1252"), "");
  // A character the code page lacks becomes '?'.
  testing_support::CodePageScope latin("windows-1252");
  // One '?' stands for the whole character, not one for each of its three UTF-8 bytes.
  EXPECT_EQ(os::Utf8ToAnsi("a中b").value(), "a?b");
}

TEST(WindowsCodePages, ASecondByteThatLooksLikeABackslashIsLeftAlone) {
  testing_support::CodePageScope scope("GBK");
  // "乗" is 0x81 0x5C in GBK: its second byte is no separator.
  EXPECT_EQ(os::ReplaceAnsiCharacter("a\\\x81\x5C\\b", '\\', '/'), "a/\x81\x5C/b");
}

TEST(WindowsDiskSpace, TheTemporaryFolderHasRoomAndAMissingFolderHasNone) {
  os::TempFolder dir;
  EXPECT_GT(os::GetFreeDiskBytes(os::NativePath(dir.path())), 0);
  // -1 marks a failed query, which keeps it apart from 0 for a full disk.
  EXPECT_EQ(os::GetFreeDiskBytes(os::NativePath(dir.path() + "missing/")), -1);
}

TEST(WindowsBeneath, ParentComponentsAndLinksOutOfTheLauncherFolderAreRefused) {
  os::TempFolder outside, launcher;
  testing_support::WriteBytes(outside.path() + "secret.txt", "secret");
  testing_support::WriteBytes(launcher.path() + "inside.txt", "inside");
  ASSERT_TRUE(os::OpenLauncherFolder(launcher.path()));
  // Closes the launcher folder however the test ends, also when a skip or a failed ASSERT returns
  // early, so that later tests are not confined to it. Declared after the two temporary folders,
  // it is destroyed before them.
  struct Close {
    ~Close() { os::CloseLauncherFolder(); }
  } close;
  EXPECT_TRUE(os::File::Open(os::NativePath(launcher.path() + "inside.txt"), "rb"));
  // Cleared first, so that the EXDEV checked below comes from this call.
  errno = 0;
  // The path would lead back to a file inside the folder; the ".." alone is reason enough to
  // refuse it.
  EXPECT_FALSE(os::File::Open(os::NativePath(launcher.path() + "sub/../inside.txt"), "rb"));
  EXPECT_EQ(errno, EXDEV);
  // Paths outside the folder take the plain calls.
  EXPECT_TRUE(os::File::Open(os::NativePath(outside.path() + "secret.txt"), "rb"));
  // The link itself lies in the launcher folder but points out of it, so comparing the text of the
  // paths would not notice.
  const std::wstring link = os::win::Widen(launcher.path() + "out");
  // Windows may deny links to an ordinary account, so a failure here skips the rest instead of
  // failing the test.
  if (!::CreateSymbolicLinkW(link.c_str(), os::win::Widen(outside.path()).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
  }
  // The plain calls follow the link out; the layer's must not.
  if (!testing_support::PathExists(launcher.path() + "out/secret.txt")) {
    GTEST_SKIP() << "the link made here leads nowhere";
  }
  errno = 0;
  EXPECT_FALSE(os::File::Open(os::NativePath(launcher.path() + "out/secret.txt"), "rb"));
  EXPECT_EQ(errno, EXDEV);
  // Making and removing are confined like opening; the last check sees that the file outside is
  // still there.
  EXPECT_FALSE(os::beneath::MakeFolder(os::NativePath(launcher.path() + "out/made")));
  EXPECT_FALSE(os::beneath::Unlink(os::NativePath(launcher.path() + "out/secret.txt")));
  EXPECT_TRUE(testing_support::PathExists(outside.path() + "secret.txt"));
}

TEST(WindowsPictures, TheSystemsDecoderMeasuresAPngAndRefusesWhatIsNone) {
  const std::string png = testing_support::ReadBytes(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/LancherRes/btnBase_1.png");
  // A PNG begins with an 8-byte signature, then the length and the name of the IHDR chunk, 4 bytes
  // each, then width and height. Both numbers end at byte 24, so the reads below stay inside the
  // text.
  ASSERT_GT(png.size(), 24u);
  // Reads four bytes, highest first, as PNG stores its numbers: 00 00 01 2C gives 256 + 44 = 300.
  // The casts keep bytes above 0x7F from turning negative before the shift.
  const auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  std::string error;
  const std::optional<std::pair<int, int>> size = ui::DecodedPictureSize(png, &error);
  ASSERT_TRUE(size) << error;
  EXPECT_EQ(size->first, be32(16));
  EXPECT_EQ(size->second, be32(20));
  // The signature is right but no chunk follows, so a decoder that looked at the first 8 bytes
  // alone would be fooled.
  EXPECT_FALSE(ui::DecodedPictureSize(png.substr(0, 8) + "no picture follows", &error));
  EXPECT_NE(error, "");
}

}  // namespace
