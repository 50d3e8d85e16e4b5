/*
 * Recognises Windows programs by their first bytes and works out how to start one on Linux through
 * wine or another runner. ReadProgramHead fetches just enough of a file for the two image checks.
 * ParseRunnerSetting yields the setting that BuildRunnerStart turns into a command and
 * environment, and PrefixPreparation derives the wine set-up steps from that result. No process is
 * started here, and the PATH search is passed in. The prefix helpers append file names directly,
 * so a prefix must end with '/', as WinePrefixPath returns it.
 */
#include "launcher/logic/ui/windows_programs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/os/beneath.h"
#include "platform/os/process_start.h"

namespace logic {

namespace {

// The MZ header keeps the little-endian offset of the PE header here, so 64 bytes are the least
// that can be judged.
constexpr size_t kHeaderOffsetField = 0x3C;
// Real programs put their header within the first few kilobytes; a farther
// offset is no program's.
constexpr uint32_t kFarthestHeader = 1u << 20;
// The optional header's magic, after "PE\0\0" and the 20-byte file header.
constexpr uint32_t kMagicOffset = 24;

uint32_t LittleEndian32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
  return value;
}

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsWindowsProgramImage(std::string_view bytes) {
  if (bytes.size() < kHeaderOffsetField + 4 || bytes.substr(0, 2) != "MZ") return false;
  const uint32_t header = LittleEndian32(bytes, kHeaderOffsetField);
  // All four signature bytes must lie inside the data: with 200 bytes, an offset of 196 passes and
  // 197 does not.
  if (header > kFarthestHeader || header + size_t{4} > bytes.size()) return false;
  // The explicit length matters: without it the view would end at the first zero byte and never
  // equal four bytes.
  return bytes.substr(header, 4) == std::string_view("PE\0\0", 4);
}

std::string ReadProgramHead(const os::NativePath& path) {
  const int fd = os::beneath::Open(path, O_RDONLY);
  if (fd < 0) return {};
  std::string head(kHeaderOffsetField + 4, '\0');
  if (::pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()) || head.substr(0, 2) != "MZ") {
    ::close(fd);
    return {};
  }
  const uint32_t header = LittleEndian32(head, kHeaderOffsetField);
  if (header > kFarthestHeader) {
    ::close(fd);
    return {};
  }
  // The second read starts at 0 again and ends just after the two magic bytes: a header at 128
  // needs 128 + 26 = 154 bytes. The offset limit above keeps a damaged file from demanding a huge
  // buffer.
  std::string image(header + size_t{kMagicOffset + 2}, '\0');
  const ssize_t got = ::pread(fd, image.data(), image.size(), 0);
  ::close(fd);
  // A short read shrinks the text to what arrived, so the image checks' length tests see the real
  // size instead of zero padding.
  image.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return image;
}

bool IsWindowsProgramFile(const os::NativePath& path) { return IsWindowsProgramImage(ReadProgramHead(path)); }

bool IsWindows32BitProgramImage(std::string_view bytes) {
  if (!IsWindowsProgramImage(bytes)) return false;
  const size_t magic = LittleEndian32(bytes, kHeaderOffsetField) + size_t{kMagicOffset};
  if (magic + 2 > bytes.size()) return false;
  // 0x10b, low byte first, marks a 32-bit image (PE32); 64-bit ones carry 0x20b.
  return static_cast<unsigned char>(bytes[magic]) == 0x0b && static_cast<unsigned char>(bytes[magic + 1]) == 0x01;
}

bool IsWindows32BitProgramFile(const os::NativePath& path) { return IsWindows32BitProgramImage(ReadProgramHead(path)); }

std::string ParseRunnerSetting(std::string_view value, RunnerSetting& out) {
  const std::string lower = Lower(value);
  if (lower == "auto") {
    out = RunnerSetting{};
    return {};
  }
  if (lower == "none") {
    out = RunnerSetting{RunnerSetting::Kind::None, {}};
    return {};
  }
  // Split from the original value, not the lower-cased copy, because program names in PATH are
  // case-sensitive. On either error below, `out` keeps its old value.
  std::vector<std::string> command = os::SplitCommandLine(value);
  if (command.empty()) return "wants auto, none or a command line such as wine";
  if (command[0].find('/') != std::string::npos) {
    return "wants a program found in PATH, named without a folder";
  }
  out = RunnerSetting{RunnerSetting::Kind::Command, std::move(command)};
  return {};
}

std::string WinePrefixPath(const std::string& launcherFolder, const std::string& setting) {
  // The folder is joined without a separator, so it must end with '/': "/games/veq/" and "wine"
  // give "/games/veq/wine/".
  std::string path = !setting.empty() && setting.front() == '/' ? setting : launcherFolder + setting;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

bool WinePrefixNeedsPreparation(const std::string& prefix) {
  return !os::beneath::Exists(os::NativePath(prefix + "system.reg"));
}

bool WinePrefixLacks32BitSystem(const std::string& prefix) {
  // The architecture line comes within the registry's first few lines.
  const int fd = os::beneath::Open(os::NativePath(prefix + "system.reg"), O_RDONLY);
  // An unreadable registry is not reported as lacking anything; WinePrefixNeedsPreparation covers
  // the missing one.
  if (fd < 0) return false;
  std::string head(512, '\0');
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // The leading line end ties the match to the start of a line. A win32 prefix stops here, as it
  // has no separate syswow64 folder.
  if (head.find("\n#arch=win64") == std::string::npos) return false;
  return !os::beneath::Exists(os::NativePath(prefix + "drive_c/windows/syswow64/kernel32.dll"));
}

bool RequestWinePrefixUpdate(const std::string& prefix) {
  const os::NativePath record(prefix + ".update-timestamp");
  // Wine updates a prefix whose timestamp record is gone. A record that never existed therefore
  // counts as success, and failure means it is still there.
  return os::beneath::Unlink(record) || !os::beneath::Exists(record);
}

std::string No32BitWineText(const std::string& program) {
  return program + " is a 32-bit Windows program, and the wine installed here runs only 64-bit ones. To play, "
         "install the 32-bit part of wine (on Debian or Ubuntu: sudo dpkg --add-architecture i386, sudo apt update, "
         "sudo apt install wine32), then press Play again.";
}

std::optional<RunnerStart> BuildRunnerStart(const RunnerSetting& runner, const std::string& program,
                                            const std::vector<std::string>& arguments, const std::string& prefix,
                                            const std::function<std::string(const std::string&)>& findOnPath) {
  RunnerStart start;
  switch (runner.kind) {
    case RunnerSetting::Kind::None:
      return std::nullopt;
    case RunnerSetting::Kind::Auto:
      for (const char* wine : {"wine", "wine64"}) {
        start.program = findOnPath(wine);
        if (!start.program.empty()) {
          start.args = {wine};
          break;
        }
      }
      start.wine = true;
      break;
    case RunnerSetting::Kind::Command: {
      // The command must hold at least one word, which ParseRunnerSetting ensures for this kind.
      start.program = findOnPath(runner.command[0]);
      start.args = runner.command;
      const std::string name = Lower(BaseName(runner.command[0]));
      // Just these three names count as wine; any other command still runs, with the flag off.
      start.wine = name == "wine" || name == "wine64" || name == "wine-stable";
      break;
    }
  }
  if (start.program.empty()) return std::nullopt;
  // Counted before the program is appended, so that PrefixPreparation can cut the list back to the
  // runner's own words.
  start.runnerWords = start.args.size();
  start.args.push_back(program);
  start.args.insert(start.args.end(), arguments.begin(), arguments.end());
  // One trailing '/' is dropped, but a bare "/" stays. The variable is set for runners other than
  // wine too.
  start.environment["WINEPREFIX"] = prefix.size() > 1 && prefix.back() == '/' ? prefix.substr(0, prefix.size() - 1)
                                                                                : prefix;
  return start;
}

std::vector<RunnerStart> PrefixPreparation(const RunnerStart& runner,
                                           const std::function<std::string(const std::string&)>& findOnPath) {
  RunnerStart boot = runner;
  // {"wine", "game.exe", "0108"} with one runner word becomes {"wine", "wineboot", "--init"};
  // program path and environment stay as they were.
  boot.args.resize(std::min(runner.runnerWords, runner.args.size()));
  boot.args.push_back("wineboot");
  boot.args.push_back("--init");
  std::vector<RunnerStart> steps = {boot};
  if (std::string server = findOnPath("wineserver"); !server.empty()) {
    // Copied from the runner to keep its WINEPREFIX, so that wineserver -w waits for the server of
    // the same prefix to end. It must run after the boot step; without wineserver in PATH there is
    // no waiting step.
    RunnerStart settle = runner;
    settle.program = std::move(server);
    settle.args = {"wineserver", "-w"};
    settle.runnerWords = 1;
    steps.push_back(std::move(settle));
  }
  return steps;
}

std::string NoRunnerText(const std::string& program, const RunnerSetting& runner) {
  std::string text = program + " is a Windows program. ";
  if (runner.kind == RunnerSetting::Kind::Command) {
    // The command's first word is read here, so this kind must not come with an empty command.
    text += "The runner " + runner.command[0] + " named in VEQ_Launcher.settings is not installed (not found in PATH). ";
  } else if (runner.kind == RunnerSetting::Kind::None) {
    text += "VEQ_Launcher.settings says runner = none, and this system cannot start it as it is. ";
  }
  return text +
         "To play on Linux, install wine (on Debian or Ubuntu: sudo apt install wine), or name another runner "
         "as runner = COMMAND in VEQ_Launcher.settings.";
}

}  // namespace logic
