/*
 * Turns a list file, a count line followed by one comma-separated line for each entry, into
 * fileTable, the table of what to download and check. LoadFileList reads the fields, shows them on
 * the console and lets BuildFileTable clear the flags of files that already match.
 * DeleteDownloadedFiles works from fileListPath and fileTable, so it removes what the state at
 * that moment names.
 */
#include "launcher/manifests/file_list.h"

#include <cstdio>
#include <optional>

#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"
#include "launcher/manifests/file_checks.h"
#include "launcher/manifests/launcher_update.h"
#include "launcher/manifests/line_reader.h"
#include "launcher/manifests/safe_path.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"

namespace {

constexpr int kFieldLimit = 1024;
constexpr int32_t kMaxEntries = 999;

}  // namespace

FileListResult ReadFileListFile(const std::string& path, std::vector<FileListFields>& entries,
                                int32_t& count) {
  os::File file = os::File::Open(path, "r");
  if (!file) return FileListResult::CannotOpen;
  std::string line;
  ReadCutLine(file, line);
  count = rtl::StrToIntLoose(line);
  // Counts from 1 to 999 are accepted. The number is stored in count before this test, so the
  // caller has it even when it is refused.
  if (count <= 0 || count > kMaxEntries) return FileListResult::BadCount;

  // The lines gather here first, so entries changes only when all the promised lines were there.
  // Lines beyond the count are not read.
  std::vector<FileListFields> read;
  read.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadCutLine(file, line)) return FileListResult::MissingLines;
    FileListFields fields;
    fields.fileName = SplitField(line, ',', 0, kFieldLimit);
    fields.url = SplitField(line, ',', 1, kFieldLimit);
    fields.size = SplitField(line, ',', 2, kFieldLimit);
    fields.checksum = SplitField(line, ',', 3, kFieldLimit);
    read.push_back(std::move(fields));
  }
  entries = std::move(read);
  return FileListResult::Ok;
}

STRUCT_DOWNLOAD_URL_TABLE MakeTableEntry(const FileListFields& fields) {
  STRUCT_DOWNLOAD_URL_TABLE entry;
  entry.url = Widen(fields.url);
  entry.fileName = Widen(fields.fileName);
  entry.size = rtl::StrToIntLoose(fields.size);
  entry.checksum = Widen(fields.checksum);
  // Both flags start set; BuildFileTable clears them for a file that is already in place.
  entry.needDownload = true;
  entry.needVerify = true;
  return entry;
}

std::vector<STRUCT_DOWNLOAD_URL_TABLE> BuildFileTable(const std::vector<FileListFields>& entries,
                                                      const std::string& folder, int64_t& totalBytes) {
  std::vector<STRUCT_DOWNLOAD_URL_TABLE> table;
  table.reserve(entries.size());
  totalBytes = 0;
  for (const FileListFields& fields : entries) {
    STRUCT_DOWNLOAD_URL_TABLE entry = MakeTableEntry(fields);
    // A file that is already there with the listed length and checksum
    // needs neither download nor check. Commands name no file.
    if (!IsCommandName(entry.fileName) &&
        ResolveInsideOrRefuse(folder, fields.fileName, "check").has_value() &&
        FileMatches(fields.fileName, entry.size, fields.checksum)) {
      entry.needDownload = false;
      entry.needVerify = false;
    }
    // Files already in place count too, so the total is that of the whole list: entries of 100 and
    // 50 bytes give 150 even when the first needs no download. The sum is 64-bit because 999 sizes
    // of up to 2 GB do not fit in 32 bits.
    totalBytes += static_cast<int64_t>(entry.size);
    table.push_back(std::move(entry));
  }
  return table;
}

bool TForm2::LoadFileList(const std::string& fileName) {
  const std::string path = exeDirA + fileName;
  std::vector<FileListFields> entries;
  int32_t count = 0;
  const FileListResult result = ReadFileListFile(path, entries, count);
  if (result == FileListResult::CannotOpen) return false;
  // Kept as soon as the file could be opened, even if its count or lines are then refused, so
  // DeleteDownloadedFiles can still remove it.
  fileListPath = path;
  if (result == FileListResult::BadCount) return false;
  if (result == FileListResult::MissingLines) {
    WriteErrorLog(fileName + ": the list ends before its " + std::to_string(count) + " entries");
    return false;
  }

  ConsoleAdd(u"完整下载总共需要下载文件数 " + rtl::Utf8ToUtf16(std::to_string(count)) + u" ");
  for (size_t i = 0; i < entries.size(); ++i) {
    const FileListFields& fields = entries[i];
    ConsoleAdd(u"编号: " + rtl::Utf8ToUtf16(std::to_string(i)) + u" (" + Widen(fields.fileName) +
               u") (" + Widen(fields.url) + u") (" + Widen(fields.size) + u") (" +
               Widen(fields.checksum) + u") ");
  }
  // Reached only with a complete list; after each earlier return fileTable still holds its former
  // entries.
  fileTable = BuildFileTable(entries, exeDirA, totalBytes);
  return true;
}

void TForm2::DeleteDownloadedFiles() {
  os::RemoveFile(fileListPath);
  for (const STRUCT_DOWNLOAD_URL_TABLE& entry : fileTable) {
    if (IsCommandName(entry.fileName)) continue;
    // The new launcher stays until the loader has copied it into place.
    if (IsLauncherUpdateCopy(Narrow(entry.fileName))) continue;
    // The name comes from the list, so it must resolve inside the launcher folder; a refused name
    // deletes nothing.
    if (const std::optional<std::string> path = ResolveInsideOrRefuse(exeDirA, Narrow(entry.fileName), "delete"))
      os::RemoveFile(*path);
  }
}
