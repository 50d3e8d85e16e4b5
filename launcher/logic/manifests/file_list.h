#pragma once
// File lists (fileList.txt, fileList_full.txt): a count line, then one line
// per entry "path,url,size,checksum" for a file to fetch, or
// ":Command,argument,0,00" for an installation command.
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/logic/manifests/records.h"
#include "launcher/logic/manifests/safe_path.h"
#include "platform/os/path.h"

namespace logic {

// The four comma fields of one entry line, as written (ANSI).
struct FileListFields {
  std::string fileName;
  std::string url;
  std::string size;
  std::string checksum;
};

enum class FileListResult {
  Ok,
  CannotOpen,
  BadCount,      // the first line is not a count from 1 to 999
  MissingLines,  // the file ends before its count of entry lines
};

// Reads the list at `path` (the file system's name) into `entries`, which is touched only on Ok.
// `count` receives the count line's value once the file was opened.
FileListResult ReadFileListFile(const os::NativePath& path, std::vector<FileListFields>& entries,
                                int32_t& count);

// A table entry for the fields, widened from ANSI, with both flags set. A
// size past the 32-bit range reads as its bound and sets `*sizeOutOfRange`.
STRUCT_DOWNLOAD_URL_TABLE MakeTableEntry(const FileListFields& fields, bool* sizeOutOfRange = nullptr);

// The one entry of the table while a file list itself is fetched: the list's
// URL (ANSI) and the name it is saved under; downloaded, never checked.
STRUCT_DOWNLOAD_URL_TABLE FileListDownloadEntry(const std::string& url, const UnicodeString& fileName);

// More bytes than any file list holds: 999 entry lines of at most 1023
// bytes and the count line stay below 1 MiB.
inline constexpr int64_t kMaxFileListBytes = int64_t{16} << 20;

// Why the download of `entry` may not start when its server announces
// `announced` bytes, or an empty text. An entry with a listed size (one that
// is checked once it has arrived) takes exactly that size: any other length
// is another file, refused before a byte of it is written. An entry without
// one is a file list (FileListDownloadEntry), which takes at most
// kMaxFileListBytes.
std::string AnnouncedLengthProblem(const STRUCT_DOWNLOAD_URL_TABLE& entry, int64_t announced);

struct FileTable {
  std::vector<STRUCT_DOWNLOAD_URL_TABLE> entries;
  int64_t totalBytes = 0;               // all sizes, commands and present files included
  std::vector<PathRefusal> refusals;    // paths that would leave the folder
  std::vector<std::string> notes;       // sizes out of range, for the error log
};

// The table for a parsed list. An entry whose file is already present (the
// path as written, with the listed length and checksum) gets both flags
// false; a path that would leave `folder` is refused and keeps both flags.
FileTable BuildFileTable(const std::vector<FileListFields>& entries, const os::AnsiPath& folder);

// A command entry ("Exec", "Restore", ...) names no file: its name begins with ':'.
inline bool IsCommandName(const std::u16string& fileName) {
  return !fileName.empty() && fileName.front() == u':';
}

}  // namespace logic
