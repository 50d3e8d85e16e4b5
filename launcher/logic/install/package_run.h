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

enum class Elevation {
  None,    // the package runs as the player, who owns the launcher folder
  Pkexec,  // through pkexec, which asks for an administrator's password
};

// "none" (or an empty text) and "pkexec", in any case; nullopt for anything else.
std::optional<Elevation> ParseElevation(std::string_view text);

struct PackageRunSettings {
  Elevation elevation = Elevation::None;
  // Each of the two waits (for the marker, for the end) gives up after this.
  int64_t waitLimitMs = 30LL * 60 * 1000;
};

inline constexpr std::string_view kExtractSwitches = " -y -aoa";
inline constexpr const char* kExtractMarker = "0.txt";
// pkexec's exit status when the administrator's password was not given.
inline constexpr int kPkexecDismissed = 126;

struct PackageStart {
  os::NativePath program;         // what is started
  std::vector<std::string> args;  // its argv, argv[0] included
};

// The start of `packagePath` (absolute) with `switches` in `folder`. pkexec
// runs its program in the administrator's home folder, so the elevated start
// goes through env --chdir to stay in `folder`.
PackageStart BuildPackageStart(Elevation elevation, const std::string& pkexecPath,
                               const os::NativePath& packagePath, const os::NativePath& folder,
                               std::string_view switches);

// The package's process ended with `exitStatus`: was that the refusal of the elevation?
bool IsElevationRefused(Elevation elevation, int exitStatus);

// How the wait for the start marker ended.
enum class MarkerWait {
  Seen,          // the marker appeared and was removed
  PackageEnded,  // the package's process ended without it
  TimedOut,
};

}  // namespace logic
