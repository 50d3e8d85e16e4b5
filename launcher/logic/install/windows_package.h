#pragma once
// Self-extracting packages made for the Windows launcher: a Windows program
// with a 7z archive appended. They are unpacked with the system's 7z tool,
// never run; what 7z lists is checked first, so that no entry leaves the
// launcher folder, and what it unpacked once more before it is moved in.
#include <string>
#include <string_view>
#include <vector>

namespace logic {

struct ArchiveEntry {
  std::string path;        // as 7z lists it
  std::string attributes;  // "A -rw-r--r--", "D drwxr-xr-x", "A lrwxrwxrwx"
  bool link = false;       // a symbolic or hard link
};

// The entries of `7z l -slt -ba` output: blocks of "Key = value" lines, one
// block per entry, each beginning with "Path = ".
std::vector<ArchiveEntry> ParseArchiveListing(std::string_view listing);

// Why an entry may not be unpacked, or an empty text: an empty path, a ".."
// component, an absolute path (also "C:..." and "\\..."), or a link.
std::string ArchiveEntryRefusal(const ArchiveEntry& entry);

// The entry is the package's start marker (0.txt at the top, any case).
bool IsStartMarkerEntry(const ArchiveEntry& entry);

// The 7z command lines, argv[0] first: the listing of the archive inside
// `package`, and its unpacking into `folder` (ending with '/'), overwriting
// what is there.
std::vector<std::string> ArchiveListCommand(const std::string& sevenZip, const std::string& package);
std::vector<std::string> ArchiveExtractCommand(const std::string& sevenZip, const std::string& package,
                                               const std::string& folder);

}  // namespace logic
