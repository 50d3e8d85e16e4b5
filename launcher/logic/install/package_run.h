#pragma once
// How a self-extracting package is started and how long it may take. A
// package is any program that accepts the extraction switches, creates the
// start marker in its working folder when extraction begins, extracts there
// and ends when it is done.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/path.h"

namespace logic {

// A package runs as the player, who owns the launcher folder. It is never
// started with more rights: a package run as root would extract into a
// folder the player can fill with links to the system's files at any moment,
// and nothing root could check beforehand would still hold while it writes.
// Why a saved `elevation` value is not used; empty for "none" (in any case),
// the one way a package is started.
std::string ElevationRefusal(std::string_view value);

struct PackageRunSettings {
  // Each of the two waits (for the marker, for the end) gives up after this.
  int64_t waitLimitMs = 30LL * 60 * 1000;
};

inline constexpr std::string_view kExtractSwitches = " -y -aoa";
inline constexpr const char* kExtractMarker = "0.txt";

struct PackageStart {
  os::NativePath program;         // what is started
  std::vector<std::string> args;  // its argv, argv[0] included
};

// The start of `packagePath` (absolute) with `switches`.
PackageStart BuildPackageStart(const os::NativePath& packagePath, std::string_view switches);

// How the wait for the start marker ended.
enum class MarkerWait {
  Seen,          // the marker appeared and was removed
  PackageEnded,  // the package's process ended without it
  TimedOut,
};

}  // namespace logic
