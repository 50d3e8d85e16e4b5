// Restore packs and the difference of two game folders: every game file must
// come back byte for byte from its record, with the launcher's checksum.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher/logic/manifests/file_checks.h"
#include "platform/os/atomic_file.h"
#include "platform/os/temp_folder.h"
#include "tests/support/file_helpers.h"
#include "tools/publisher/game_tree.h"
#include "tools/publisher/packages.h"
#include "tools/publisher/publish.h"
#include "tools/publisher/publish_error.h"
#include "launcher/logic/install/restore_records.h"
#include "tools/publisher/site_commands.h"

namespace {

using namespace publisher;
using os::TempFolder;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// Bytes that depend on their position and on the seed. As 131 is odd, i * 131 alone would repeat
// every 256 bytes; i >> 9 adds one for each further 512 bytes, so with seed 0 byte 0 is 0 and byte
// 512 is 1. A block copied from a wrong offset therefore shows up.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
  return bytes;
}

class RestorePack : public ::testing::Test {
 protected:
  // Writes a game file and records it as a member. The seed is the number of members so far, taken
  // before the new one is added, so neighbouring files differ in content even at equal size.
  void Add(const std::string& path, size_t size) {
    const std::string source = game.path() + path;
    std::filesystem::create_directories(std::filesystem::path(source).parent_path());
    WriteBytes(source, Pattern(size, static_cast<unsigned>(members.size())));
    members.push_back({path, source, false, static_cast<int64_t>(size)});
  }
  // Reads the package's record file with the launcher's own parser. A function that returns a
  // value cannot use ASSERT, so a parse failure is noted and an empty record returned, which the
  // caller's checks then reject.
  logic::RestoreFile Read(const Package& package) {
    const std::string image = ReadBytes(out.path() + package.argument);
    logic::RestoreParseResult parsed = logic::ParseRestoreFile(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    EXPECT_TRUE(parsed.file) << parsed.reason;
    return parsed.file ? *parsed.file : logic::RestoreFile{};
  }
  TempFolder game, out;
  std::vector<PackMember> members;
};

TEST_F(RestorePack, EveryRecordHoldsItsFileBytesInAPartBelowTheLimit) {
  Add("a.bin", 700);
  Add("data/maps/b.bin", 300);
  Add("data/maps/empty.bin", 0);
  Add("data/c.bin", 2500);  // larger than a part: a part of its own
  Add("z.bin", 100);
  // A folder has no source and no size. Only the deepest folder is named; the parents above it
  // have to be worked out by the packer.
  members.push_back({"data/void/deeper", "", true, 0});
  const Package package = WriteRestorePackage(members, out.path(), "VEQ_Pack", 1000);

  EXPECT_EQ(package.command, ":Restore");
  EXPECT_EQ(package.argument, "VEQ_Pack.rcf");
  // Only file contents count: 3600 bytes. The empty file and the folder add nothing.
  EXPECT_EQ(package.payloadBytes, 700 + 300 + 2500 + 100);
  std::map<std::string, std::string> parts;
  for (const PackageFile& file : package.files) {
    const std::string path = out.path() + file.name;
    // The list's size and checksum are what the launcher measures.
    EXPECT_EQ(logic::GetFileLength(os::NativePath(path)).value_or(-1), file.size) << file.name;
    EXPECT_EQ(logic::ChecksumText(logic::FileChecksum8(os::NativePath(path)).value()), logic::ChecksumText(file.sum)) << file.name;
    // Keeps the parts by name for the record check below; the record file itself is left out, as
    // it is no part.
    if (file.name != package.argument) parts[file.name] = ReadBytes(path);
  }
  // c.bin exceeds the limit of 1000 and cannot share a part. The other files come to 700 + 300 +
  // 100 = 1100 bytes, too many for one part, so two more are needed.
  EXPECT_EQ(parts.size(), 3u);  // a | c, larger than a part | b, empty, z
  for (const auto& [name, bytes] : parts) {
    EXPECT_TRUE(bytes.size() <= 1000 || bytes.size() == 2500) << name << " " << bytes.size();
  }

  const logic::RestoreFile restore = Read(package);
  EXPECT_EQ(restore.head.partBaseName, "VEQ_Pack");
  std::vector<std::string> folders, files;
  for (const logic::STRUCT_ZUHE_COMMAND& command : restore.commands) {
    const std::string path = command.subFolder + command.name;
    if (command.kind == logic::kRestoreFolderKind) {
      // A file can only be written once its folder exists, so a folder record after the first file
      // record is an error.
      EXPECT_TRUE(files.empty()) << "folders come first: " << path;
      folders.push_back(path);
      continue;
    }
    files.push_back(path);
    const std::string part = logic::RestorePartFileName("VEQ_Pack", command.partIndex);
    ASSERT_TRUE(parts.count(part)) << path;
    // Has to hold before the substr below, which would throw for an offset past the end and
    // quietly return less for a size that runs over it.
    ASSERT_LE(command.offset + command.size, static_cast<int64_t>(parts[part].size())) << path;
    // Records use backslashes; the original on disk is found with forward slashes.
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::string original = ReadBytes(game.path() + relative);
    EXPECT_EQ(parts[part].substr(static_cast<size_t>(command.offset), static_cast<size_t>(command.size)), original)
        << path;
    EXPECT_EQ(command.checksum, logic::ChecksumText(logic::FileChecksum8(os::NativePath(game.path() + relative)).value())) << path;
  }
  // "data" and "data\\maps" come from the files' paths and "data\\void" from the folder below it.
  // Each parent stands before its children, so creating them in this order works.
  EXPECT_EQ(folders, (std::vector<std::string>{"data", "data\\maps", "data\\void", "data\\void\\deeper"}));
  // Files keep the order in which they were added, whichever part holds their bytes.
  EXPECT_EQ(files, (std::vector<std::string>{"a.bin", "data\\maps\\b.bin", "data\\maps\\empty.bin", "data\\c.bin",
                                             "z.bin"}));
}

TEST_F(RestorePack, EmptyFilesStillHaveAPartToComeFrom) {
  Add("empty.txt", 0);
  const Package package = WriteRestorePackage(members, out.path(), "VEQ_Pack", 1000);
  // One part and the record file. The part exists although no file has a byte to put into it.
  ASSERT_EQ(package.files.size(), 2u);
  EXPECT_EQ(package.files[0].name, "VEQ_Pack.000");
  EXPECT_EQ(package.files[0].size, 1);  // never a download of nothing
  const logic::RestoreFile restore = Read(package);
  ASSERT_EQ(restore.commands.size(), 1u);
  // The record still says 0 bytes: the single byte of the part is padding and belongs to no file.
  // The checksum of nothing is 0, written as two digits.
  EXPECT_EQ(restore.commands[0].size, 0);
  EXPECT_EQ(restore.commands[0].checksum, "00");
}

TEST_F(RestorePack, RefusesPartsOf2GiB) {
  Add("a.bin", 10);
  // The file has only 10 bytes, so it is the limit itself that is refused, before any part could
  // grow that large. 2^31 - 1 is the largest size a file list can carry.
  EXPECT_THROW(WriteRestorePackage(members, out.path(), "VEQ_Pack", int64_t{1} << 31), PublishError);
}

TEST(TreeDifference, PacksChangedAndNewFilesAndDeletesRemovedOnes) {
  TempFolder oldDir, newDir;
  const auto put = [](const TempFolder& dir, const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir.path() + path).parent_path());
    WriteBytes(dir.path() + path, bytes);
  };
  // Equal in size and content on both sides, so it must be missing from the packed list below.
  put(oldDir, "same.bin", Pattern(3000000, 1));
  put(newDir, "same.bin", Pattern(3000000, 1));
  std::string late = Pattern(3000000, 2);
  put(oldDir, "late-change.bin", late);
  late[late.size() - 1] ^= 1;  // differs only in its last byte, past the first read
  put(newDir, "late-change.bin", late);
  // The sizes 3 and 4 already tell these two apart.
  put(oldDir, "grown.txt", "abc");
  put(newDir, "grown.txt", "abcd");
  put(oldDir, "gone/old.txt", "x");
  // A file whose name becomes a folder needs both steps: the old file is deleted and the new
  // folder packed with its content.
  put(oldDir, "now-a-folder", "x");
  put(newDir, "now-a-folder/inside.txt", "y");
  put(newDir, "fresh/new.txt", "n");
  // An empty folder has no file that would bring it along, so it has to be a member itself.
  std::filesystem::create_directories(newDir.path() + "empty");

  const TreeChanges changes = CompareTrees(ScanGameTree(oldDir.path()), ScanGameTree(newDir.path()));
  std::vector<std::string> packed;
  // The slash marks folders for the comparison only; the member's path has none.
  for (const PackMember& member : changes.members) packed.push_back(member.path + (member.folder ? "/" : ""));
  EXPECT_EQ(packed, (std::vector<std::string>{"empty/", "fresh/", "fresh/new.txt", "grown.txt", "late-change.bin",
                                              "now-a-folder/", "now-a-folder/inside.txt"}));
  // Only files are listed for deletion. The folder "gone" has disappeared as well, but it is not
  // named.
  EXPECT_EQ(changes.removed, (std::vector<std::string>{"gone/old.txt", "now-a-folder"}));

  // A folder cannot become a file: the launcher deletes only files.
  put(oldDir, "was-folder/f.txt", "x");
  put(newDir, "was-folder", "now a file");
  EXPECT_THROW(CompareTrees(ScanGameTree(oldDir.path()), ScanGameTree(newDir.path())), PublishError);
}

void WriteTree(const std::string& root, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
  WriteBytes(root + path, "x");
}

TEST(GameTreeScan, RefusesLinksHugeFilesBadNamesAndTheLaunchersOwnFiles) {
  // Each entry names a reason and holds a function that puts one unacceptable thing into a folder.
  // The huge file is made by growing an empty one, which sets the length without writing 2 GiB;
  // the comma operator closes the stream first and then yields the path to grow. The letter case
  // of the launcher's own names varies on purpose of the check: they are refused in any of the
  // spellings used here.
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"symbolic link", [](const std::string& d) { std::filesystem::create_symlink("/etc/hostname", d + "link"); }},
      {"2 GiB", [](const std::string& d) { std::filesystem::resize_file((std::ofstream(d + "big").close(), d + "big"), int64_t{1} << 31); }},
      {"comma", [](const std::string& d) { WriteBytes(d + "a,b.txt", "x"); }},
      {"the player's settings", [](const std::string& d) { WriteBytes(d + "VEQ_Launcher.CFG", "x"); }},
      {"the launcher's settings", [](const std::string& d) { WriteBytes(d + "veq_launcher.SETTINGS", "x"); }},
      {"a drive-like name", [](const std::string& d) { WriteBytes(d + "c:evil.txt", "x"); }},
      {"the launcher", [](const std::string& d) { WriteBytes(d + "veq_kaj_launcher.exe", "x"); }},
      {"a waiting launcher", [](const std::string& d) { WriteTree(d, "LoadUpdate/VEQ_KAJ_Launcher.exe"); }},
      {"a package's name", [](const std::string& d) { WriteBytes(d + "VEQ_Update_10001.000", "x"); }},
      {"a download's kept bytes", [](const std::string& d) { WriteTree(d, "data/.a.bin.~kept"); }},
      {"their record", [](const std::string& d) { WriteTree(d, "data/maps/.a.bin.~kept.rec"); }},
  };
  for (const auto& [name, make] : cases) {
    TempFolder dir;
    // An acceptable file in each folder, so the refusal cannot come from the tree being empty.
    WriteBytes(dir.path() + "fine.txt", "ok");
    make(dir.path());
    EXPECT_THROW(ScanGameTree(dir.path()), PublishError) << name;
  }
  TempFolder nested;  // the same names below the top level are game files
  WriteTree(nested.path(), "data/Version.txt");
  WriteTree(nested.path(), "data/LoadUpdate/x");
  // Folders are entries too: data, data/Version.txt, data/LoadUpdate and data/LoadUpdate/x.
  EXPECT_EQ(ScanGameTree(nested.path()).entries.size(), 4u);
  TempFolder sparse;
  std::ofstream(sparse.path() + "just-below").close();
  // 2147483647 bytes, one less than the refused size above, is still accepted and reported in
  // full.
  std::filesystem::resize_file(sparse.path() + "just-below", (int64_t{1} << 31) - 1);
  EXPECT_EQ(ScanGameTree(sparse.path()).entries.at(0).size, (int64_t{1} << 31) - 1);
}

TEST(GameTreeScan, NamesThatDifferOnlyInLetterCaseAreNoted) {
  TempFolder dir;
  // Needs a file system that tells letter case apart, or the first two names would be one file.
  // b.pak exists in one spelling only and must not be reported itself, though its folder is.
  for (const char* name : {"Data/Maps/a.PAK", "data/maps/a.pak", "data/maps/b.pak", "中文/A.txt", "中文/a.txt"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.path() + name).parent_path());
    WriteBytes(dir.path() + name, name);
  }
  const std::vector<std::string> clashes = LetterCaseClashes(ScanGameTree(dir.path()));
  // Two folder levels, one file below them and the file in the last folder. A clash is reported at
  // each level where the spelling differs, the outer one first.
  ASSERT_EQ(clashes.size(), 4u);
  // Only the two names before " differ" are compared, so the rest of the message may change
  // freely.
  EXPECT_EQ(clashes[0].substr(0, clashes[0].find(" differ")), "Data and data");
  EXPECT_EQ(clashes[1].substr(0, clashes[1].find(" differ")), "Data/Maps and data/maps");
  EXPECT_EQ(clashes[2].substr(0, clashes[2].find(" differ")), "Data/Maps/a.PAK and data/maps/a.pak");
  EXPECT_EQ(clashes[3].substr(0, clashes[3].find(" differ")), "中文/A.txt and 中文/a.txt");
  TempFolder plain;
  WriteBytes(plain.path() + "a.pak", "a");
  WriteBytes(plain.path() + "b.pak", "b");
  EXPECT_EQ(LetterCaseClashes(ScanGameTree(plain.path())), std::vector<std::string>{});
}

}  // namespace

namespace {

using namespace publisher;
using testing_support::ReadBytes;
using os::TempFolder;
using testing_support::WriteBytes;

// Every write, flush and rename of the site's answers fails in turn: the
// version info never names a missing package folder, a folder that was not
// announced is taken back, and a refused release can be published again.
TEST(PublishFailure, AReleaseThatCannotBeAnnouncedLeavesNothingBehind) {
  TempFolder game;
  WriteBytes(game.path() + "a.txt", "a");
  // The three numbers choose which write, flush or rename fails, counted from 1; 0 leaves that
  // kind alone. Each function turns n into a fault of one kind.
  const std::vector<std::pair<const char*, os::FileFaults (*)(int)>> kinds = {
      {"write", [](int n) { return os::FileFaults{n, 0, 0}; }},
      {"flush", [](int n) { return os::FileFaults{0, n, 0}; }},
      {"rename", [](int n) { return os::FileFaults{0, 0, n}; }},
  };
  for (const auto& [kind, fault] : kinds) {
    int unannounced = 0;
    // Each n gets a new site, so nothing left by one failure can influence the next.
    for (int n = 1; n <= 8; ++n) {
      TempFolder work;
      const Site site = InitSite(work.path() + "site", "https://127.0.0.1:8443");
      // Whether the release was announced is judged by this file alone: its bytes change when the
      // release goes in.
      const std::string before = ReadBytes(site.Path(kVersionInfoPath));
      // Set only after the site has been created, so the count starts with the operations of the
      // publishing.
      os::SetFileFaults(fault(n));
      bool refused = false;
      try {
        PublishFull(site, game.path(), 10000, {});
      } catch (const PublishError&) {
        refused = true;
      }
      // Cleared before the retry below, which has to run without faults.
      os::SetFileFaults({});
      const bool announced = ReadBytes(site.Path(kVersionInfoPath)) != before;
      // The folder exists exactly when the version info has changed. Both directions matter: an
      // announced folder that is missing breaks downloads, and an unannounced one would be left
      // over.
      EXPECT_EQ(std::filesystem::exists(site.Path("full/10000")), announced) << kind << " " << n;
      // A fault may also strike after the announcement. The release then stands although the call
      // reported an error, so it is not published a second time.
      if (refused && !announced) {
        ++unannounced;
        EXPECT_NO_THROW(PublishFull(site, game.path(), 10000, {})) << kind << " " << n;
      }
    }
    // At least one fault must have struck before the announcement, or the loop would have checked
    // nothing about taking a release back.
    EXPECT_GE(unannounced, 1) << kind;
  }
}

}  // namespace
