#pragma once
// Uploads a site to a host with rclone, in the order that never shows players
// half a release.
#include <string>
#include <vector>

#include "tools/publisher/site.h"

namespace publisher {

// One rclone run of a push: what it uploads and its arguments after the
// program's name.
struct PushStep {
  std::string what;
  std::vector<std::string> arguments;
};

// The runs, in order: the release contents (packages, pictures; never
// replacing a file on the host with other bytes), then the file lists and
// the other answers, then the test version info, the production version
// info and last its signature; only then what no release needs any more is
// deleted from DEST. Names beginning with '.' stay behind.
std::vector<PushStep> PushSteps(const Site& site, const std::string& dest);

// Runs the steps with `rclone` (a program name or path); each step's output
// goes to this process's. Throws PublishError at the first failed step,
// saying what players see meanwhile.
void PushSite(const Site& site, const std::string& dest, const std::string& rclone);

}  // namespace publisher
