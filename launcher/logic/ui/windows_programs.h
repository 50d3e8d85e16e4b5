#pragma once
// Windows programs among the game's files (the game clients, packages made
// for the Windows launcher) and the runner that starts them on Linux.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/path.h"

namespace logic {

// A Windows program begins with "MZ" and holds "PE\0\0" where the 32-bit
// little-endian value at offset 0x3C points.
bool IsWindowsProgramImage(std::string_view bytes);
// The bytes of `path` that the two checks here read: up to the end of the
// optional header's magic, or as many as the file has; empty when it cannot
// be read or does not begin with "MZ".
std::string ReadProgramHead(const os::NativePath& path);
// The same for a file; false for one that cannot be read.
bool IsWindowsProgramFile(const os::NativePath& path);
// A Windows program for 32-bit x86: PE32, whose optional header's magic is
// 0x10b (a 64-bit one's, PE32+, is 0x20b).
bool IsWindows32BitProgramImage(std::string_view bytes);
bool IsWindows32BitProgramFile(const os::NativePath& path);

// The `runner` setting: how a Windows program is started.
struct RunnerSetting {
  enum class Kind {
    Auto,     // wine, when it is installed
    None,     // as a native program (a system that runs them through binfmt)
    Command,  // the command line's program, looked up in PATH only, with its own arguments
  };
  Kind kind = Kind::Auto;
  std::vector<std::string> command;
};
// "auto" or "none" (any letter case), or a command line split without a
// shell (quotes keep blanks) whose program is a bare name. The reason a
// value is refused, or empty.
std::string ParseRunnerSetting(std::string_view value, RunnerSetting& out);

// Where the prefix of the runner lives unless wine_prefix names another
// place: inside the launcher folder, as everything of the game does.
inline constexpr const char* kDefaultWinePrefix = "WinePrefix";
// `setting` below `launcherFolder` (ending with '/') when relative, as it
// is when absolute; always with a trailing '/'.
std::string WinePrefixPath(const std::string& launcherFolder, const std::string& setting);
// A prefix wine has not prepared yet has no system.reg (written when the
// prefix's wine server ends).
bool WinePrefixNeedsPreparation(const std::string& prefix);
// A 64-bit prefix ("#arch=win64" in system.reg) without the 32-bit half of
// its system (drive_c/windows/syswow64/kernel32.dll). Wine made it while it
// had no 32-bit part: it runs no 32-bit program there, and once that part
// is installed it runs no program there at all until the prefix is updated.
bool WinePrefixLacks32BitSystem(const std::string& prefix);
// Has wine update `prefix` at its next start, keeping all that is in it
// (wine updates a prefix whose record of its last update is gone); false
// when that record is there and cannot be removed.
bool RequestWinePrefixUpdate(const std::string& prefix);
// What a player is told when a 32-bit client meets a wine that runs only
// 64-bit programs.
std::string No32BitWineText(const std::string& program);

// How a Windows program is started through its runner.
struct RunnerStart {
  std::string program;            // the runner's file, found in PATH
  std::vector<std::string> args;  // argv: the runner's, then the program and its arguments
  std::map<std::string, std::string> environment;  // WINEPREFIX
  bool wine = false;  // the runner is wine: a new prefix is prepared by wineboot first
  size_t runnerWords = 0;  // the words of args that are the runner's own
};
// The start of `program` (the file's absolute path) with `arguments` under
// `runner`, the prefix `prefix`; `findOnPath` gives the file of a bare
// program name, or empty when there is none. nullopt when no runner is
// available (None, or the runner is not installed).
std::optional<RunnerStart> BuildRunnerStart(const RunnerSetting& runner, const std::string& program,
                                            const std::vector<std::string>& arguments, const std::string& prefix,
                                            const std::function<std::string(const std::string&)>& findOnPath);
// The first preparation of the prefix by the same runner, in its order:
// wineboot --init, then the wait for wine's server to end (wineserver -w,
// when `findOnPath` finds it), which writes the prefix's registry to disk.
std::vector<RunnerStart> PrefixPreparation(const RunnerStart& runner,
                                           const std::function<std::string(const std::string&)>& findOnPath);

// The box for a Windows program that no runner can start: what to install,
// and how to name another runner.
std::string NoRunnerText(const std::string& program, const RunnerSetting& runner);

}  // namespace logic
