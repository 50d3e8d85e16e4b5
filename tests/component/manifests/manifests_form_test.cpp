// Version info, file lists and file checks on a headless window: what the
// window's fields, console and boxes show, and which files are removed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/os/temp_folder.h"
#include "tests/support/code_page_scope.h"
#include "tests/support/file_helpers.h"
#include "tests/support/launcher_fixture.h"

namespace {

// Places small version files, file lists and payload files in the launcher folder, calls the
// form's methods directly and compares what they leave behind. Version info ends up in
// form.versionInfo. A file list ends up in form.walk, whose table then decides which files are
// verified or deleted, so several tests fill that table by hand instead of loading a list. Bad
// input is expected to show in return values, boxes or ComboError.log while earlier state stays
// usable. Console checks count the lines before the call, because the window may have written some
// already.
class ManifestsTest : public LauncherTest {
 protected:
  // The start is clamped to the line count, so asking for lines from 8 on when there are 5 gives
  // an empty vector instead of an iterator past the end.
  std::vector<std::string> ConsoleFrom(size_t first) {
    const std::vector<std::string> lines = ConsoleLines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())),
                                    lines.end());
  }
};

TEST_F(ManifestsTest, VersionInfoFillsTheWindowAndListsTheSortedRecords) {
  // The newest record comes first and two records share version 10201, so the test sees both the
  // sorting and what happens to equal versions. The size 5000000000 does not fit in 32 bits.
  WriteFile("VEQ_VersionInfo.txt",
            "3\n10200\n5000000000\nhttps://h/full.txt\nhttps://h/promo.png\n"
            "update,10300,u3,1,30\nupdate,10201,u1a,0,10\nupdate,10201,u1b,0,20\n");
  TForm2& form = Form();
  const size_t before = ConsoleLines().size();
  form.LoadVersionInfo();
  EXPECT_EQ(form.versionInfo.updateCount, 3);
  EXPECT_EQ(form.versionInfo.fullVersion, 10200);
  EXPECT_EQ(form.versionInfo.fullInstallBytes, 5000000000LL);
  EXPECT_EQ(form.versionInfo.fullFileListUrl, "https://h/full.txt");
  EXPECT_EQ(form.versionInfo.promoImageUrl, "https://h/promo.png");
  ASSERT_EQ(form.versionInfo.versionList.size(), 3u);
  // The record that was first in the file is last after sorting, and its address and launcher flag
  // must have moved with its version.
  EXPECT_EQ(form.versionInfo.versionList[2].fileListUrl, "u3");
  EXPECT_EQ(form.versionInfo.versionList[2].launcherFlag, 1);
  // Each line after the heading gives a record's position in the file and then its version.
  // Positions 1 and 2 stay in that order, so equal versions keep their file order.
  EXPECT_EQ(ConsoleFrom(before), (std::vector<std::string>{"排序", "1 10201", "2 10201", "0 10300"}));
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(ManifestsTest, MissingVersionInfoResetsTheHeaderAndAsksForAStep) {
  WriteFile("VEQ_VersionInfo.txt", "1\n10200\n4096\nhttps://h/full.txt\nhttps://h/promo.png\nupdate,10201,u,0,1\n");
  TForm2& form = Form();
  // A good read comes first, so that the failed read below has old values to clear or to keep.
  form.LoadVersionInfo();
  std::filesystem::remove(Path("VEQ_VersionInfo.txt"));
  form.status = logic::STATUS_CHECK_VERSION_DATA;
  // Parking the delay makes the change to 2 visible; without it the test could not tell that the
  // failed load scheduled another step.
  form.stateDelayTicks = TForm2::kParked;
  form.LoadVersionInfo();
  EXPECT_EQ(BoxLines(),
            std::vector<std::string>{"[错误] Unable to obtain updated information, unable to play the game"});
  EXPECT_EQ(form.status, logic::STATUS_NONE);
  EXPECT_EQ(form.stateDelayTicks, 2);
  // The count drops to 0 while the list further down keeps its one record. After a failed read
  // updateCount, not the size of versionList, says how many records count.
  EXPECT_EQ(form.versionInfo.updateCount, 0);
  EXPECT_EQ(form.versionInfo.fullVersion, 0);
  EXPECT_EQ(form.versionInfo.fullFileListUrl, "");
  EXPECT_EQ(form.versionInfo.promoImageUrl, "");
  // Kept from the last good read.
  EXPECT_EQ(form.versionInfo.fullInstallBytes, 4096);
  EXPECT_EQ(form.versionInfo.versionList.size(), 1u);
}

// Numbers that do not fit are written to ComboError.log, where a maintainer
// finds why an update was not offered or a disk check failed.
TEST_F(ManifestsTest, NumbersOutOfRangeAreLogged) {
  // The full size is INT64_MAX plus one. The update version is 2^32 + 10207, so cutting it to 32
  // bits would yield 10207, a believable version that must not be offered.
  WriteFile("VEQ_VersionInfo.txt", "1\n10200\n9223372036854775808\nf\np\nupdate,4294977503,u,0,1\n");
  WriteFile("Version.txt", "4294977503");
  TForm2& form = Form();
  form.LoadVersionInfo();
  EXPECT_EQ(form.versionInfo.fullInstallBytes, INT64_MAX);
  // An update line with an unusable version is dropped, not clamped. That leaves no records, which
  // is why the count of 1 is then logged as exceeding 0 lines.
  EXPECT_TRUE(form.versionInfo.versionList.empty());
  // The installed version is clamped to the largest int32_t, unlike the update version, whose line
  // is dropped.
  EXPECT_EQ(form.ReadLocalVersion(), 2147483647);
  const std::string log = ReadFile("ComboError.log");
  // The expected texts start at the closing bracket, so whatever the log writes before it does not
  // matter.
  for (const char* line :
       {"] VEQ_VersionInfo.txt: full installation size 9223372036854775808 is out of range; read as "
        "9223372036854775807\r\n",
        "] VEQ_VersionInfo.txt: update version 4294977503 is out of range; line ignored\r\n",
        "] VEQ_VersionInfo.txt: update count 1 exceeds its 0 update lines; using 0\r\n",
        "] Version.txt: the version is out of range; read as 2147483647\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(ManifestsTest, LocalVersionFile) {
  TForm2& form = Form();
  // A missing file reads as -1, which keeps it apart from a file that holds 0.
  EXPECT_EQ(form.ReadLocalVersion(), -1);
  form.WriteLocalVersion(20001);
  EXPECT_EQ(ReadFile("Version.txt"), "20001");
  EXPECT_EQ(form.ReadLocalVersion(), 20001);
}

TEST_F(ManifestsTest, FileListFillsTheTable) {
  WriteFile("data/present.bin", std::string(10, '\1'));  // checksum 0a
  // Eleven bytes of 1 add up to 0b, so this file differs from its entry in both length and
  // checksum.
  WriteFile("data/other.bin", std::string(11, '\1'));
  // The count of 5 rules: the sixth line is left out of the table. The entries mix both kinds of
  // slash, a command, a negative size and a checksum in capitals.
  WriteFile("fileList.txt",
            "5\r\n"
            "data\\present.bin,https://h/p,10,0a\r\n"
            "data/other.bin,https://h/o,10,0a\r\n"
            ":Exec,setup.exe,0,00\r\n"
            "new.bin,https://h/n,-20,00\r\n"
            "data/present.bin,https://h/p,10,0A\r\n"
            "ignored,line,1,00\r\n");
  TForm2& form = Form();
  const size_t before = ConsoleLines().size();
  ASSERT_TRUE(form.LoadFileList("fileList.txt"));
  EXPECT_EQ(form.walk.fileListPath, Dir() + "fileList.txt");
  ASSERT_EQ(form.walk.fileTable.size(), 5u);
  // Entries 0 and 4 match the file on disk, with 0a and 0A treated alike. Entry 1 has the wrong
  // content, 2 is a command and 3 does not exist, so these three stay pending.
  const std::vector<bool> pending = {false, true, true, true, false};
  for (size_t i = 0; i < pending.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(form.walk.fileTable[i].needDownload, pending[i]);
    EXPECT_EQ(form.walk.fileTable[i].needVerify, pending[i]);
  }
  // The name keeps the backslash from the list, although the file was found on disk under a
  // forward slash.
  EXPECT_EQ(form.walk.fileTable[0].fileName, u"data\\present.bin");
  EXPECT_EQ(form.walk.fileTable[2].url, u"setup.exe");
  EXPECT_EQ(form.walk.fileTable[3].size, -20);
  // The total covers every entry, including files already present, and the negative size is
  // subtracted: 10 + 10 + 0 - 20 + 10 = 10.
  EXPECT_EQ(form.walk.totalBytes, 10 + 10 + 0 - 20 + 10);
  const std::vector<std::string> console = ConsoleFrom(before);
  // One heading and five entries; the surplus sixth line of the list is not printed either.
  ASSERT_EQ(console.size(), 6u);
  EXPECT_EQ(console[0], "完整下载总共需要下载文件数 5 ");
  EXPECT_EQ(console[1], "编号: 0 (data\\present.bin) (https://h/p) (10) (0a) ");
  EXPECT_EQ(console[3], "编号: 2 (:Exec) (setup.exe) (0) (00) ");
  EXPECT_TRUE(BoxLines().empty());
}

// A list written in GBK names 淺\禱.bin; the second byte of both characters
// is 0x5C, a backslash.
TEST_F(ManifestsTest, AGbkFileListFindsAndDeletesItsFilesUnderTheirUtf8Names) {
  testing_support::CodePageScope codePage("GBK");
  WriteFile("data/淺/禱.bin", std::string(10, '\1'));  // checksum 0a
  // The bytes 9c 5c and b6 5c are one character each, and the other two 5c bytes are separators.
  // Treating each 5c as a separator would break both names apart.
  WriteFile("fileList.txt", "1\r\ndata\\\x9c\x5c\\\xb6\x5c.bin,https://h/p,10,0a\r\n");
  TForm2& form = Form();
  ASSERT_TRUE(form.LoadFileList("fileList.txt"));
  ASSERT_EQ(form.walk.fileTable.size(), 1u);
  EXPECT_EQ(form.walk.fileTable[0].fileName, u"data\\淺\\禱.bin");
  // No download is needed, which shows that the converted name led to the file on disk and that
  // its checksum 0a was compared.
  EXPECT_FALSE(form.walk.fileTable[0].needDownload);
  form.DeleteDownloadedFiles();
  EXPECT_FALSE(Exists("data/淺/禱.bin"));
  // Deletion takes the file but leaves its folder, even though the folder is now empty.
  EXPECT_TRUE(Exists("data/淺"));
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(ManifestsTest, RefusedFileListLeavesTheTable) {
  TForm2& form = Form();
  // The table holds a single entry for the list file itself, and 42 is an arbitrary total. Both
  // serve as markers that a refused list must not touch.
  form.walk.fileTable.assign(1, {u"https://h/fileList.txt", u"fileList.txt", 0, u"", true, false});
  form.walk.totalBytes = 42;
  // Zero, a negative count, a large count with no entries, text instead of a number, and a count
  // of 3 followed by two entries. The last one shows that entries read before the failure do not
  // reach the table.
  for (const char* list : {"0\n", "-1\n", "1000\n", "many\n", "3\na,u,1,01\nb,u,1,01\n"}) {
    SCOPED_TRACE(list);
    WriteFile("fileList.txt", list);
    EXPECT_FALSE(form.LoadFileList("fileList.txt"));
    ASSERT_EQ(form.walk.fileTable.size(), 1u);
    EXPECT_EQ(form.walk.fileTable[0].fileName, u"fileList.txt");
    EXPECT_EQ(form.walk.totalBytes, 42);
  }
  EXPECT_NE(ReadFile("ComboError.log").find("fileList.txt: the list ends before its 3 entries"), std::string::npos);
  // A list that does not exist must fail before the path is replaced, so the marker has to
  // survive.
  form.walk.fileListPath = "before";
  EXPECT_FALSE(form.LoadFileList("fileList_full.txt"));
  EXPECT_EQ(form.walk.fileListPath, "before");
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(ManifestsTest, DeleteDownloadedFilesLeavesTheNewLauncherForTheLoaderOnlyWhenTheUpdateCarriesOne) {
  for (const bool carriesLauncher : {true, false}) {
    SCOPED_TRACE(carriesLauncher ? "launcher flag 1" : "launcher flag 0");
    WriteFile("fileList.txt", "list");
    WriteFile("LoadUpdate/VEQ_KAJ_Launcher.exe", "new launcher");
    WriteFile("LoadUpdate/readme.txt", "r");
    // The log is emptied in each round, so that a removal logged in one round cannot satisfy the
    // check of the next.
    WriteFile("ComboError.log", "");
    TForm2& form = Form();
    form.launcherReplaceNeeded = carriesLauncher;
    form.walk.fileListPath = Path("fileList.txt");
    form.walk.fileTable = {
        {u"u", u"LoadUpdate\\VEQ_KAJ_Launcher.exe", 12, u"00", false, false},
        {u"u", u"LoadUpdate\\readme.txt", 1, u"00", false, false},
    };
    form.DeleteDownloadedFiles();
    // With the flag set the copy stays for the loader to swap in, although the table names it. The
    // readme beside it goes in both rounds, so the exception covers the launcher copy alone.
    EXPECT_EQ(Exists("LoadUpdate/VEQ_KAJ_Launcher.exe"), carriesLauncher);
    EXPECT_EQ(ReadFile("ComboError.log").find("VEQ_KAJ_Launcher.exe removed") != std::string::npos, !carriesLauncher);
    EXPECT_FALSE(Exists("LoadUpdate/readme.txt"));
    EXPECT_FALSE(Exists("fileList.txt"));
  }
  // A copy that no list entry names (a restore record wrote it) goes too.
  WriteFile("LoadUpdate/VEQ_KAJ_Launcher.exe", "planted");
  TForm2& form = Form();
  form.launcherReplaceNeeded = false;
  // With an empty table nothing names the copy, so its removal here must follow from the flag
  // being false.
  form.walk.fileTable.clear();
  form.DeleteDownloadedFiles();
  EXPECT_FALSE(Exists("LoadUpdate/VEQ_KAJ_Launcher.exe"));
}

TEST_F(ManifestsTest, DeleteDownloadedFilesRemovesTheListAndItsFilesOnly) {
  os::TempFolder elsewhere;
  WriteFile("fileList.txt", "list");
  WriteFile("data/a.pak", "a");
  WriteFile("b.txt", "b");
  WriteFile(":Delete", "a file named like a command");
  WriteFile("keep.txt", "k");
  testing_support::WriteBytes(elsewhere.path() + "victim.txt", "v");
  // The link makes "out/victim.txt" look like a path inside the launcher folder while it leads to
  // the other one, so a check of the text alone would let it through.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), Path("out").c_str()), 0);
  // The path ends in a slash, so parent_path() first strips that slash and filename() then yields
  // the folder's own name, which the "../" entry below needs.
  const std::string sibling = std::filesystem::path(elsewhere.path()).parent_path().filename().string();

  TForm2& form = Form();
  form.walk.fileListPath = Path("fileList.txt");
  form.walk.fileTable = {
      {u"u", u"data\\a.pak", 1, u"00", false, false},  // already present: removed as well
      {u"u", u"b.txt", 1, u"00", true, true},
      {u"keep.txt", u":Delete", 0, u"00", true, true},
      {u"u", u"missing.bin", 1, u"00", true, true},
      {u"u", u"out/victim.txt", 1, u"00", true, true},
      {u"u", rtl::Utf8ToUtf16("../" + sibling + "/victim.txt"), 1, u"00", true, true},
      {u"u", rtl::Utf8ToUtf16(elsewhere.path() + "victim.txt"), 1, u"00", true, true},
  };
  form.DeleteDownloadedFiles();
  EXPECT_FALSE(Exists("fileList.txt"));
  EXPECT_FALSE(Exists("data/a.pak"));
  EXPECT_FALSE(Exists("b.txt"));
  EXPECT_TRUE(Exists(":Delete"));
  EXPECT_TRUE(Exists("keep.txt"));
  EXPECT_TRUE(testing_support::PathExists(elsewhere.path() + "victim.txt"));
  // One box for each of the three entries that lead outside the folder. The missing file and the
  // command entry raise none.
  EXPECT_EQ(BoxLines().size(), 3u);
  const std::string log = ReadFile("ComboError.log");
  EXPECT_NE(log.find("Refused to delete \"out/victim.txt\": resolves outside the launcher folder"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Refused to delete \"../" + sibling + "/victim.txt\": parent folder component"),
            std::string::npos);
  EXPECT_NE(log.find("Refused to delete \"" + elsewhere.path() + "victim.txt\": absolute path"), std::string::npos);
}

TEST_F(ManifestsTest, VerifyTableEntry) {
  WriteFile("a7.bin", "\xa7");
  WriteFile("empty.bin", "");
  TForm2& form = Form();
  form.walk.fileTable = {
      {u"u", u"a7.bin", 1, u"A7", true, true},       // 0: uppercase text matches a7
      {u"u", u"a7.bin", 1, u"a7", true, true},       // 1
      {u"u", u"a7.bin", 2, u"a7", true, true},       // 2: other length
      {u"u", u"a7.bin", 1, u"a8", true, true},       // 3: other checksum
      {u"u", u"missing.bin", 0, u"00", true, true},  // 4: missing
      {u"u", u"missing.bin", 0, u"00", true, false}, // 5: nothing to check
      {u"u", u"empty.bin", 0, u"00", true, true},    // 6: empty file
      {u"u", UnicodeString(300, u'x'), 0, u"00", true, true},  // 7: name beyond 255 characters
  };
  // Entry 4 fails because a missing file is not the same as an empty one, even with size 0 and
  // checksum 00. Entry 5 passes without a file because it needs no verification.
  const std::vector<bool> expected = {true, true, false, false, false, true, true, false};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(form.VerifyTableEntry(static_cast<int32_t>(i)), expected[i]) << i;
  }
  EXPECT_FALSE(form.VerifyTableEntry(-1));
  // The table's size is the first index past its end; like -1 it must give false instead of
  // reading outside the table.
  EXPECT_FALSE(form.VerifyTableEntry(static_cast<int32_t>(form.walk.fileTable.size())));
  EXPECT_TRUE(BoxLines().empty());
}

TEST_F(ManifestsTest, VersionLabelOnBothLabelsAndTheReport) {
  TForm2& form = Form();
  // The text is 21 + 300 = 321 characters long, so a limit of 255 anywhere on the way to the
  // labels or the report would show.
  const UnicodeString text = u"Client Packet V1.2.3 " + UnicodeString(300, u'x');
  form.SetVersionLabel(text);
  EXPECT_EQ(form.LabelVersion.Text, text);
  EXPECT_EQ(form.LabelVersionShadow.Text, text);
  EXPECT_NE(StdOut().find("version: " + rtl::Utf16ToUtf8(text) + "\n"), std::string::npos);
}

}  // namespace
