#pragma once
// A game folder as the publisher sees it: every file and folder below the
// root, sorted by path, each checked against what the launcher can carry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

// Files of 2 GiB and more are outside what the launcher measures (signed
// 32-bit lengths), and so are offsets into part files.
inline constexpr int64_t kLauncherSizeLimit = int64_t{1} << 31;
// The restore records hold a name and its folder in 256 bytes each,
// terminator included.
inline constexpr size_t kRecordTextLimit = 255;

// The launcher reads its text files into a 1024-byte buffer: a line holds at
// most 1023 characters with its line feed, and a longer one is read as two.
inline constexpr size_t kLineLimit = 1022;

struct TreeEntry {
  std::string path;  // relative to the root, '/' between components, as on disk
  bool folder = false;
  int64_t size = 0;  // files only
};

struct GameTree {
  std::string root;                // with a trailing '/'
  std::vector<TreeEntry> entries;  // folders and files, sorted by path
};

// Reads the folder. Throws PublishError for a symbolic link or special file,
// a file of 2 GiB or more, a name the launcher cannot carry (NameProblem),
// or a top-level name that the launcher keeps for itself (Version.txt,
// VEQ_Launcher.CFG, VEQ_Launcher.settings, ip.txt, the launcher and loader,
// LoadUpdate, the packages' download names, ...).
GameTree ScanGameTree(const std::string& root);

// Names of the tree that differ only in letter case (A to Z): Windows, and
// the launcher as it finds names the way Windows does, take each pair for
// one file or folder. One text per pair, for the operator's notes.
std::vector<std::string> LetterCaseClashes(const GameTree& tree);

// Why the launcher could not carry this relative path, or an empty text:
// characters the ANSI code page lacks, '\' or ',' in a name (the separator
// and the list field separator), control characters, a ':' as the second
// character (a drive to the launcher), a name or its folder longer than 255
// bytes.
std::string NameProblem(std::string_view relativePath);

// The UTF-8 text survives the way to the ANSI code page and back.
bool CodePageCarries(std::string_view utf8);

// The relative path as the launcher's files write it: in the ANSI code page,
// with '\' between components. Throws when NameProblem has one.
std::string LauncherPath(std::string_view relativePath);

// The parent folders of `relativePath`, outermost first ("a", "a/b" for "a/b/c").
std::vector<std::string> ParentFolders(std::string_view relativePath);

}  // namespace publisher
