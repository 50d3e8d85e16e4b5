#pragma once
// VEQ_VersionInfo.txt (what the update service offers) and Version.txt (what
// is installed beside the launcher).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/manifests/records.h"

// Parses the version info file at `path`; nullopt when it cannot be opened.
// Empty lines and lines beginning with ';' are skipped. The five significant
// lines are the update count, the full version, the full installation's disk
// bytes, the full file list URL and the promotional picture URL; later lines
// whose first comma field is exactly "update" become records, sorted by
// version with equal versions in file order. An update count above the
// number of records is lowered to it (with a line in the error log), so no
// one reads past the list.
std::optional<VersionInfo> ReadVersionInfoFile(const std::string& path);

// Ascending by version; records with equal versions keep their order.
void SortVersionRecords(std::vector<STRUCT_VERSION_DATA>& records);

// The code in a Version.txt file, -1 when it cannot be opened, 0 when it
// holds no number.
int32_t ReadVersionFile(const std::string& path);
// Replaces the file with the decimal code, without a line end. False when it
// cannot be written.
bool WriteVersionFile(const std::string& path, int32_t code);
