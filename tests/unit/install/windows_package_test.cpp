// The listing of a Windows self-extracting package's archive, and which of
// its entries may be unpacked into the launcher folder.
#include "launcher/logic/install/windows_package.h"

#include <gtest/gtest.h>

namespace {

// What `7z l -slt -ba` prints, CR LF or LF, fields in 7z's order.
constexpr char kListing[] =
    "Path = data\n"
    "Size = 0\n"
    "Attributes = D drwxr-xr-x\n"
    "\n"
    "Path = 0.txt\r\n"
    "Size = 2\r\n"
    "Attributes = A -rw-r--r--\r\n"
    "CRC = 715FEE0B\r\n"
    "\r\n"
    "Path = data/maps/a.pak\n"
    "Attributes = A\n"
    "\n"
    "Path = link\n"
    "Attributes = A lrwxrwxrwx\n"
    "\n"
    "Path = shortcut\n"
    "Symbolic Link = ../../etc\n"
    "\n"
    "Path = data/Path = odd name.txt\n"
    "Attributes = A -rw-------\n";

TEST(WindowsPackage, ListingGivesEveryEntryAndMarksLinks) {
  const std::vector<logic::ArchiveEntry> entries = logic::ParseArchiveListing(kListing);
  // Blank lines separate the entries, with or without a CR, and the last one counts although no
  // blank line follows it.
  ASSERT_EQ(entries.size(), 6u);
  // A link shows either by the 'l' that starts the Unix mode in its attributes or by a Symbolic
  // Link field. In the last path the second "Path = " belongs to the name, so a line is split at
  // its first separator only.
  const std::vector<std::pair<std::string, bool>> expected = {{"data", false},     {"0.txt", false},
                                                              {"data/maps/a.pak", false}, {"link", true},
                                                              {"shortcut", true}, {"data/Path = odd name.txt", false}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].path, expected[i].first) << i;
    EXPECT_EQ(entries[i].link, expected[i].second) << entries[i].path;
  }
  EXPECT_EQ(entries[1].attributes, "A -rw-r--r--");
  // The marker is 0.txt at the top level of the archive, in either case; the same name inside a
  // folder does not count.
  EXPECT_TRUE(logic::IsStartMarkerEntry(entries[1]));
  EXPECT_FALSE(logic::IsStartMarkerEntry(entries[2]));
  EXPECT_TRUE(logic::IsStartMarkerEntry({"0.TXT", "", false}));
  EXPECT_FALSE(logic::IsStartMarkerEntry({"data/0.txt", "", false}));
}

TEST(WindowsPackage, EntriesThatLeaveTheFolderOrAreLinksAreRefused) {
  // Two dots are refused only as a whole component, after a slash or a backslash alike: "..x" and
  // "a..b" pass, while "data/.." is refused although it leads no higher than the folder itself.
  const std::vector<std::pair<logic::ArchiveEntry, std::string>> cases = {
      {{"data/maps/a.pak", "", false}, ""},
      {{"data/..x/a..b", "", false}, ""},
      {{"../x/e.txt", "", false}, "parent folder component"},
      {{"data/../../e.txt", "", false}, "parent folder component"},
      {{"data\\..\\..\\e.txt", "", false}, "parent folder component"},
      {{"data/..", "", false}, "parent folder component"},
      {{"/tmp/x/e.txt", "", false}, "absolute path"},
      {{"\\\\server\\share\\e.txt", "", false}, "absolute path"},
      {{"C:\\Windows\\e.txt", "", false}, "absolute path (drive)"},
      {{"link", "A lrwxrwxrwx", true}, "a link"},
      {{"", "", false}, "empty path"},
  };
  for (const auto& [entry, reason] : cases) EXPECT_EQ(logic::ArchiveEntryRefusal(entry), reason) << entry.path;
}

TEST(WindowsPackage, SevenZipListsAndUnpacksOnlyA7zArchiveIntoTheFolder) {
  // The -slt switch produces the "Path = " lines that ParseArchiveListing reads, and -ba drops the
  // headings. After "--" nothing is taken as a switch, even with a leading dash.
  EXPECT_EQ(logic::ArchiveListCommand("/usr/bin/7z", "/g/-pkg.exe"),
            (std::vector<std::string>{"/usr/bin/7z", "l", "-t7z", "-slt", "-ba", "--", "/g/-pkg.exe"}));
  // 7z wants the folder joined to -o without a blank, so both form one argument. With -y and -aoa
  // it overwrites existing files without asking.
  EXPECT_EQ(logic::ArchiveExtractCommand("/usr/bin/7z", "/g/pkg.exe", "/g/"),
            (std::vector<std::string>{"/usr/bin/7z", "x", "-t7z", "-y", "-aoa", "-o/g/", "--", "/g/pkg.exe"}));
}

}  // namespace
