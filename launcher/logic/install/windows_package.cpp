/*
 * Prepares and checks the unpacking of a package without starting 7z itself. The command functions
 * return argument lists, ParseArchiveListing turns the text of the listing into entries, and
 * ArchiveEntryRefusal judges one entry at a time. The link flag set while parsing is what the
 * refusal relies on later.
 */
#include "launcher/logic/install/windows_package.h"

#include <strings.h>

#include "launcher/logic/core/text_fields.h"

namespace logic {

namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The field of a "Key = value" line, or nothing for another line.
bool Field(std::string_view line, std::string_view key, std::string_view& value) {
  // A trimmed line with no value, such as "Hard Link =", is too short to pass, so it marks no
  // link.
  if (line.size() < key.size() + 3 || line.substr(0, key.size()) != key || line.substr(key.size(), 3) != " = ")
    return false;
  value = line.substr(key.size() + 3);
  return true;
}

}  // namespace

std::vector<ArchiveEntry> ParseArchiveListing(std::string_view listing) {
  std::vector<ArchiveEntry> entries;
  for (const std::string_view listingLine : TextLines(listing)) {
    const std::string_view line = Trimmed(listingLine);
    std::string_view value;
    if (Field(line, "Path", value)) {
      entries.push_back(ArchiveEntry{std::string(value), {}, false});
    } else if (entries.empty()) {
      // Fields ahead of the first path belong to no entry.
      continue;
    } else if (Field(line, "Attributes", value)) {
      entries.back().attributes = std::string(value);
      // The Unix mode after the Windows letters: a link's begins with 'l'.
      const size_t mode = value.find_last_of(' ');
      // In "A lrwxrwxrwx" the last space is at 1 and ten characters follow, the first an 'l': a
      // link.
      if (mode != std::string_view::npos && value.substr(mode + 1).size() == 10 && value[mode + 1] == 'l')
        entries.back().link = true;
    } else if (Field(line, "Symbolic Link", value) || Field(line, "Hard Link", value) || Field(line, "Link", value)) {
      if (!value.empty()) entries.back().link = true;
    }
  }
  return entries;
}

std::string ArchiveEntryRefusal(const ArchiveEntry& entry) {
  const std::string& path = entry.path;
  if (path.empty()) return "empty path";
  if (path.find('\0') != std::string::npos) return "zero byte in the path";
  if (path.front() == '/' || path.front() == '\\') return "absolute path";
  if (path.size() >= 2 && path[1] == ':') return "absolute path (drive)";
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find_first_of("/\\", begin);
    if (end == std::string::npos) end = path.size();
    // Whole components are compared: "a/../b" is refused at its second one, while "a..b" passes.
    if (path.compare(begin, end - begin, "..") == 0) return "parent folder component";
    begin = end + 1;
  }
  if (entry.link) return "a link";
  return {};
}

bool IsStartMarkerEntry(const ArchiveEntry& entry) { return ::strcasecmp(entry.path.c_str(), "0.txt") == 0; }

std::vector<std::string> ArchiveListCommand(const std::string& sevenZip, const std::string& package) {
  // The "--" ends the switches, so a package name starting with '-' is still read as a name.
  return {sevenZip, "l", "-t7z", "-slt", "-ba", "--", package};
}

std::vector<std::string> ArchiveExtractCommand(const std::string& sevenZip, const std::string& package,
                                               const std::string& folder) {
  // With -y no question waits for an answer, and -o takes its folder within the same argument.
  return {sevenZip, "x", "-t7z", "-y", "-aoa", "-o" + folder, "--", package};
}

}  // namespace logic
