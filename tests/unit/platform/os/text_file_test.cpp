/*
 * Checks text and binary files, the splitting of command lines and the filter for web addresses.
 * In text mode a line feed is written as CR LF and read back as a line feed; binary mode leaves
 * bytes alone. The file tests pair os::File with helpers that handle raw bytes, which makes the
 * conversion visible, and close the file before looking at what was written.
 */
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
  // Only a carriage return directly before the line feed is dropped; the one between x and y
  // stays.
  WriteBytes(path, "x\ry\r\n" + std::string(1500, 'z') + "\n");
  os::File f = os::File::Open(os::AnsiPath(path), "r");
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "x\ry\n");
  // The size includes the terminating zero, as with fgets, so 1024 gives 1023 characters. The rest
  // of the line, 1500 - 1023 = 477 and the line feed, comes with the next call.
  ASSERT_TRUE(f.ReadLine(line, 1024));
  EXPECT_EQ(line, std::string(1023, 'z'));  // an over-long line is read in pieces
  ASSERT_TRUE(f.ReadLine(line, 1024));
  EXPECT_EQ(line, std::string(477, 'z') + "\n");
}

TEST(TextFile, BinaryModeAndBackslashPaths) {
  TempFolder dir;
  {
    // If the backslashes stayed ordinary characters, this would create a file with an odd name and
    // succeed.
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
  // An empty pair of quotes is an argument of its own, not nothing.
  EXPECT_EQ(os::SplitCommandLine("x \"\""), (V{"x", ""}));
  EXPECT_TRUE(os::SplitCommandLine("   ").empty());
}

TEST(ProcessStart, OnlyWebAddressesReachTheOpener) {
  EXPECT_TRUE(os::IsWebAddress("https://example.com/a?b=c"));
  EXPECT_TRUE(os::IsWebAddress("HTTP://example.com/"));
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https://", "ftp://x",
                          "-https://x", "https://x y", "https://x\n--arg", "/usr/bin/xterm"}) {
    EXPECT_FALSE(os::IsWebAddress(bad)) << bad;
    // The opener makes the check itself, so a caller that skips IsWebAddress starts nothing
    // either.
    EXPECT_FALSE(os::OpenWebAddress(bad)) << bad;
  }
}

}  // namespace
