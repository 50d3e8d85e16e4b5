// The demo game client: prints what the launcher handed it — the argument,
// the language and resolution from VEQ_Launcher.CFG and the server from
// ip.txt, both beside it — and adds the same line to demo_client.log there.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/logic/ui/settings_file.h"

namespace {

namespace fs = std::filesystem;

// Builds one line from the program's name, its first argument and the two files beside the
// executable, then prints it and appends it to the log there. ReadFile reports a missing file
// through its flag, so main can tell it from an empty one, and the helpers turn the values into
// text.
std::string ReadFile(const fs::path& path, bool& found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LanguageName(int32_t language) {
  switch (language) {
    case 0: return "English";
    case 1: return "Simplified Chinese";
    case 2: return "Traditional Chinese";
    default: return "unknown (" + std::to_string(language) + ")";
  }
}

// Indexes 0 and 1 have fixed texts; for others the scale applies to 800 x 600, so 1.5 gives 1200 x
// 900.
std::string ResolutionText(const logic::LauncherSettings& settings) {
  if (settings.resolutionIndex == 0) return "800 x 600";
  if (settings.resolutionIndex == 1) return "Full Screen";
  return std::to_string(static_cast<int>(800 * settings.resolutionScale)) + " x " +
         std::to_string(static_cast<int>(600 * settings.resolutionScale));
}

// ip.txt: the address, CR LF, the server's number.
std::string ServerText(const std::string& ip) {
  const size_t end = ip.find_first_of("\r\n");
  if (end == std::string::npos) return ip.empty() ? "none" : ip;
  const size_t number = ip.find_first_not_of("\r\n", end);
  return ip.substr(0, end) + " (number " + (number == std::string::npos ? "?" : ip.substr(number)) + ")";
}

}  // namespace

int main(int argc, char** argv) {
  // The executable's own folder, whatever the working directory is.
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string name = fs::path(argv[0]).filename().string();
  const std::string argument = argc > 1 ? argv[1] : "";

  bool found = false;
  const std::string image = ReadFile(folder / logic::kSettingsFileName, found);
  logic::LauncherSettings settings;
  logic::UnpackSettings(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()),
                        settings);
  // Must be built before ip.txt is read, because that call overwrites the found flag.
  const std::string config = found ? "language " + LanguageName(settings.language) + ", resolution " +
                                         ResolutionText(settings)
                                   : "no VEQ_Launcher.CFG";
  const std::string ip = ReadFile(folder / "ip.txt", found);
  const std::string line = "demo client " + name + ": argument " + (argument.empty() ? "none" : argument) + ", " +
                           config + ", server " + (found ? ServerText(ip) : "none (no ip.txt)");
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::ofstream(folder / "demo_client.log", std::ios::app) << line << "\n";
  // Succeeds just for the argument 0108, so the caller can see from the exit code what arrived.
  return argument == "0108" ? 0 : 1;
}
