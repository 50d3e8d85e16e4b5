/*
 * Turns a file list on disk into a table that says which files still have to be fetched.
 * ReadFileListFile splits the text into raw fields, BuildFileTable converts them through
 * MakeTableEntry and clears the flags of files already in place. The needVerify flag set here also
 * decides which length rule AnnouncedLengthProblem applies before a download starts.
 */
#include "launcher/logic/manifests/file_list.h"

#include <optional>
#include <utility>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/manifests/line_reader.h"
#include "launcher/logic/manifests/safe_path.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"

namespace logic {

namespace {

constexpr int kFieldLimit = 1024;
constexpr int32_t kMaxEntries = 999;

}  // namespace

FileListResult ReadFileListFile(const os::NativePath& path, std::vector<FileListFields>& entries,
                                int32_t& count) {
  os::File file = os::File::Open(path, "r");
  if (!file) return FileListResult::CannotOpen;
  std::string line;
  ReadCutLine(file, line);
  count = rtl::StrToIntLoose(line);
  // Checked before the count is used, so the reserve below is never sized by a negative or huge
  // number from the file.
  if (count <= 0 || count > kMaxEntries) return FileListResult::BadCount;

  // Filled aside and moved over at the end, so running out of lines halfway leaves the caller's
  // entries as they were.
  std::vector<FileListFields> read;
  read.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // A blank line still counts as an entry, and a line longer than the buffer uses up several of
    // the count. Lines after the last counted one are not read.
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

STRUCT_DOWNLOAD_URL_TABLE MakeTableEntry(const FileListFields& fields, bool* sizeOutOfRange) {
  STRUCT_DOWNLOAD_URL_TABLE entry;
  entry.url = Widen(fields.url);
  entry.fileName = Widen(fields.fileName);
  entry.size = rtl::StrToIntLoose(fields.size, sizeOutOfRange);
  entry.checksum = Widen(fields.checksum);
  // Both flags start true; BuildFileTable clears them only for a file it finds matching, so
  // commands and refused paths keep them.
  entry.needDownload = true;
  entry.needVerify = true;
  return entry;
}

STRUCT_DOWNLOAD_URL_TABLE FileListDownloadEntry(const std::string& url, const UnicodeString& fileName) {
  STRUCT_DOWNLOAD_URL_TABLE entry;
  entry.url = Widen(url);
  entry.fileName = fileName;
  entry.needDownload = true;
  // The list's own size is not known in advance and stays 0. With this flag true,
  // AnnouncedLengthProblem would demand exactly 0 bytes.
  entry.needVerify = false;
  return entry;
}

std::string AnnouncedLengthProblem(const STRUCT_DOWNLOAD_URL_TABLE& entry, int64_t announced) {
  if (entry.needVerify) {
    // Compared in 64 bits: with a listed size of 500, an announced 4294967796 is refused, although
    // its low 32 bits are also 500.
    if (announced == static_cast<int64_t>(entry.size)) return {};
    return "the server announces " + std::to_string(announced) + " bytes, the list says " +
           std::to_string(entry.size);
  }
  if (announced <= kMaxFileListBytes) return {};
  return "the server announces " + std::to_string(announced) + " bytes, more than a file list holds (" +
         std::to_string(kMaxFileListBytes) + ")";
}

FileTable BuildFileTable(const std::vector<FileListFields>& entries, const os::AnsiPath& folder) {
  FileTable table;
  table.entries.reserve(entries.size());
  for (const FileListFields& fields : entries) {
    bool sizeOutOfRange = false;
    STRUCT_DOWNLOAD_URL_TABLE entry = MakeTableEntry(fields, &sizeOutOfRange);
    if (sizeOutOfRange) {
      table.notes.push_back(fields.fileName + ": size " + fields.size + " is out of range; read as " +
                            std::to_string(entry.size));
    }
    // A file that is already there with the listed length and checksum
    // needs neither download nor check. Commands name no file.
    if (!IsCommandName(entry.fileName)) {
      // The path is judged before FileMatches is given it, so a refused path is never compared
      // with a file on disk. The entry still goes into the table.
      if (std::optional<PathRefusal> refusal = RefusePathOutside(folder, fields.fileName, "check")) {
        table.refusals.push_back(std::move(*refusal));
      } else if (FileMatches(os::ToNative(os::AnsiPath(fields.fileName)), entry.size, fields.checksum)) {
        entry.needDownload = false;
        entry.needVerify = false;
      }
    }
    // Summed in 64 bits, because 999 entries of up to 2147483647 bytes come to about 2.1 trillion.
    table.totalBytes += static_cast<int64_t>(entry.size);
    table.entries.push_back(std::move(entry));
  }
  return table;
}

}  // namespace logic
