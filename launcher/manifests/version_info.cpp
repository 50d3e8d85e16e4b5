/*
 * Parses the version info text into a header and a version-sorted update list, and reads or
 * replaces the one-number file holding the installed version. The free functions take paths and
 * touch no window state. The TForm2 methods add the launcher folder and, for version info, copy
 * the result into the form's fields, so exeDirA must be set before they run.
 */
#include "launcher/manifests/version_info.h"

#include <cstdio>
#include <utility>

#include "launcher/core/downloaddemo.h"
#include "launcher/core/text_services.h"
#include "launcher/manifests/line_reader.h"
#include "platform/os/text_file.h"
#include "platform/rtl/strings.h"

namespace {

constexpr int kFieldLimit = 1024;
constexpr int kHeaderLines = 5;

}  // namespace

void SortVersionRecords(std::vector<STRUCT_VERSION_DATA>& records) {
  const size_t n = records.size();
  // Each pass moves the highest remaining version to the end: 3,1,2 becomes 1,2,3 after the first.
  // The bounds add to the counters instead of subtracting from n, because n - 1 would wrap around
  // for an empty list.
  for (size_t k = 0; k + 1 < n; ++k) {
    for (size_t j = 0; j + k + 1 < n; ++j) {
      // The strict comparison is what leaves equal versions in file order.
      if (records[j].version > records[j + 1].version) std::swap(records[j], records[j + 1]);
    }
  }
}

std::optional<VersionInfo> ReadVersionInfoFile(const std::string& path) {
  os::File file = os::File::Open(path, "r");
  if (!file) return std::nullopt;
  VersionInfo info;
  int significant = 0;
  int32_t updates = 0;
  std::string line;
  while (ReadCutLine(file, line)) {
    if (line.empty() || line.front() == ';') continue;
    // Header values are recognised by position alone, so even a line starting with "update" is
    // taken as a header value while fewer than five have been read.
    switch (significant) {
      case 0: info.updateCount = rtl::StrToIntLoose(line); break;
      case 1: info.fullVersion = rtl::StrToIntLoose(line); break;
      case 2: info.fullInstallBytes = rtl::StrToInt64Loose(line); break;
      case 3: info.fullFileListUrl = line; break;
      case 4: info.promoImageUrl = line; break;
      default:
        if (SplitField(line, ',', 0, kFieldLimit) == "update") {
          STRUCT_VERSION_DATA record;
          // Numbered before sorting, so index keeps the file position: versions 30,10,20 end up as
          // 10,20,30 with indexes 1,2,0.
          record.index = updates++;
          record.version = rtl::StrToIntLoose(SplitField(line, ',', 1, kFieldLimit));
          record.fileListUrl = SplitField(line, ',', 2, kFieldLimit);
          record.launcherFlag = rtl::StrToIntLoose(SplitField(line, ',', 3, kFieldLimit));
          record.requiredBytes = rtl::StrToInt64Loose(SplitField(line, ',', 4, kFieldLimit));
          info.versionList.push_back(std::move(record));
        }
        break;
    }
    // Stops at 5, which keeps every later line in the default branch.
    if (significant < kHeaderLines) ++significant;
  }
  file.Close();
  SortVersionRecords(info.versionList);

  const auto records = static_cast<int32_t>(info.versionList.size());
  // With 3 records a count of 5 becomes 3, while a count of 2 stays and the list keeps its third
  // record.
  if (info.updateCount > records) {
    WriteErrorLog("VEQ_VersionInfo.txt: update count " + std::to_string(info.updateCount) +
                  " exceeds its " + std::to_string(records) + " update lines; using " +
                  std::to_string(records));
    info.updateCount = records;
  }
  return info;
}

int32_t ReadVersionFile(const std::string& path) {
  os::File file = os::File::Open(path, "r");
  if (!file) return -1;
  std::string line;
  ReadCutLine(file, line);
  file.Close();
  return rtl::StrToIntLoose(line);
}

bool WriteVersionFile(const std::string& path, int32_t code) {
  // Replaced whole: a failed write keeps the installed version, which a
  // truncated file would turn into "nothing installed".
  return os::ReplaceFileContents(path, std::to_string(code), "w");
}

void TForm2::LoadVersionInfo() {
  // Cleared before the read, so a failure leaves no stale count or address.
  updateCount = 0;
  fullVersion = 0;
  fullFileListUrl.clear();
  promoImageUrl.clear();

  std::optional<VersionInfo> info = ReadVersionInfoFile(exeDirA + "VEQ_VersionInfo.txt");
  if (!info) {
    // fullInstallBytes and versionList keep the values of the last good read.
    ShowErrorBox("Unable to obtain updated information, unable to play the game");
    status = STATUS_NONE;
    ScheduleStateStep();
    return;
  }
  updateCount = info->updateCount;
  fullVersion = info->fullVersion;
  fullInstallBytes = info->fullInstallBytes;
  fullFileListUrl = std::move(info->fullFileListUrl);
  promoImageUrl = std::move(info->promoImageUrl);
  versionList = std::move(info->versionList);

  // Passes the field, since the string in info has been moved from.
  LoadPromoImage(promoImageUrl);

  ConsoleAdd(UnicodeString(u"排序"));
  for (const STRUCT_VERSION_DATA& record : versionList) {
    // Two 32-bit numbers of up to 11 characters, a space and the terminator need 24 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%d %d", record.index, record.version);
    ConsoleAdd(std::string(text));
  }
}

int32_t TForm2::ReadLocalVersion() { return ReadVersionFile(exeDirA + "Version.txt"); }

void TForm2::WriteLocalVersion(int32_t code) {
  // A file that cannot be written is left as it was.
  WriteVersionFile(exeDirA + "Version.txt", code);
}
