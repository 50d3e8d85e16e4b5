// verify on sites damaged on purpose: each damage is reported, naming the
// list and the entry (or record) at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/temp_folder.h"
#include "tests/e2e/publisher/publisher_support.h"
#include "tests/support/file_helpers.h"
#include "tools/publisher/packages.h"
#include "launcher/logic/install/restore_records.h"

namespace {

namespace fs = std::filesystem;
using os::TempFolder;
using publisher_test::Publish;
using publisher_test::RunResult;
using publisher_test::WriteTree;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

// Only the first match of `from` changes, so a caller picks a pattern whose first match is the
// intended one. A missing pattern is a fatal failure raised before the write, which leaves the
// file as it was.
void Replace(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = ReadBytes(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  text.replace(at, from.size(), to);
  WriteBytes(path, text);
}

// Sets field `field` (0 to 3) of the list line that begins with `name`.
void SetField(const std::string& list, const std::string& name, size_t field, const std::string& value) {
  std::string text = ReadBytes(list);
  // The line feed before and the comma after make `name` match a whole first field, never part of
  // a URL or of a longer name. The first line of a list can't match, and that is where the count
  // stands.
  const size_t line = text.find("\n" + name + ",");
  ASSERT_NE(line, std::string::npos) << name;
  size_t start = line + 1;
  // Each pass steps over one comma, so 0 stays on the name, 2 reaches the size and 3 the checksum.
  // The line needs at least `field` commas, or the search runs on into the next lines.
  for (size_t i = 0; i < field; ++i) start = text.find(',', start) + 1;
  // The last field has no comma after it and ends at the line feed. If the file ends there without
  // one, `end` is npos and replace stops at the end of the text.
  const size_t end = text.find_first_of(",\n", start);
  text.replace(start, end - start, value);
  WriteBytes(list, text);
}

// Puts another self-extracting package in place of the update's, with its
// size and checksum in the list, so only the package's contents are at fault.
void ReplacePackage(const std::string& site, const std::string& package) {
  WriteBytes(site + "updates/10001/VEQ_Update_10001.exe", package);
  unsigned sum = 0;
  for (const unsigned char c : package) sum += c;
  char checksum[4];
  // Keeps the low 8 bits of the sum as two hex digits: a sum of 0x1a3 gives "a3". Two digits and
  // the closing NUL fit the buffer.
  std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xff);
  // The new package will rarely have the old length, so the size field must follow it, or verify
  // would report the entry as well as the contents.
  SetField(site + "updates/10001/fileList.txt", "VEQ_Update_10001.exe", 2, std::to_string(package.size()));
  SetField(site + "updates/10001/fileList.txt", "VEQ_Update_10001.exe", 3, checksum);
}

// Rewrites the restore command file (the list entry's size and checksum go
// with it, so only the record itself is at fault).
void EditRestoreFile(const std::string& site, const std::string& folder, const std::string& name,
                     const std::function<void(logic::STRUCT_ZUHE_COMMAND&)>& edit, size_t record) {
  const std::string path = site + folder + name;
  const std::string image = ReadBytes(path);
  logic::RestoreParseResult parsed =
      logic::ParseRestoreFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  // ASSERT leaves just this helper; the loop over the damages looks for the fatal failure before
  // it runs verify.
  ASSERT_TRUE(parsed.file);
  // `record` counts from 0 while verify's reports count from 1, so 1 here is "record 2" there. An
  // index past the end throws.
  edit(parsed.file->commands.at(record));
  // Packing has to accept the bad value, or the damage would never reach the file that verify
  // reads.
  const auto packed = logic::PackRestoreFile(parsed.file->head.partBaseName, parsed.file->commands);
  ASSERT_TRUE(packed);
  WriteBytes(path, std::string(packed->begin(), packed->end()));
  unsigned sum = 0;
  for (const uint8_t c : *packed) sum += c;
  char checksum[8];
  // The text starts with the comma because the replacement below begins at the line's last comma:
  // a sum of 0x1a3 is written as ",a3".
  std::snprintf(checksum, sizeof checksum, ",%02x", sum & 0xff);
  std::string list = ReadBytes(site + folder + "fileList_full.txt");
  const size_t line = list.find(name + ",");
  ASSERT_NE(line, std::string::npos);
  const size_t end = list.find('\n', line);
  // Searching back from the line's end finds the comma before the checksum. The size field is not
  // touched, so an edit must keep the packed length if the record alone is to be at fault.
  const size_t last = list.rfind(',', end);
  list.replace(last, end - last, checksum);
  WriteBytes(site + folder + "fileList_full.txt", list);
}

// One way to damage a good site. `apply` gets the root of a fresh copy, ending in a slash, and
// each piece in `reported` must occur somewhere in verify's output, in whatever order.
struct Damage {
  const char* name;
  std::function<void(const std::string& site)> apply;
  std::vector<std::string> reported;  // pieces of the problem lines
};

TEST(VerifyDamage, NamesTheEntryAtFault) {
  TempFolder work;
  // No service is started in this test. The address just becomes the prefix of the URLs written
  // into the lists, and it returns in the expected messages about missing files.
  const std::string base = "https://127.0.0.1:8443";
  const std::string site = work.path() + "site/";
  ASSERT_EQ(Publish({"init", site, "--base-url", base}).status, 0);
  // The sizes matter to the expected texts: "first file" is 10 bytes and b.bin 3000, so the part
  // file holds 3010 bytes and b.bin lies at 10 to 3010.
  WriteTree(work.path() + "v1/", {{"a.txt", "first file"}, {"data/b.bin", std::string(3000, 'b')}});
  WriteTree(work.path() + "v2/", {{"a.txt", "first file, changed"}, {"data/b.bin", std::string(3000, 'b')}});
  ASSERT_EQ(Publish({"full", work.path() + "v1", "--version", "1.0.0", "--site", site}).status, 0);
  ASSERT_EQ(Publish({"update", work.path() + "v1", work.path() + "v2", "--version", "1.0.1", "--site", site,
                     "--as", "exec"}).status, 0);
  // The undamaged site must pass first; otherwise a problem reported below might not come from the
  // damage.
  const RunResult clean = Publish({"verify", site});
  ASSERT_EQ(clean.status, 0) << clean.output;

  const std::string full = "full/10000/";
  const std::string part = site + full + "VEQ_Full_10000.000";
  const std::vector<Damage> damages = {
      {"a changed byte",
       [&](const std::string& s) {
         std::string bytes = ReadBytes(s + full + "VEQ_Full_10000.000");
         // Byte 2 lies within a.txt, the first 10 bytes of the part, so the list's checksum and
         // the record's checksum both go wrong. Adding 1 turns the 'r' of "first" into 's' and
         // shifts the sum by one, with the size unchanged.
         bytes[2] = static_cast<char>(bytes[2] + 1);
         WriteBytes(s + full + "VEQ_Full_10000.000", bytes);
       },
       {"fileList_full.txt of 1.0.0 entry 1 (VEQ_Full_10000.000): the checksum",
        "VEQ_Full_10000.rcf record 2 (a.txt): the checksum"}},
      {"a truncated part file",
       [&](const std::string& s) { fs::resize_file(s + full + "VEQ_Full_10000.000", 100); },
       {"entry 1 (VEQ_Full_10000.000): the list says 3010 bytes",
        "record 3 (data\\b.bin): bytes 10 to 3010 lie outside its part file"}},
      {"a truncated package",
       [&](const std::string& s) { fs::resize_file(s + "updates/10001/VEQ_Update_10001.exe", 700); },
       {"fileList.txt of 1.0.1 entry 1 (VEQ_Update_10001.exe): the list says"}},
      {"a count too small",
       [&](const std::string& s) { Replace(s + full + "fileList_full.txt", "3\n", "2\n"); },
       {"fileList_full.txt of 1.0.0: the count says 2 but 1 more entry line(s) follow"}},
      {"a count too large",
       [&](const std::string& s) { Replace(s + full + "fileList_full.txt", "3\n", "4\n"); },
       {"fileList_full.txt of 1.0.0: the count says 4 but the list ends"}},
      {"an update count too large",
       [&](const std::string& s) { Replace(s + "api/get-version-info-prod", "\n1\n", "\n2\n"); },
       {"api/get-version-info-prod: the update count says 2, the file holds 1"}},
      {"a download that leaves the launcher folder",
       [&](const std::string& s) {
         // The line feed and the comma tie the match to the entry's name, so its URL still names
         // the existing file.
         Replace(s + full + "fileList_full.txt", "\nVEQ_Full_10000.000,", "\n..\\VEQ_Full_10000.000,");
       },
       {"entry 1 (..\\VEQ_Full_10000.000): the path leaves the launcher folder"}},
      {"a delete that leaves the launcher folder",
       [&](const std::string& s) {
         // The count goes from 2 to 3 along with the inserted line, so the count stays right and
         // the delete becomes entry 1.
         Replace(s + "updates/10001/fileList.txt", "2\n", "3\n:Delete,..\\..\\home\\x,0,00\n");
       },
       {"fileList.txt of 1.0.1 entry 1 (:Delete): deletes a path outside the launcher folder"}},
      {"a restore record that leaves the launcher folder",
       [&](const std::string& s) {
         EditRestoreFile(s, full, "VEQ_Full_10000.rcf", [](logic::STRUCT_ZUHE_COMMAND& c) { c.subFolder = "..\\"; }, 1);
       },
       {"VEQ_Full_10000.rcf record 2 (..\\a.txt): the path leaves the launcher folder"}},
      {"a restore record past its part",
       [&](const std::string& s) {
         // The record keeps its 3000 bytes, so starting at 3000 it would end at 6000, well past
         // the part's 3010.
         EditRestoreFile(s, full, "VEQ_Full_10000.rcf", [](logic::STRUCT_ZUHE_COMMAND& c) { c.offset = 3000; }, 2);
       },
       {"record 3 (data\\b.bin): bytes 3000 to 6000 lie outside its part file VEQ_Full_10000.000"}},
      {"a record of 2 GiB",
       [&](const std::string& s) {
         EditRestoreFile(s, full, "VEQ_Full_10000.rcf",
                         [](logic::STRUCT_ZUHE_COMMAND& c) { c.size = int64_t{1} << 31; }, 2);
       },
       {"record 3 (data\\b.bin): a size or offset below 0 or of 2 GiB and more"}},
      {"a size of 2 GiB in a list",
       [&](const std::string& s) {
         // The same limit in a download list: 2147483648 is exactly 2 GiB.
         SetField(s + "updates/10001/fileList.txt", "VEQ_Update_10001.exe", 2, "2147483648");
       },
       {"entry 1 (VEQ_Update_10001.exe): the size is 2 GiB or more"}},
      {"a wrong checksum in a list",
       [&](const std::string& s) { SetField(s + full + "fileList_full.txt", "VEQ_Full_10000.rcf", 3, "zz"); },
       {"entry 2 (VEQ_Full_10000.rcf): the checksum \"zz\" differs"}},
      {"a package member that leaves the launcher folder",
       [&](const std::string& s) {
         const std::string archive = work.path() + "evil.tar";
         // tar renames the member from evil/x to ../x as it packs, so the archive holds an
         // escaping path while nothing is written outside the work folder.
         ASSERT_EQ(publisher_test::RunShell("cd " + testing_support::ShellQuote(work.path()) +
                                            " && mkdir -p evil && echo x > evil/x && tar -cf evil.tar --transform "
                                            "'s,^evil/x,../x,' evil/x").status, 0);
         // A package is the stub, made for the archive's length, followed directly by the
         // archive's bytes.
         const std::string package = publisher::SfxStub(static_cast<int64_t>(fs::file_size(archive))) + ReadBytes(archive);
         ReplacePackage(s, package);
       },
       {"entry 2 (:Exec) member ../x: the path leaves the launcher folder"}},
      {"a package that is no archive",
       [&](const std::string& s) {
         // The stub is told the true length, 600, so what fails is reading the bytes as an
         // archive.
         const std::string package = publisher::SfxStub(600) + std::string(600, 'z');
         ReplacePackage(s, package);
       },
       {"entry 2 (:Exec): the archive"}},
      {"a missing package file",
       [&](const std::string& s) { fs::remove(s + "updates/10001/VEQ_Update_10001.exe"); },
       {"entry 1 (VEQ_Update_10001.exe): the URL " + base + "/updates/10001/VEQ_Update_10001.exe names no file"}},
      {"a missing picture",
       [&](const std::string& s) { fs::remove(s + "promo/default.png"); },
       {"api/get-version-info-prod (picture URL): the URL " + base + "/promo/default.png names no file"}},
  };
  // Each damage gets its own copy of the good site, so no case sees the damage of another.
  for (const Damage& damage : damages) {
    TempFolder copy;
    fs::copy(site, copy.path() + "site", fs::copy_options::recursive);
    // The publisher keeps this folder beside the site, so the copy needs it under the matching
    // name.
    fs::copy(work.path() + "site.service", copy.path() + "site.service", fs::copy_options::recursive);
    // The lists name the original site's URLs, which this copy serves too.
    damage.apply(copy.path() + "site/");
    // A failed ASSERT in `apply` or its helpers returns from that function alone. Without this
    // check verify would run on a site that may not be damaged.
    if (::testing::Test::HasFatalFailure()) return;
    const RunResult verify = Publish({"verify", copy.path() + "site"});
    // Status 1 means that problems were found, where the undamaged site gave 0.
    EXPECT_EQ(verify.status, 1) << damage.name << "\n" << verify.output;
    for (const std::string& piece : damage.reported)
      EXPECT_NE(verify.output.find(piece), std::string::npos) << damage.name << ": " << piece << "\n" << verify.output;
  }
}

}  // namespace
