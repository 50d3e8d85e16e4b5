// fileList.txt as the launcher reads it, then the file table built from it
// in a launcher folder that holds a present file and a few symbolic links.
// Invariants: the count is 1 to 999 and matches the entries, no field is
// longer than 1023 characters, a failed read leaves the entries alone, the
// table sums every size, a file counts as present only when it is inside the
// folder with the listed length and checksum, and every path the table keeps
// for writing stays inside the folder. Every input is read as UTF-8 and as
// GBK, whose second bytes include '\\'.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/manifests/file_list.h"
#include "launcher/logic/manifests/safe_path.h"
#include "platform/os/codepage.h"
#include "platform/os/text_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/file_helpers.h"

namespace {

size_t LineCount(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

bool PresentWithListedContent(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry, const logic::FileListFields& fields) {
  if (!fuzz::StaysInside(fuzz::LauncherFolder(), fields.fileName)) return false;
  const std::string content = testing_support::ReadBytes(fuzz::LauncherFolder() + os::ToNative(os::AnsiPath(fields.fileName)).str());
  unsigned sum = 0;
  for (char c : content) sum += static_cast<unsigned char>(c);
  std::string checksum = fields.checksum;
  std::transform(checksum.begin(), checksum.end(), checksum.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  char expected[8];
  std::snprintf(expected, sizeof expected, "%02x", sum % 256);
  return static_cast<int64_t>(content.size()) == entry.size && checksum == expected;
}

void CheckFileList(std::string_view text, const std::string& path) {
  const std::string& folder = fuzz::LauncherFolder();

  std::vector<logic::FileListFields> entries(1, logic::FileListFields{"x", "y", "1", "00"});
  int32_t count = -12345;
  const logic::FileListResult result = logic::ReadFileListFile(os::NativePath(path), entries, count);
  FUZZ_CHECK(result != logic::FileListResult::CannotOpen);
  FUZZ_CHECK((result == logic::FileListResult::BadCount) == (count < 1 || count > 999));
  if (result != logic::FileListResult::Ok) {
    FUZZ_CHECK(entries.size() == 1 && entries[0].fileName == "x" && entries[0].checksum == "00");
    if (result == logic::FileListResult::MissingLines) FUZZ_CHECK(LineCount(text) <= static_cast<size_t>(count));
    return;
  }
  FUZZ_CHECK(entries.size() == static_cast<size_t>(count));
  for (const logic::FileListFields& fields : entries) {
    for (const std::string* field : {&fields.fileName, &fields.url, &fields.size, &fields.checksum}) {
      FUZZ_CHECK(field->size() <= 1023);
      FUZZ_CHECK(field->find_first_of("\r\n") == std::string::npos);
    }
  }

  const logic::FileTable table = logic::BuildFileTable(entries, os::AnsiPath(folder));
  FUZZ_CHECK(table.entries.size() == entries.size());
  FUZZ_CHECK(table.refusals.size() <= entries.size());
  int64_t total = 0;
  size_t refused = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const logic::STRUCT_DOWNLOAD_URL_TABLE& entry = table.entries[i];
    total += entry.size;
    FUZZ_CHECK(entry.needDownload == entry.needVerify);
    if (logic::IsCommandName(entry.fileName)) {
      FUZZ_CHECK(entry.needDownload);
      continue;
    }
    const bool isRefused = refused < table.refusals.size() && table.refusals[refused].path == entries[i].fileName;
    if (isRefused) {
      ++refused;
      FUZZ_CHECK(entry.needDownload);
      FUZZ_CHECK(!table.refusals[refused - 1].reason.empty());
    } else {
      FUZZ_CHECK(fuzz::StaysInside(folder, entries[i].fileName));
      FUZZ_CHECK(logic::ResolveInside(os::AnsiPath(folder), entries[i].fileName).has_value());
    }
    if (!entry.needDownload) FUZZ_CHECK(PresentWithListedContent(entry, entries[i]));
  }
  FUZZ_CHECK(refused == table.refusals.size());
  FUZZ_CHECK(total == table.totalBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::string path = fuzz::WriteScratchFile("fileList.txt", text);
  for (const char* codePage : {"UTF-8", "GBK"}) {
    FUZZ_CHECK(os::SetAnsiCodePage(codePage));
    CheckFileList(text, path);
  }
  // A stateful code page, where bytes below 0x80 can stand for others
  // ("+AC4ALgAv-" is "../"): the launcher never takes it, and even under it
  // no entry the table accepts leaves the folder.
  FUZZ_CHECK(!os::SetAnsiCodePage("UTF-7"));
  FUZZ_CHECK(os::SetAnsiCodePageUnchecked("UTF-7"));
  CheckFileList(text, path);
  FUZZ_CHECK(os::SetAnsiCodePage("UTF-8"));
  return 0;
}
