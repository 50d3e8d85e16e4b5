#include "launcher/logic/download/resume_record.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace logic {

namespace {

// Both marks stay in lower case, since EndsWith folds only the name's letters and a capital in the
// mark would never match.
constexpr std::string_view kKeptMark = ".~kept";
constexpr std::string_view kRecordMark = ".~kept.rec";
// The parser compares this line as a whole, so any change to it makes records already on disk
// unreadable.
constexpr std::string_view kFirstLine = "veq-kept-transfer 1";

// "folder/" and "name" of a path; the folder is empty for a bare name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  // The slash stays with the folder so that callers can append a name directly: "maps/a.pak" gives
  // "maps/" and "a.pak".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Without regard to the letter case, as a name a list spells otherwise
// still finds the file.
bool EndsWith(std::string_view text, std::string_view tail) {
  // Without this test the subtraction below would wrap for a short text and substr would throw.
  if (text.size() < tail.size()) return false;
  const std::string_view end = text.substr(text.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
    if (c != tail[i]) return false;
  }
  return true;
}

// Accepts a text only when the digits reach its very end: "", "12x", "-1", "+5" and a number too
// large for 64 bits all give nothing.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A value that a line can carry: no line end inside.
bool OneLine(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

// The leading dot goes before the name, not the folder: "maps/a.pak" becomes "maps/.a.pak.~kept".
// The same target gives the same path each time, which is how a later try finds the bytes.
std::string KeptFilePath(const std::string& target) {
  const auto [folder, name] = SplitPath(target);
  return folder + "." + name + std::string(kKeptMark);
}

std::string KeptRecordPath(const std::string& target) {
  const auto [folder, name] = SplitPath(target);
  return folder + "." + name + std::string(kRecordMark);
}

bool IsKeptTransferName(std::string_view fileName) {
  if (fileName.size() < 2 || fileName.front() != '.') return false;
  for (std::string_view mark : {kKeptMark, kRecordMark}) {
    // The extra 1 is the leading dot, so at least one character of a name must stand between it
    // and the mark: ".a.~kept" matches, "..~kept" does not.
    if (fileName.size() > mark.size() + 1 && EndsWith(fileName, mark)) return true;
  }
  return false;
}

// The texts are written without escaping, so none may hold a line end; ChooseValidator keeps such
// validators out. The spans must be sorted and apart, as JoinSpans leaves them, or the parser
// refuses the record.
std::string FormatResumeRecord(const ResumeRecord& record) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "size " + std::to_string(record.size) + "\n";
  text += "checksum " + record.checksum + "\n";
  text += "sha256 " + record.sha256 + "\n";
  text += "validator " + record.validator + "\n";
  for (const ByteSpan& span : record.have) {
    text += "have " + std::to_string(span.start) + " " + std::to_string(span.end) + "\n";
  }
  // The closing line lets the parser notice a text that was cut exactly between two lines.
  return text + "end\n";
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // torn: the last line has no end
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  // The first line, four fields, then spans and the closing line.
  if (lines.size() < 6 || lines.front() != kFirstLine || lines.back() != "end") return std::nullopt;
  // The blank after the key is required but the value may be empty: "sha256 " is a valid line for
  // a job without that sum. The result points into `text`, so it is copied into the record below.
  const auto field = [&lines](size_t index, std::string_view key) -> std::optional<std::string_view> {
    const std::string_view line = lines[index];
    if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
      return std::nullopt;
    }
    return line.substr(key.size() + 1);
  };
  ResumeRecord record;
  const auto size = field(1, "size");
  const auto checksum = field(2, "checksum");
  const auto sha256 = field(3, "sha256");
  const auto validator = field(4, "validator");
  if (!size || !checksum || !sha256 || !validator) return std::nullopt;
  const std::optional<int64_t> bytes = Number(*size);
  if (!bytes) return std::nullopt;
  record.size = *bytes;
  record.checksum = std::string(*checksum);
  record.sha256 = std::string(*sha256);
  record.validator = std::string(*validator);
  // Starting at -1 lets the first span begin at 0. A later span that merely touches the one before
  // is refused too: after "have 0 10", a start of 10 fails and 11 passes.
  int64_t previousEnd = -1;
  // Stops before the closing line; with exactly six lines there are no spans and `have` stays
  // empty.
  for (size_t i = 5; i + 1 < lines.size(); ++i) {
    const auto span = field(i, "have");
    if (!span) return std::nullopt;
    // Splits at the first blank only; a further one lands in the second number, which Number then
    // refuses.
    const size_t blank = span->find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::optional<int64_t> start = Number(span->substr(0, blank));
    const std::optional<int64_t> end = Number(span->substr(blank + 1));
    // Sorted, apart, not empty, inside the file.
    if (!start || !end || *start <= previousEnd || *end <= *start || *end > record.size) return std::nullopt;
    record.have.push_back({*start, *end});
    previousEnd = *end;
  }
  return record;
}

std::vector<ByteSpan> JoinSpans(std::vector<ByteSpan> spans) {
  std::erase_if(spans, [](const ByteSpan& s) { return s.end <= s.start; });
  // Sorting by start makes one pass enough, since a span can then overlap only the last one
  // joined.
  std::sort(spans.begin(), spans.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.start < b.start; });
  std::vector<ByteSpan> joined;
  for (const ByteSpan& span : spans) {
    if (!joined.empty() && span.start <= joined.back().end) {
      // The larger end wins because a span may lie inside the one before: 0-100 followed by 20-30
      // must stay 0-100.
      joined.back().end = std::max(joined.back().end, span.end);
    } else {
      joined.push_back(span);
    }
  }
  return joined;
}

// `at` is the first byte not yet accounted for. With a size of 100 and 10-20 and 50-60 kept, the
// gaps are 0-10, 20-50 and 60-100. A kept span that reaches past the size moves `at` beyond it, so
// no tail is added.
std::vector<ByteSpan> MissingSpans(int64_t size, const std::vector<ByteSpan>& have) {
  std::vector<ByteSpan> missing;
  int64_t at = 0;
  for (const ByteSpan& span : JoinSpans(have)) {
    if (span.start >= size) break;
    if (span.start > at) missing.push_back({at, span.start});
    at = std::max(at, span.end);
  }
  if (at < size) missing.push_back({at, size});
  return missing;
}

std::vector<PartRange> PlanMissingParts(int64_t size, const std::vector<ByteSpan>& have, int parts) {
  const std::vector<ByteSpan> missing = MissingSpans(size, have);
  if (missing.size() == 1 && missing.front() == ByteSpan{0, size}) return SplitIntoParts(size, parts);
  std::vector<PartRange> ranges;
  // The range's end is one past the part's last byte, as every part asks.
  for (const ByteSpan& span : missing) ranges.push_back({span.start, span.end, span.end});
  return ranges;
}

std::string ChooseValidator(const std::optional<std::string>& etag, const std::optional<std::string>& lastModified) {
  // A tag such as W/"abc" falls through to the date. A value with a line end is passed over as
  // well, since it would split its line in the record.
  if (etag && !etag->empty() && etag->rfind("W/", 0) != 0 && OneLine(*etag)) return *etag;
  if (lastModified && !lastModified->empty() && OneLine(*lastModified)) return *lastModified;
  return {};
}

}  // namespace logic
