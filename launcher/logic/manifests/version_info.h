#pragma once
// VEQ_VersionInfo.txt (what the update service offers) and Version.txt (what
// is installed beside the launcher).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/manifests/records.h"
#include "platform/os/path.h"

namespace logic {

// Parses the version info file at `path`, a name in the file system's form
// (the publisher reads it in its site); nullopt when it cannot be opened.
// Empty lines and lines beginning with ';' are skipped. The five significant
// lines are the update count, the full version, the full installation's disk
// bytes, the full file list URL and the promotional picture URL; later lines
// whose first comma field is exactly "update" become records, sorted by
// version with equal versions in file order. An update count above the
// number of records is lowered to it, so no one reads past the list. Numbers
// past their range read as their bound, except an update's version: that
// line is ignored. Each of these gets a line for the error log in `notes`.
std::optional<VersionInfo> ReadVersionInfoFile(const os::NativePath& path,
                                               std::vector<std::string>* notes = nullptr);

// Ascending by version; records with equal versions keep their order.
void SortVersionRecords(std::vector<STRUCT_VERSION_DATA>& records);

// The code in the Version.txt file at `path` (the launcher's ANSI name), -1 when it cannot be opened, 0 when it
// holds no number; a number past the 32-bit range reads as its bound and
// sets `*outOfRange`.
int32_t ReadVersionFile(const os::AnsiPath& path, bool* outOfRange = nullptr);
// Replaces the file with the decimal code, without a line end. False when it
// cannot be written.
bool WriteVersionFile(const os::AnsiPath& path, int32_t code);

}  // namespace logic
