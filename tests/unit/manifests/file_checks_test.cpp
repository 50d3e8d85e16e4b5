/*
 * Checks the functions that decide whether a file on disk is the one a list describes: whether it
 * exists, how long it is and what its bytes add up to modulo 256. The parameterised suite compares
 * the checksum with a plain loop over the same bytes, while the single tests cover absent files,
 * folders, very large files and checksum texts. Tests that need files write them into a Sandbox of
 * their own.
 */
#include "launcher/logic/manifests/file_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/logic_sandbox.h"

namespace {

using manifest_test::Sandbox;

// The i / 7 term shifts the sequence, which would otherwise repeat every 256 bytes: byte 7 is 7 *
// 131 + 1 = 918, kept as 150.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Reading through unsigned char counts 0xff as 255, not -1. For "abc" the sum is 97 + 98 + 99 =
// 294, and 294 % 256 = 38, which is 26 in hex.
int32_t SlowSum(const std::string& bytes) {
  unsigned sum = 0;
  for (unsigned char c : bytes) sum += c;
  return static_cast<int32_t>(sum % 256);
}

struct ChecksumCase {
  const char* name;
  std::string bytes;
  std::string text;  // expected "%02x"; empty: compare with the slow sum
};

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the
// object's raw bytes.
void PrintTo(const ChecksumCase& c, std::ostream* os) { *os << c.name; }

class ChecksumTable : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTable, SumsEveryByteOnce) {
  const ChecksumCase& c = GetParam();
  Sandbox box;
  const std::string path = box.Write("f.bin", c.bytes);
  // SlowSum gives 0 to 255, so a failed read, turned into -1 here, cannot pass as a sum.
  const int32_t sum = logic::FileChecksum8(os::NativePath(path)).value_or(-1);
  if (!c.text.empty()) {
    EXPECT_EQ(logic::ChecksumText(sum), c.text);
  }
  EXPECT_EQ(sum, SlowSum(c.bytes));
  EXPECT_EQ(logic::GetFileLength(os::NativePath(path)), static_cast<int32_t>(c.bytes.size()));
}

// The pattern sizes lie one below, on and one above 65536, to catch bytes lost or read twice at a
// block's edge. 256 ones add up to 256, which wraps to 00.
INSTANTIATE_TEST_SUITE_P(
    Files, ChecksumTable,
    ::testing::Values(ChecksumCase{"Abc", "abc", "26"}, ChecksumCase{"Bytes256OfOne", std::string(256, '\1'), "00"},
                      ChecksumCase{"Empty", "", "00"}, ChecksumCase{"OneByteFf", "\xff", "ff"},
                      // Text mode would turn this CR LF into one byte; the sum reads raw bytes.
                      ChecksumCase{"CrLfCountsBothBytes", "\r\n", "17"},
                      ChecksumCase{"ExactlyOneChunk", Pattern(65536), ""},
                      ChecksumCase{"OneChunkAndOneByte", Pattern(65537), ""},
                      ChecksumCase{"ChunkMinusOne", Pattern(65535), ""},
                      ChecksumCase{"SeveralChunksAndATail", Pattern(3 * 65536 + 12345), ""}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) { return info.param.name; });

TEST(FileChecks, MissingFileCannotBeMeasured) {
  Sandbox box;
  const std::string path = box.path("absent.bin");
  EXPECT_EQ(logic::CheckFileExists(os::NativePath(path)), -2);
  EXPECT_EQ(logic::GetFileLength(os::NativePath(path)), std::nullopt);
  EXPECT_EQ(logic::FileChecksum8(os::NativePath(path)), std::nullopt);
}

TEST(FileChecks, ExistenceOfEmptyPathFolderAndFile) {
  Sandbox box;
  box.Write("sub/f.txt", "x");
  EXPECT_EQ(logic::CheckFileExists(os::NativePath("")), -2);
  EXPECT_EQ(logic::CheckFileExists(os::NativePath(box.path("sub"))), -2);
  EXPECT_EQ(logic::CheckFileExists(os::NativePath(box.path("sub/f.txt"))), 0);
  // The backslash must come out of ToNative as a folder separator, or sub/f.txt would not be
  // found.
  EXPECT_EQ(logic::CheckFileExists(os::ToNative(os::AnsiPath(box.path("sub\\f.txt")))), 0);
  // A folder is no file to measure either.
  EXPECT_EQ(logic::GetFileLength(os::NativePath(box.path("sub"))), std::nullopt);
}

// Lengths are signed 32-bit: from 2 GiB on a file is out of range, and such a
// file never matches an entry, not even one that lists -1 and 00.
TEST(FileChecks, FilesOf2GiBAndMoreAreOutOfRange) {
  Sandbox box;
  struct Case {
    off_t size;
    int32_t length;
  };
  for (const Case& c : {Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{0x80000000LL, -1}, Case{0x100000005LL, -1}}) {
    SCOPED_TRACE(c.size);
    const std::string path = box.path("sparse.bin");
    // O_TRUNC resets the shared path for each case, and ftruncate sets the length without writing
    // gigabytes of data.
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, c.size), 0);
    ::close(fd);
    EXPECT_EQ(logic::GetFileLength(os::NativePath(path)), c.length);
    if (c.length < 0) {
      // The length -1 and the sum 0 are values here, not nullopt, so an entry with -1 and 00 would
      // equal both; FileMatches has to refuse it all the same.
      EXPECT_EQ(logic::FileChecksum8(os::NativePath(path)), 0);
      EXPECT_FALSE(logic::FileMatches(os::NativePath(path), -1, "00"));
    }
  }
}

TEST(FileChecks, ChecksumTextComparisonIgnoresCaseOnly) {
  EXPECT_TRUE(logic::ChecksumTextEquals("A7", "a7"));
  EXPECT_TRUE(logic::ChecksumTextEquals("0a", "0A"));
  EXPECT_FALSE(logic::ChecksumTextEquals("a7", "a8"));
  EXPECT_FALSE(logic::ChecksumTextEquals("a7", "a7 "));
  EXPECT_FALSE(logic::ChecksumTextEquals("", "00"));
  EXPECT_EQ(logic::ChecksumText(10), "0a");
}

TEST(FileChecks, FileMatchesLengthAndChecksum) {
  Sandbox box;
  const std::string path = box.Write("f.bin", std::string(10, '\1'));  // sum 10: "0a"
  EXPECT_TRUE(logic::FileMatches(os::NativePath(path), 10, "0a"));
  EXPECT_TRUE(logic::FileMatches(os::NativePath(path), 10, "0A"));
  EXPECT_FALSE(logic::FileMatches(os::NativePath(path), 11, "0a"));
  EXPECT_FALSE(logic::FileMatches(os::NativePath(path), 10, "0b"));
  // An absent file must differ from an empty one, which matches the same 0 and 00 below.
  EXPECT_FALSE(logic::FileMatches(os::NativePath(box.path("absent")), 0, "00"));
  EXPECT_TRUE(logic::FileMatches(os::NativePath(box.Write("empty", "")), 0, "00"));
}

TEST(FileChecks, TableEntryNeedsItsNameAndChecksumWithinTheirLimits) {
  Sandbox box;
  manifest_test::ScopedCurrentFolder here(box.dir());
  box.Write("f.bin", std::string(10, '\1'));
  logic::STRUCT_DOWNLOAD_URL_TABLE entry;
  entry.fileName = u"f.bin";
  entry.size = 10;
  entry.checksum = u"0A";
  entry.needVerify = true;
  EXPECT_TRUE(logic::TableEntryMatches(entry));
  entry.checksum = u"0b";
  EXPECT_FALSE(logic::TableEntryMatches(entry));
  entry.needVerify = false;  // nothing to check: a match
  EXPECT_TRUE(logic::TableEntryMatches(entry));
  entry.needVerify = true;
  // The text starts with the right sum, but the 62 spaces bring it to 64 characters and are not
  // ignored.
  entry.checksum = u"0a" + std::u16string(62, u' ');
  EXPECT_FALSE(logic::TableEntryMatches(entry));
}

}  // namespace
