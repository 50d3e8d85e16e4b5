/*
 * Reads the version info and the installed version code from text files, and writes that code
 * back. ReadVersionInfoFile takes five header values by position, then collects the "update"
 * lines, sorts them by version and lowers the count to what it found. Numbers go through
 * NumberReader, which keeps parsing and records a note for each value out of range.
 */
#include "launcher/logic/manifests/version_info.h"

#include <algorithm>
#include <utility>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/manifests/line_reader.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"

namespace logic {

namespace {

constexpr int kFieldLimit = 1024;
constexpr int kHeaderLines = 5;

}  // namespace

// Records with the same version stay in file order.
void SortVersionRecords(std::vector<STRUCT_VERSION_DATA>& records) {
  // The order of an exchange sort, without its quadratic time: a version
  // info of a few hundred kilobytes would hold the launcher for minutes.
  std::stable_sort(records.begin(), records.end(),
                   [](const STRUCT_VERSION_DATA& a, const STRUCT_VERSION_DATA& b) { return a.version < b.version; });
}

namespace {

// Reads the numbers of the version info, noting each one that is out of range.
class NumberReader {
 public:
  explicit NumberReader(std::vector<std::string>* notes) : notes_(notes) {}

  // An out-of-range number does not stop the reading: the bound is returned and a note is left.
  int32_t Int(std::string_view text, const std::string& what) {
    bool outOfRange = false;
    const int32_t value = rtl::StrToIntLoose(text, &outOfRange);
    if (outOfRange) Note(what, text, std::to_string(value));
    return value;
  }
  int64_t Int64(std::string_view text, const std::string& what) {
    bool outOfRange = false;
    const int64_t value = rtl::StrToInt64Loose(text, &outOfRange);
    if (outOfRange) Note(what, text, std::to_string(value));
    return value;
  }
  // Adds the file name in front; without a list to write to, the note is dropped.
  void Note(const std::string& text) {
    if (notes_ != nullptr) notes_->push_back(kFileName + text);
  }

  static constexpr const char* kFileName = "VEQ_VersionInfo.txt: ";

 private:
  // For example "VEQ_VersionInfo.txt: full version 9999999999 is out of range; read as
  // 2147483647".
  void Note(const std::string& what, std::string_view text, const std::string& value) {
    Note(what + " " + std::string(text) + " is out of range; read as " + value);
  }
  std::vector<std::string>* notes_;
};

}  // namespace

std::optional<VersionInfo> ReadVersionInfoFile(const os::NativePath& path, std::vector<std::string>* notes) {
  os::File file = os::File::Open(path, "r");
  if (!file) return std::nullopt;
  NumberReader numbers(notes);
  VersionInfo info;
  int significant = 0;
  int32_t updates = 0;
  std::string line;
  while (ReadCutLine(file, line)) {
    // Skipped lines do not advance the header position, so blank lines and comments may stand
    // between header values. A header value cannot be left out by a blank line: the next line
    // would take its place.
    if (line.empty() || line.front() == ';') continue;
    switch (significant) {
      case 0: info.updateCount = numbers.Int(line, "update count"); break;
      case 1: info.fullVersion = numbers.Int(line, "full version"); break;
      case 2: info.fullInstallBytes = numbers.Int64(line, "full installation size"); break;
      case 3: info.fullFileListUrl = line; break;
      case 4: info.promoImageUrl = line; break;
      default:
        if (SplitField(line, ',', 0, kFieldLimit) == "update") {
          const std::string versionField = SplitField(line, ',', 1, kFieldLimit);
          bool versionOutOfRange = false;
          STRUCT_VERSION_DATA record;
          // Parsed directly and not through numbers.Int, because an out-of-range version drops the
          // line instead of being read as its bound.
          record.version = rtl::StrToIntLoose(versionField, &versionOutOfRange);
          if (versionOutOfRange) {
            // No installation can reach a version that has no code.
            numbers.Note("update version " + versionField + " is out of range; line ignored");
            // Leaves the switch, not the reading loop; the next line is read as usual.
            break;
          }
          // Taken before sorting, so it keeps the file position. Dropped lines use no index: if
          // the second of three update lines is dropped, the others get 0 and 1.
          record.index = updates++;
          record.fileListUrl = SplitField(line, ',', 2, kFieldLimit);
          const std::string what = "update " + versionField;
          record.launcherFlag = numbers.Int(SplitField(line, ',', 3, kFieldLimit), what + " launcher flag");
          record.requiredBytes = numbers.Int64(SplitField(line, ',', 4, kFieldLimit), what + " size");
          info.versionList.push_back(std::move(record));
        }
        break;
    }
    // Stops at 5, so every later line reaches the default case.
    if (significant < kHeaderLines) ++significant;
  }
  file.Close();
  // NextUpdateIndex stops at the first newer version, so an unsorted list could make it pick a
  // later update too early.
  SortVersionRecords(info.versionList);

  const auto records = static_cast<int32_t>(info.versionList.size());
  // Only a count that is too high is changed. A lower one stays, and since the records are now
  // sorted it selects the lowest versions, not the first lines of the file.
  if (info.updateCount > records) {
    numbers.Note("update count " + std::to_string(info.updateCount) + " exceeds its " +
                 std::to_string(records) + " update lines; using " + std::to_string(records));
    info.updateCount = records;
  }
  return info;
}

int32_t ReadVersionFile(const os::AnsiPath& path, bool* outOfRange) {
  os::File file = os::File::Open(path, "r");
  // PlanUpdateFrom treats -1 like 0, as nothing installed, and plans a full install.
  if (!file) return -1;
  std::string line;
  ReadCutLine(file, line);
  file.Close();
  return rtl::StrToIntLoose(line, outOfRange);
}

bool WriteVersionFile(const os::AnsiPath& path, int32_t code) {
  // Replaced whole: a failed write keeps the installed version, which a
  // truncated file would turn into "nothing installed".
  return os::ReplaceFileContents(path, std::to_string(code), "w");
}

}  // namespace logic
