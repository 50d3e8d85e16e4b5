/*
 * Checks a saved elevation value and builds the program and arguments for a package, without
 * starting anything itself.
 */
#include "launcher/logic/install/package_run.h"

#include <cctype>

#include "platform/os/process_start.h"

namespace logic {

std::string ElevationRefusal(std::string_view value) {
  std::string lower;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  for (char c : value) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "none") return {};
  if (lower.empty()) return "wants none";
  if (lower == "pkexec") {
    return "is refused: a package run as root would write into the launcher folder, which the player owns and "
           "can fill with links to the system's files; packages run as the player";
  }
  return "wants none";
}

PackageStart BuildPackageStart(const os::NativePath& packagePath, std::string_view switches) {
  PackageStart command{packagePath, {packagePath.str()}};
  for (std::string& s : os::SplitCommandLine(switches)) command.args.push_back(std::move(s));
  return command;
}

}  // namespace logic
