#pragma once
// Settings of this port that the design's settings file (VEQ_Launcher.CFG)
// cannot hold. They live in VEQ_Launcher.settings in the launcher folder, so
// a launcher started again by the loader (which passes no arguments) keeps
// them; a command-line option overrides one for one run.
//
// The file: one `key = value` per line; blank lines and lines starting with
// ';' or '#' are comments; spaces around keys and values do not count.
//   code_page = GBK    the ANSI code page of the launcher's files (UTF-8)
//   test_mode = 1      1/0, yes/no, true/false, on/off (0)
//   download_parts = 4 parts of a file fetched at once, 1 to 4 (1)
//   elevation = none   how self-extracting packages are started: only none,
//                      as the player (pkexec is refused with its reason)
//   package_timeout_minutes = 30   how long a package may take to begin and to end, 1 to 1440 (30)
//   step_tries = 5     headless: tries of one download before the run gives up, 1 to 100 (5)
//   signing_keys = RW...   one or two minisign public key lines (blank or
//                      comma between them): updates must be signed by one
//                      of them (none: updates are not checked)
//   download_limit_kbps = 8000   the most all downloads take together, in kilobits
//                      per second, 0 to 10000000 (0: no limit)
//   proxy = none       http://, https:// or socks5h:// HOST:PORT, or none (unset:
//                      the https_proxy, all_proxy and no_proxy variables)
//   mirrors = https://a.example/ https://b.example/game/   base addresses tried
//                      in turn when a file's own address fails (none)
//   runner = auto      how a game client or package that is a Windows program
//                      starts: auto (wine when installed), none (as it is), or
//                      a command line whose program is looked up in PATH only,
//                      e.g. runner = wine64 or runner = "my runner" --fast
//   wine_prefix = WinePrefix   the runner's prefix: a folder of the launcher
//                      folder, or an absolute path (WinePrefix)
//   quick_start = 1    1/0: the start's steps and the walk's steps follow
//                      each other at once instead of a tick or two apart (0)
// An unknown key or a bad value is reported and leaves the default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/signing/minisign.h"
#include "launcher/logic/ui/windows_programs.h"
#include "platform/os/path.h"

namespace logic {

struct PortSettings {
  std::string codePage = "UTF-8";
  bool testMode = false;
  int downloadParts = 1;
  int32_t packageTimeoutMinutes = 30;
  int32_t stepTries = 5;
  std::vector<PublicKey> signingKeys;
  int64_t downloadLimitKbps = 0;  // 0: no limit
  std::string proxy;              // empty: from the environment
  std::vector<std::string> mirrors;
  RunnerSetting runner;
  std::string winePrefix = kDefaultWinePrefix;
  bool quickStart = false;
};

struct PortSettingsReading {
  PortSettings settings;
  // One text per line that was not used, e.g. "line 3: unknown key speed".
  std::vector<std::string> problems;
};

// A speed limit in kilobits per second, digits only, from 0 (no limit) to
// 10,000,000 (ten gigabits); nullopt for anything else.
std::optional<int64_t> ParseKilobits(std::string_view value);

inline constexpr const char* kPortSettingsFileName = "VEQ_Launcher.settings";

// Reads the text of the file over `defaults`.
PortSettingsReading ParsePortSettings(std::string_view text, const PortSettings& defaults = PortSettings());
// Reads the file in `folder` (with a trailing '/'); a missing file gives the
// defaults and no problem. The settings name the code page, so the folder
// cannot be an ANSI path yet: it is the file system's own name.
PortSettingsReading ReadPortSettings(const os::NativePath& folder, const PortSettings& defaults = PortSettings());

}  // namespace logic
