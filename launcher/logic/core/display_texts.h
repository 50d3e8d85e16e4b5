#pragma once
// The texts the launcher shows for versions and sizes, each formatted in
// this one place.
#include <cstdint>
#include <string>

namespace logic {

// A version code reads major.minor.patch: 10201 is 1.2.1.
enum class VersionTextKind {
  Installed,  // "Client Packet V1.2.1 "
  Update,     // "Update Version 1.2.1 "
  Install,    // "Install Version 1.2.1 "
  Target,     // " Version 1.2.1"
};
std::string VersionText(VersionTextKind kind, int32_t code);

// "%.2f %s" of a byte count in B, KB, MB, GB or TB (steps of 1024; counts of
// 1024 TB and more stay in TB). Negative counts stay in B: -1 reads "-1.00 B".
std::string FormatSizeText(int64_t bytes);

// The box for a disk without room for `required` bytes: "Installation
// requires %s hard disk space. Currently, your hard disk space is only %s and
// cannot be installed !!" with both sizes in FormatSizeText.
std::string DiskSpaceRefusalText(int64_t required, int64_t freeBytes);

}  // namespace logic
