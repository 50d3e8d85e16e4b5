#pragma once
// What the command line and the build give the launcher.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/install/package_run.h"
#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/ui/windows_programs.h"
#include "platform/ui/backend.h"

struct LaunchOptions {
  bool headless = false;
  bool testMode = false;     // --test-mode; the argument -Test has no effect
  int downloadParts = 1;     // parts of a file fetched at once, 1 to 4
  // The most all downloads take together, in kilobits per second (0: no
  // limit); saved as download_limit_kbps, --limit-kbps for one run.
  int64_t downloadLimitKbps = 0;
  std::string proxy;                 // empty: the environment's (see net/proxy.h)
  std::vector<std::string> mirrors;  // base addresses tried when a file's own fails
  // The start's and the walk's steps follow each other at once, not on the
  // design's ticks (quick_start, saved settings only); waits after failures
  // keep their seconds.
  bool quickStart = false;
  int stepTries = 5;         // headless: tries of one step (a download, a package) before the run gives up
  bool verbose = false;      // headless: echo console lines to standard output
  bool play = false;         // headless: press Play once the game is ready
  ui::ScreenMetrics screen;  // headless screen (--screen WxH@DPI)
  std::string codePage = "UTF-8";
  logic::PackageRunSettings packageRun;  // from the saved settings only
  // The pinned keys that updates must be signed by (signing_keys, saved
  // settings only); none: updates are not checked.
  std::vector<logic::PublicKey> signingKeys;
  // How Windows programs start, and the runner's prefix (saved settings only).
  logic::RunnerSetting runner;
  std::string winePrefix = logic::kDefaultWinePrefix;
  std::vector<std::string> arguments;  // the raw arguments, program name excluded
  std::string exeDir;                  // launcher folder with trailing '/'; empty: from /proc/self/exe
  // What was wrong in the saved settings of this port; logged at start.
  std::vector<std::string> startProblems;
  // How often the launchers before this one restarted through the loader
  // because the update service kept failing (kServiceRestartsVariable).
  int serviceRestarts = 0;
};

// The environment setting in which a launcher that restarts after repeated
// service errors tells the next one (through the loader, which passes its
// environment on) how many such restarts came before, so that their waits
// grow.
inline constexpr const char* kServiceRestartsVariable = "VEQ_SERVICE_RESTARTS";
// The count from the environment (0 when absent or not a count), removed
// from it so that no program the launcher starts inherits it.
int TakeServiceRestarts();

// Parses the command line; returns an error text for an unknown option (any
// single-dash one but -Test), a bad value, a stray argument or --play
// without --headless.
std::optional<std::string> ParseLaunchOptions(const std::vector<std::string>& args, LaunchOptions& out,
                                              bool& wantHelp);
std::string LaunchOptionsHelp();
