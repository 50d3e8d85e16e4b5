#include "launcher/logic/install/package_run.h"

#include <cctype>

#include "platform/os/process_start.h"

namespace logic {

std::optional<Elevation> ParseElevation(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower.empty() || lower == "none") return Elevation::None;
  if (lower == "pkexec") return Elevation::Pkexec;
  return std::nullopt;
}

PackageStart BuildPackageStart(Elevation elevation, const std::string& pkexecPath,
                               const os::NativePath& packagePath, const os::NativePath& folder,
                               std::string_view switches) {
  PackageStart command;
  if (elevation == Elevation::Pkexec) {
    command.program = os::NativePath(pkexecPath);
    command.args = {pkexecPath, "/usr/bin/env", "--chdir=" + folder.str(), packagePath.str()};
  } else {
    command.program = packagePath;
    command.args = {packagePath.str()};
  }
  for (std::string& s : os::SplitCommandLine(switches)) command.args.push_back(std::move(s));
  return command;
}

bool IsElevationRefused(Elevation elevation, int exitStatus) {
  return elevation == Elevation::Pkexec && exitStatus == kPkexecDismissed;
}

}  // namespace logic
