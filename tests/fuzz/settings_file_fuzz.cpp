// VEQ_Launcher.CFG as the launcher loads it: the bytes laid over the
// defaults, the load checks, the labels. Invariants: the address stays in its
// field, a whole image survives Pack(Unpack(x)) up to the address terminator,
// Unpack(Pack(s)) == s, and the checked record indexes no table past its end.
#include <bit>
#include <cstring>
#include <span>

#include "launcher/logic/ui/settings_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool SameRecord(const logic::LauncherSettings& a, const logic::LauncherSettings& b) {
  // The scale compares by its bits: a NaN read from a file is a value too.
  return a.language == b.language && a.resolutionIndex == b.resolutionIndex &&
         a.launcherVersion == b.launcherVersion && a.reserved == b.reserved &&
         std::bit_cast<uint32_t>(a.resolutionScale) == std::bit_cast<uint32_t>(b.resolutionScale) &&
         a.serverId == b.serverId && a.serverAddress == b.serverAddress && a.serverParam == b.serverParam;
}

// The loaded record's image holds the file's bytes where the file has them
// and the defaults' bytes beyond; the address ends at its first zero byte.
void CheckImageRoundTrip(std::span<const uint8_t> bytes, const logic::LauncherSettings& defaults,
                         const logic::LauncherSettings& loaded) {
  namespace off = logic::settings_offset;
  const logic::SettingsImage packed = logic::PackSettings(loaded);
  const logic::SettingsImage packedDefaults = logic::PackSettings(defaults);
  const size_t addressLength = loaded.serverAddress.size();
  for (size_t i = 0; i < logic::kSettingsFileSize; ++i) {
    const bool afterAddress = i >= off::kServerAddress + addressLength &&
                              i < off::kServerAddress + off::kServerAddressSize;
    if (afterAddress) {
      FUZZ_CHECK(packed[i] == 0);
    } else {
      FUZZ_CHECK(packed[i] == (i < bytes.size() ? bytes[i] : packedDefaults[i]));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const logic::LauncherSettings defaults;
  logic::LauncherSettings loaded = defaults;
  logic::UnpackSettings(bytes, loaded);

  FUZZ_CHECK(loaded.serverAddress.size() <= logic::settings_offset::kServerAddressSize - 1);
  FUZZ_CHECK(loaded.serverAddress.find('\0') == std::string::npos);
  CheckImageRoundTrip(bytes, defaults, loaded);

  logic::LauncherSettings again;
  const logic::SettingsImage image = logic::PackSettings(loaded);
  logic::UnpackSettings(image, again);
  FUZZ_CHECK(SameRecord(again, loaded));

  const bool cleared = logic::ApplySettingsLoadChecks(loaded);
  FUZZ_CHECK(loaded.language >= 0 && loaded.language <= 98);
  FUZZ_CHECK(loaded.resolutionIndex >= 0 && loaded.resolutionIndex <= 98);
  FUZZ_CHECK(loaded.resolutionScale >= 1.0f && loaded.resolutionScale <= 99.0f);
  FUZZ_CHECK(cleared == (loaded.serverId == -1));
  FUZZ_CHECK(loaded.serverId >= -1 && loaded.serverId <= 9998);

  // A record from a larger screen than this one: its index may lie past the list.
  const logic::ResolutionList list = logic::ComputeResolutionList(1024, 768, 96);
  FUZZ_CHECK(list.items.size() == list.scales.size());
  const UnicodeString label = logic::ResolutionLabelText(loaded.resolutionIndex, list.scales);
  FUZZ_CHECK(label.empty() == (static_cast<size_t>(loaded.resolutionIndex) >= list.scales.size()));
  FUZZ_CHECK(logic::LanguageLabelText(loaded.language).empty() == (loaded.language > 2));
  return 0;
}
