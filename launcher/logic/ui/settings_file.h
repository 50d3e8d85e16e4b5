#pragma once
// VEQ_Launcher.CFG: the settings record as 284 little-endian bytes, the checks
// a loaded record goes through, and the list of game resolutions that fit the
// screen.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/logic/ui/settings_record.h"
#include "platform/os/path.h"
#include "platform/rtl/strings.h"

namespace logic {

inline constexpr const char* kSettingsFileName = "VEQ_Launcher.CFG";

// Byte offsets of the fields in the file.
namespace settings_offset {
inline constexpr size_t kLanguage = 0;
inline constexpr size_t kResolutionIndex = 4;
inline constexpr size_t kLauncherVersion = 8;
inline constexpr size_t kReserved = 12;
inline constexpr size_t kResolutionScale = 16;
inline constexpr size_t kServerId = 20;
inline constexpr size_t kServerAddress = 24;
inline constexpr size_t kServerAddressSize = 256;  // terminator included
inline constexpr size_t kServerParam = 280;
}  // namespace settings_offset

using SettingsImage = std::array<uint8_t, kSettingsFileSize>;

// The record's file image. An address longer than 255 bytes is cut so that
// its terminator always fits; the bytes after the terminator are zero.
SettingsImage PackSettings(const LauncherSettings& settings);

// Lays up to 284 bytes of a file over `settings`: a shorter file replaces
// only the bytes it holds, the rest keeps what `settings` had. The address
// ends at its first zero byte, and never reaches past its 256 bytes.
void UnpackSettings(std::span<const uint8_t> bytes, LauncherSettings& settings);

// The checks of a freshly loaded record, in their order. Returns true when
// the server choice was cleared, so that the settings must be saved at once.
bool ApplySettingsLoadChecks(LauncherSettings& settings);

// Replaces the record's file at `path` (the launcher's ANSI name) whole.
bool WriteSettingsFile(const os::AnsiPath& path, const LauncherSettings& settings);

// The resolutions offered for a screen and the launcher window size derived
// from the same measurement.
struct ResolutionList {
  std::vector<UnicodeString> items;  // "800 x 600", "Full Screen", "%d x %d", ...
  std::vector<float> scales;         // the scale of each item, same positions
  int windowWidth = 0;
  int windowHeight = 0;
};

// `dpi` 0 or less counts as 96. The screen is measured in 96-dpi units; the
// window gets 70 % of it, at least 960 x 540.
ResolutionList ComputeResolutionList(int screenWidth, int screenHeight, int dpi);

// "Game Resolution: ..." for a stored index, or an empty text when the index
// lies beyond the list of this screen.
UnicodeString ResolutionLabelText(int32_t resolutionIndex, const std::vector<float>& scales);
// "Game Language : ..." for 0 to 2, empty otherwise.
UnicodeString LanguageLabelText(int32_t language);

}  // namespace logic
