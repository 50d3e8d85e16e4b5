/*
 * Writes and reads a list of files with their SHA-256 and size, one entry per line with two blanks
 * between the columns. ReadSumsFile loads a file up to the size limit and hands the text to
 * ParseSums, which refuses the whole list at the first bad line. FindSum then looks up an entry by
 * name. An empty text is a valid list without entries.
 */
#include "launcher/logic/signing/sums_file.h"

#include <set>

#include "launcher/logic/signing/sha256.h"
#include "platform/os/text_file.h"

namespace logic {
namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

std::optional<int64_t> Size(std::string_view text) {
  // At most 18 digits, so the value stays below the int64_t limit and the loop cannot overflow.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string SumsText(const std::vector<SumsEntry>& entries) {
  std::string text;
  for (const SumsEntry& entry : entries)
    text += entry.sha256 + "  " + std::to_string(entry.size) + "  " + entry.name + "\n";
  return text;
}

std::optional<std::vector<SumsEntry>> ParseSums(std::string_view text, std::string* error) {
  if (static_cast<int64_t>(text.size()) > kMaxSumsBytes) {
    SetError(error, "more than " + std::to_string(kMaxSumsBytes) + " bytes");
    return std::nullopt;
  }
  std::vector<SumsEntry> entries;
  std::set<std::string, std::less<>> names;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    // The last line needs its line end too, so a list cut off in mid-line is refused.
    if (end == std::string_view::npos) {
      SetError(error, "line " + std::to_string(number) + ": no line end");
      return std::nullopt;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto refuse = [&](const std::string& what) {
      SetError(error, "line " + std::to_string(number) + ": " + what);
      return std::nullopt;
    };
    // Tested before the line is read: a full list passes, one line more does not.
    if (entries.size() == kMaxSumsEntries) return refuse("more than 999 entries");
    const size_t first = line.find("  ");
    // The first pair of blanks must follow exactly 64 characters, which also makes the fixed
    // offsets below valid. An empty line fails here.
    if (first != 64 || !IsSha256Hex(line.substr(0, 64)))
      return refuse("not \"<64 hex digits>  <size>  <name>\"");
    // For a size of 123 the search starts at 66 and finds 69, so the name begins at 71. Later
    // double blanks belong to the name.
    const size_t second = line.find("  ", first + 2);
    if (second == std::string_view::npos) return refuse("no name after the size");
    const std::optional<int64_t> size = Size(line.substr(first + 2, second - first - 2));
    if (!size) return refuse("the size is not a number of bytes");
    const std::string_view name = line.substr(second + 2);
    if (name.empty()) return refuse("the name is empty");
    // The length 2 is given because the literal would otherwise end at its NUL. One '\r' before
    // the line end is already gone, so this finds others.
    if (name.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
      return refuse("the name holds a control character");
    if (!names.insert(std::string(name)).second) return refuse("the name " + std::string(name) + " is given twice");
    SumsEntry entry;
    entry.sha256 = std::string(line.substr(0, 64));
    for (char& c : entry.sha256) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    entry.size = *size;
    entry.name = std::string(name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::vector<SumsEntry>> ReadSumsFile(const os::NativePath& path, std::string* error) {
  os::File file = os::File::Open(path, "rb");
  if (!file) {
    SetError(error, "cannot open " + path.str());
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  size_t got = 0;
  while ((got = file.ReadBytes(buffer, sizeof buffer)) > 0) {
    text.append(buffer, got);
    // Checked after each block, so an oversized file is given up at most one buffer past the
    // limit.
    if (static_cast<int64_t>(text.size()) > kMaxSumsBytes) {
      SetError(error, path.str() + " is larger than " + std::to_string(kMaxSumsBytes) + " bytes");
      return std::nullopt;
    }
  }
  std::string why;
  // The reason goes to a local first so that the path can be put before it.
  std::optional<std::vector<SumsEntry>> entries = ParseSums(text, &why);
  if (!entries) SetError(error, path.str() + " " + why);
  return entries;
}

// The pointer refers into `entries`: it holds only while that vector lives and is not changed.
// Names are compared byte for byte, and an unknown one gives null.
const SumsEntry* FindSum(const std::vector<SumsEntry>& entries, std::string_view name) {
  for (const SumsEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace logic
