/*
 * Follows a file list from its text to the download table. ReadFileListFile turns a count line and
 * the entry lines after it into four text fields each; BuildFileTable turns those fields into
 * typed entries, compares them with the files on disk and collects refused paths and notes on the
 * way. The last tests cover the entry that fetches the list itself and the lengths a server may
 * announce for a download. Tests of the presence check first make the sandbox the current folder,
 * because listed paths are relative to it.
 */
#include "launcher/logic/manifests/file_list.h"

#include <gtest/gtest.h>

#include "platform/os/text_file.h"
#include "tests/support/logic_sandbox.h"

namespace {

using logic::FileListResult;
using manifest_test::Sandbox;

// Each copy ends in a line feed, so the text holds exactly count lines.
std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

// The entries field is compared only when the result is Ok; for a refused list it plays no part.
struct CountCase {
  const char* name;
  std::string text;
  FileListResult result;
  size_t entries;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class FileListCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(FileListCounts, AcceptsOneTo999EntriesThatAreAllThere) {
  const CountCase& c = GetParam();
  Sandbox box;
  std::vector<logic::FileListFields> entries(1);  // left alone unless the list is good
  int32_t count = 0;
  EXPECT_EQ(logic::ReadFileListFile(os::NativePath(box.Write("fileList.txt", c.text)), entries, count), c.result);
  // On failure the vector must still hold its single initial element, which shows that a bad list
  // leaves the caller's entries untouched.
  EXPECT_EQ(entries.size(), c.result == FileListResult::Ok ? c.entries : 1u);
}

// The list of a thousand really has 1000 lines, so only the upper limit on the count can refuse
// it. An empty file fails as a bad count, not as missing lines, because there is no first line to
// read a number from.
INSTANTIATE_TEST_SUITE_P(
    Lists, FileListCounts,
    ::testing::Values(CountCase{"Zero", "0\n", FileListResult::BadCount, 0},
                      CountCase{"Negative", "-1\na,b,1,01\n", FileListResult::BadCount, 0},
                      CountCase{"NotANumber", "files\na,b,1,01\n", FileListResult::BadCount, 0},
                      CountCase{"Empty", "", FileListResult::BadCount, 0},
                      CountCase{"Thousand", "1000\n" + Lines(1000, "a,u,1,01"), FileListResult::BadCount, 0},
                      CountCase{"NineHundredNinetyNine", "999\n" + Lines(999, "a,u,1,01"), FileListResult::Ok, 999},
                      CountCase{"FewerLinesThanTheCount", "3\na,u,1,01\nb,u,1,01\n", FileListResult::MissingLines, 0},
                      // An empty line is still a line; what follows the count is ignored.
                      CountCase{"EmptyEntryLineCounts", "2\r\n\r\nb,u,1,01\r\nextra\r\n", FileListResult::Ok, 2},
                      CountCase{"LastLineWithoutLineEnd", "1\na,u,1,01", FileListResult::Ok, 1}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// A file that is absent gives CannotOpen, while one that exists but is empty gives BadCount.
TEST(FileList, MissingFileCannotBeOpened) {
  Sandbox box;
  std::vector<logic::FileListFields> entries;
  int32_t count = 0;
  EXPECT_EQ(logic::ReadFileListFile(box.native("fileList.txt"), entries, count), FileListResult::CannotOpen);
}

TEST(FileList, SplitsFourFieldsWithTheLastRepeated) {
  Sandbox box;
  std::vector<logic::FileListFields> entries;
  int32_t count = 0;
  ASSERT_EQ(logic::ReadFileListFile(os::NativePath(box.Write("l.txt", "3\r\ndata\\a.pak,http://h/a.pak,120,7F\r\n"
                                                                  ":Exec,pkg.exe\r\nb.txt,http://h/b,12\r\n")),
                                    entries, count),
            FileListResult::Ok);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].fileName, "data\\a.pak");
  EXPECT_EQ(entries[0].url, "http://h/a.pak");
  EXPECT_EQ(entries[0].size, "120");
  EXPECT_EQ(entries[0].checksum, "7F");
  EXPECT_EQ(entries[1].fileName, ":Exec");
  EXPECT_EQ(entries[1].url, "pkg.exe");
  EXPECT_EQ(entries[1].size, "pkg.exe");
  EXPECT_EQ(entries[1].checksum, "pkg.exe");
  EXPECT_EQ(entries[2].checksum, "12");
}

// One list entry, the file it finds on disk and the flags and size expected from it. An empty
// onDisk writes an empty file, which is not the same as "-", where no file is written.
struct TableCase {
  const char* name;
  logic::FileListFields fields;
  std::string onDisk;  // file content at fields.fileName; "-" for none
  bool present;        // both flags false
  int32_t size;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class FileTableFlags : public ::testing::TestWithParam<TableCase> {};

TEST_P(FileTableFlags, MarksPresentFiles) {
  const TableCase& c = GetParam();
  Sandbox box;
  // The presence check takes the path as written, relative to the current
  // folder, which is the launcher folder in use.
  manifest_test::ScopedCurrentFolder inLauncherFolder(box.dir());
  // MapPath turns the listed name into the path to write, so that "sub\\a.bin" lands in the folder
  // sub, where the presence check has to find it.
  if (c.onDisk != "-") box.Write(os::MapPath(c.fields.fileName), c.onDisk);
  const logic::FileTable built = logic::BuildFileTable({c.fields}, box.ansi(""));
  const std::vector<logic::STRUCT_DOWNLOAD_URL_TABLE>& table = built.entries;
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].needDownload, !c.present);
  EXPECT_EQ(table[0].needVerify, !c.present);
  EXPECT_EQ(table[0].size, c.size);
  // With a single entry the total equals its size, even when that is negative.
  EXPECT_EQ(built.totalBytes, c.size);
  EXPECT_TRUE(built.refusals.empty());
  EXPECT_TRUE(built.notes.empty());
}

const std::string kTen(10, '\1');  // sum 10, "0a"

// A size that is not a number reads as 0. So "ten" does not match the ten-byte file, but "none"
// with checksum 00 does match an empty one, which counts as present. A negative size is kept as it
// is, and a command entry such as ":Exec" is marked for download without being refused as a path.
INSTANTIATE_TEST_SUITE_P(
    Entries, FileTableFlags,
    ::testing::Values(TableCase{"PresentFile", {"a.bin", "http://h/a", "10", "0a"}, kTen, true, 10},
                      TableCase{"UppercaseChecksum", {"a.bin", "http://h/a", "10", "0A"}, kTen, true, 10},
                      TableCase{"WrongChecksum", {"a.bin", "http://h/a", "10", "0b"}, kTen, false, 10},
                      TableCase{"OtherLength", {"a.bin", "http://h/a", "11", "0a"}, kTen, false, 11},
                      TableCase{"Absent", {"a.bin", "http://h/a", "10", "0a"}, "-", false, 10},
                      TableCase{"BackslashPath", {"sub\\a.bin", "http://h/a", "10", "0a"}, kTen, true, 10},
                      TableCase{"SizeNotANumber", {"a.bin", "http://h/a", "ten", "00"}, kTen, false, 0},
                      TableCase{"EmptyFileSizeNotANumber", {"a.bin", "http://h/a", "none", "00"}, "", true, 0},
                      TableCase{"CommandEntry", {":Exec", "pkg.exe", "0", "00"}, "-", false, 0},
                      TableCase{"NegativeSize", {"a.bin", "http://h/a", "-20", "00"}, "-", false, -20},
                      TableCase{"LargestSize", {"a.bin", "http://h/a", "2147483647", "00"}, "-", false, 2147483647}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// The total must be wider than 32 bits: 2000000000 + 0 + 2000000000 - 5 = 3999999995, past the
// signed limit of 2147483647. The command entry counts with its size of 0, and the negative size
// is subtracted.
TEST(FileTable, SumsEverySizeAndWidensTheTexts) {
  Sandbox box;
  manifest_test::ScopedCurrentFolder inLauncherFolder(box.dir());
  const logic::FileTable built = logic::BuildFileTable(
      {{"数据/a.pak", "http://h/a", "2000000000", "01"}, {":Delete", "old.txt", "0", "00"},
       {"b", "http://h/b", "2000000000", "02"}, {"c", "http://h/c", "-5", "03"}},
      box.ansi(""));
  const std::vector<logic::STRUCT_DOWNLOAD_URL_TABLE>& table = built.entries;
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(built.totalBytes, 3999999995LL);
  EXPECT_EQ(table[0].fileName, u"数据/a.pak");
  EXPECT_EQ(table[0].url, u"http://h/a");
  EXPECT_EQ(table[0].checksum, u"01");
  EXPECT_EQ(table[1].fileName, u":Delete");
  EXPECT_EQ(table[1].url, u"old.txt");
}

TEST(FileTable, OutsidePathIsRefusedAndNotChecked) {
  Sandbox box;
  // Ten bytes of value 1 match the listed size 10 and checksum 0a. If the check did reach this
  // file, both flags would turn false and the test would notice.
  const std::string outside = box.Write("outside.bin", std::string(10, '\1'));
  std::filesystem::create_directories(box.path("launcher"));
  // The file exists and matches, but lies outside the launcher folder.
  const logic::FileTable built =
      logic::BuildFileTable({{outside, "u", "10", "0a"}, {"../outside.bin", "u", "10", "0a"}}, box.ansi("launcher/"));
  ASSERT_EQ(built.entries.size(), 2u);
  // A refused path stays in the table with both flags set; the refusal is only reported beside it,
  // in list order.
  for (const auto& entry : built.entries) {
    EXPECT_TRUE(entry.needDownload);
    EXPECT_TRUE(entry.needVerify);
  }
  ASSERT_EQ(built.refusals.size(), 2u);
  EXPECT_EQ(built.refusals[0].path, outside);
  // On Windows the temporary folder lies on a drive ("C:/...").
  const bool drive = outside.size() > 1 && outside[1] == ':';
  EXPECT_EQ(built.refusals[0].reason, drive ? "absolute path (drive)" : "absolute path");
  EXPECT_EQ(built.refusals[1].action, "check");
  EXPECT_EQ(built.refusals[1].path, "../outside.bin");
  EXPECT_EQ(built.refusals[1].reason, "parent folder component");
}

// A size past the 32-bit range stops at the bound, which no file of this
// system has, and is noted for the error log.
TEST(FileTable, SizeOutOfRangeSaturatesAndIsNoted) {
  Sandbox box;
  manifest_test::ScopedCurrentFolder inLauncherFolder(box.dir());
  // 4294967296 is 2 to the power of 32, so cutting it to 32 bits would give 0. This empty file
  // with checksum 00 would then count as present and never be downloaded.
  box.Write("a.bin", "");
  const logic::FileTable built = logic::BuildFileTable({{"a.bin", "u", "4294967296", "00"}}, box.ansi(""));
  ASSERT_EQ(built.entries.size(), 1u);
  EXPECT_EQ(built.entries[0].size, 2147483647);
  EXPECT_TRUE(built.entries[0].needDownload);
  EXPECT_EQ(built.totalBytes, 2147483647);
  EXPECT_EQ(built.notes, std::vector<std::string>{"a.bin: size 4294967296 is out of range; read as 2147483647"});
}

// The list's own size and checksum are not given to this function, so the entry carries 0 and an
// empty text, and needVerify must be false for these placeholders not to be compared with the
// download.
TEST(FileTable, FileListDownloadEntryIsFetchedUnchecked) {
  const logic::STRUCT_DOWNLOAD_URL_TABLE entry = logic::FileListDownloadEntry("https://h/10201/fileList.txt", u"fileList.txt");
  EXPECT_EQ(entry.url, u"https://h/10201/fileList.txt");
  EXPECT_EQ(entry.fileName, u"fileList.txt");
  EXPECT_EQ(entry.size, 0);
  EXPECT_TRUE(entry.checksum.empty());
  EXPECT_TRUE(entry.needDownload);
  EXPECT_FALSE(entry.needVerify);
}

}  // namespace

namespace {

// An empty text means no problem. A listed file must be announced with exactly its listed size,
// while the file list, whose length is not known beforehand, only has to stay within
// kMaxFileListBytes.
TEST(FileTable, TheListedSizeIsTheOnlyLengthAServerMayAnnounce) {
  logic::STRUCT_DOWNLOAD_URL_TABLE listed;
  listed.size = 300001;
  listed.needVerify = true;
  // This entry and the file list's both have size 0, so the size alone cannot tell a file that
  // must be empty from one of unknown length.
  logic::STRUCT_DOWNLOAD_URL_TABLE empty = listed;
  empty.size = 0;
  const logic::STRUCT_DOWNLOAD_URL_TABLE list = logic::FileListDownloadEntry("https://h/l.txt", u"fileList.txt");
  const struct {
    const char* what;
    // The entries are held by reference, so listed, empty and list must outlive the array.
    const logic::STRUCT_DOWNLOAD_URL_TABLE& entry;
    int64_t announced;
    std::string problem;
  } cases[] = {
      {"the listed size", listed, 300001, ""},
      {"one byte more", listed, 300002, "the server announces 300002 bytes, the list says 300001"},
      {"one byte less", listed, 300000, "the server announces 300000 bytes, the list says 300001"},
      {"far more", listed, int64_t{1} << 40, "the server announces 1099511627776 bytes, the list says 300001"},
      {"an empty file listed empty", empty, 0, ""},
      {"bytes for a file listed empty", empty, 5, "the server announces 5 bytes, the list says 0"},
      {"a file list", list, 1 << 20, ""},
      {"the largest file list", list, logic::kMaxFileListBytes, ""},
      {"a file list past the cap", list, logic::kMaxFileListBytes + 1,
       "the server announces 16777217 bytes, more than a file list holds (16777216)"},
  };
  for (const auto& c : cases) EXPECT_EQ(logic::AnnouncedLengthProblem(c.entry, c.announced), c.problem) << c.what;
}

}  // namespace
