#pragma once
// The sums file beside a file list (LIST.sums, signed as LIST.sums.minisig):
// one line per file the list downloads,
//   <64 hex digits of SHA-256>  <size in bytes>  <the list's file name>
// two blanks between the fields, the name as the list writes it (its first
// field, in the launcher's code page), LF line ends (CR LF read as well).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/path.h"

namespace logic {

struct SumsEntry {
  std::string sha256;  // lower-case hex
  int64_t size = 0;
  std::string name;

  bool operator==(const SumsEntry&) const = default;
};

// No more lines than a file list has entries, no more bytes than a file list.
inline constexpr size_t kMaxSumsEntries = 999;
inline constexpr int64_t kMaxSumsBytes = int64_t{16} << 20;

// The file's text; names must be unique and non-empty, without line ends.
std::string SumsText(const std::vector<SumsEntry>& entries);

// Reads the text of a sums file. On a fault, nothing and `*error` names the
// line ("line 3: ...").
std::optional<std::vector<SumsEntry>> ParseSums(std::string_view text, std::string* error);
// The same for the file at `path`, refused unread when it is larger than
// kMaxSumsBytes.
std::optional<std::vector<SumsEntry>> ReadSumsFile(const os::NativePath& path, std::string* error);

// The entry for `name`, or nullptr.
const SumsEntry* FindSum(const std::vector<SumsEntry>& entries, std::string_view name);

}  // namespace logic
