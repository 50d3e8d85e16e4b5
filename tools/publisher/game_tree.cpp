/*
 * Turns a folder on disk into a sorted list of entries and refuses what the launcher could not
 * carry. ScanGameTree passes each relative path through NameProblem and IsLauncherOwned and throws
 * at the first that fails, so the entries of a returned tree have passed both. Paths stay in UTF-8
 * with '/' in the tree; LauncherPath converts one for the launcher's files and repeats the name
 * check itself. LetterCaseClashes only reports and leaves the decision to its caller.
 */
#include "tools/publisher/game_tree.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "launcher/logic/download/resume_record.h"
#include "platform/os/codepage.h"
#include "platform/rtl/strings.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

// The relative path in the ANSI code page, or nothing when a character is
// lost on the way there and back.
std::optional<std::string> ToAnsiExactly(std::string_view utf8) {
  const UnicodeString wide = rtl::Utf8ToUtf16(utf8);
  if (rtl::Utf16ToUtf8(wide) != utf8) return std::nullopt;  // not valid UTF-8
  const std::optional<std::string> ansi = os::Utf16ToAnsi(wide);
  if (!ansi) return std::nullopt;
  const std::optional<UnicodeString> back = os::AnsiToUtf16(*ansi);
  // A character that the conversion replaced by another one, such as '?', comes back different and
  // is caught here.
  if (!back || *back != wide) return std::nullopt;
  return ansi;
}

// Files the launcher keeps in its folder for itself or the game client, the
// kept bytes of its unfinished downloads, and the names of the packages' own
// downloads: a package that wrote or deleted
// them would undo the player's settings or the launcher's work.
bool IsLauncherOwned(const std::string& path) {
  static const char* const kOwned[] = {
      "Version.txt", "VEQ_VersionInfo.txt", "ServerList.txt", "ip.txt",
      "VEQ_Launcher.CFG", "VEQ_Launcher.settings", "api_url.txt", "fileList.txt",
      "fileList_full.txt", "0.txt", "ComboError.log", "Luancher.log",
      "VEQ_KAJ_Launcher.exe", "VEQ_Loader.exe", "LoadUpdate", "VEQ_Signing.state"};
  // What an unfinished download keeps beside its target, in any folder.
  for (size_t at = 0; at <= path.size();) {
    // In `data/a.pak` this looks at `data` and then at `a.pak`. With no further '/', `end` becomes
    // the path's length, and `at` steps one past it to stop the loop.
    const size_t end = std::min(path.find('/', at), path.size());
    if (logic::IsKeptTransferName(std::string_view(path).substr(at, end - at))) return true;
    at = end + 1;
  }
  // From here on only the first component counts: `ip.txt` at the root is matched, `docs/ip.txt`
  // is not, and whatever lies below a folder `LoadUpdate` is refused with it.
  const std::string top = path.substr(0, path.find('/'));
  for (const char* name : kOwned) {
    if (strcasecmp(top.c_str(), name) == 0) return true;
  }
  return top.rfind("VEQ_Full_", 0) == 0 || top.rfind("VEQ_Update_", 0) == 0;
}

}  // namespace

bool CodePageCarries(std::string_view utf8) { return ToAnsiExactly(utf8).has_value(); }

std::string NameProblem(std::string_view relativePath) {
  if (relativePath.empty()) return "an empty name";
  for (const char c : relativePath) {
    // Where char is signed, a byte of a multi-byte UTF-8 character would be negative and pass for
    // a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return "a control character in the name";
    if (c == '\\') return "a '\\' in a name, which the launcher reads as a folder separator";
    if (c == ',') return "a ',' in the name, which splits the launcher's list lines";
  }
  if (relativePath.size() >= 2 && relativePath[1] == ':')
    return "a ':' as the second character, which the launcher reads as a drive (\"C:...\") and refuses";
  const std::optional<std::string> ansi = ToAnsiExactly(relativePath);
  if (!ansi) return "characters that the code page " + os::AnsiCodePage() + " cannot carry";
  // The lengths are counted in code page bytes, not in those of the UTF-8 text. For
  // `data/maps/a.txt` the last slash is at 9, so the name has 15 - 9 - 1 = 5 bytes and the folder
  // has 10.
  const size_t slash = ansi->rfind('/');
  const size_t nameLength = slash == std::string::npos ? ansi->size() : ansi->size() - slash - 1;
  const size_t folderLength = slash == std::string::npos ? 0 : slash + 1;  // with its trailing separator
  if (nameLength > kRecordTextLimit) return "a name longer than 255 bytes";
  if (folderLength > kRecordTextLimit) return "a folder path longer than 255 bytes";
  return {};
}

std::string LauncherPath(std::string_view relativePath) {
  const std::string problem = NameProblem(relativePath);
  if (!problem.empty()) throw PublishError(std::string(relativePath) + ": " + problem);
  // NameProblem has already found this conversion to work, so the optional holds a value.
  std::string ansi = *ToAnsiExactly(relativePath);
  std::replace(ansi.begin(), ansi.end(), '/', '\\');
  return ansi;
}

// A path without '/' has no parents and gives an empty list; the full path itself is not included.
std::vector<std::string> ParentFolders(std::string_view relativePath) {
  std::vector<std::string> folders;
  for (size_t slash = relativePath.find('/'); slash != std::string_view::npos;
       slash = relativePath.find('/', slash + 1)) {
    folders.emplace_back(relativePath.substr(0, slash));
  }
  return folders;
}

GameTree ScanGameTree(const std::string& root) {
  std::error_code error;
  // An empty root fails here too, before `root.back()` below needs a character.
  if (!fs::is_directory(root, error)) throw PublishError(root + " is not a folder");
  GameTree tree;
  tree.root = root.back() == '/' ? root : root + "/";
  fs::recursive_directory_iterator it(tree.root, fs::directory_options::none, error);
  if (error) throw PublishError("cannot read " + root + ": " + error.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) throw PublishError("cannot read " + root + ": " + error.message());
    const fs::directory_entry& item = *it;
    TreeEntry entry;
    entry.path = fs::relative(item.path(), tree.root).generic_string();
    const std::string shown = tree.root + entry.path;
    // Looks at the link itself; a status that followed it would report the target's type, and the
    // next check would find no link.
    const fs::file_status status = item.symlink_status();
    if (fs::is_symlink(status)) throw PublishError(shown + ": a symbolic link, which no package can carry");
    if (fs::is_directory(status)) {
      entry.folder = true;
    } else if (fs::is_regular_file(status)) {
      entry.size = static_cast<int64_t>(item.file_size());
      // The largest size that passes is 2147483647 bytes.
      if (entry.size >= kLauncherSizeLimit)
        throw PublishError(shown + ": 2 GiB or more, which the launcher cannot measure");
    } else {
      throw PublishError(shown + ": not a regular file or folder");
    }
    const std::string problem = NameProblem(entry.path);
    if (!problem.empty()) throw PublishError(shown + ": " + problem);
    if (IsLauncherOwned(entry.path))
      throw PublishError(shown + ": the launcher keeps this name for itself; it is no game file"
                         " (a new launcher travels with --launcher)");
    tree.entries.push_back(std::move(entry));
  }
  // Directory iteration has no specified order, so sorting makes the result repeatable. A folder
  // comes before its contents, as `a` is a prefix of `a/b`, but not always directly: `a.txt` falls
  // between the two, because '.' sorts before '/'.
  std::sort(tree.entries.begin(), tree.entries.end(),
            [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  return tree;
}

std::vector<std::string> LetterCaseClashes(const GameTree& tree) {
  std::map<std::string, std::string> seen;  // the lower-case spelling -> the first name with it
  std::vector<std::string> clashes;
  for (const TreeEntry& entry : tree.entries) {
    std::string lower = entry.path;
    for (char& c : lower) {
      // The bytes of multi-byte UTF-8 characters lie outside A to Z and stay as they are.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The first spelling stays in the map, so `DATA`, `Data` and `data` give two texts, both
    // naming `DATA`.
    const auto [first, added] = seen.emplace(lower, entry.path);
    if (!added) {
      clashes.push_back(first->second + " and " + entry.path +
                        " differ only in letter case; a Windows player's folder, and the launcher, hold them as "
                        "one, so one overwrites the other");
    }
  }
  return clashes;
}

}  // namespace publisher
