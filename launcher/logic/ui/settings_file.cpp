#include "launcher/logic/ui/settings_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/os/text_file.h"

namespace logic {

namespace {

void PutInt32(SettingsImage& image, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetUint32(const SettingsImage& image, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{image[offset + i]} << (8 * i);
  return value;
}

int32_t GetInt32(const SettingsImage& image, size_t offset) {
  return static_cast<int32_t>(GetUint32(image, offset));
}

}  // namespace

SettingsImage PackSettings(const LauncherSettings& settings) {
  namespace off = settings_offset;
  SettingsImage image{};
  PutInt32(image, off::kLanguage, static_cast<uint32_t>(settings.language));
  PutInt32(image, off::kResolutionIndex, static_cast<uint32_t>(settings.resolutionIndex));
  PutInt32(image, off::kLauncherVersion, static_cast<uint32_t>(settings.launcherVersion));
  PutInt32(image, off::kReserved, static_cast<uint32_t>(settings.reserved));
  PutInt32(image, off::kResolutionScale, std::bit_cast<uint32_t>(settings.resolutionScale));
  PutInt32(image, off::kServerId, static_cast<uint32_t>(settings.serverId));
  // At most 255 bytes of text, so the terminator always fits; an address
  // with a zero byte inside ends there, as the client reads it.
  const std::string_view address = settings.serverAddress;
  const size_t length = std::min({address.size(), off::kServerAddressSize - 1, address.find('\0')});
  std::memcpy(image.data() + off::kServerAddress, address.data(), length);
  PutInt32(image, off::kServerParam, static_cast<uint32_t>(settings.serverParam));
  return image;
}

void UnpackSettings(std::span<const uint8_t> bytes, LauncherSettings& settings) {
  namespace off = settings_offset;
  SettingsImage image = PackSettings(settings);
  const size_t count = std::min(bytes.size(), image.size());
  std::copy_n(bytes.begin(), count, image.begin());

  settings.language = GetInt32(image, off::kLanguage);
  settings.resolutionIndex = GetInt32(image, off::kResolutionIndex);
  settings.launcherVersion = GetInt32(image, off::kLauncherVersion);
  settings.reserved = GetInt32(image, off::kReserved);
  settings.resolutionScale = std::bit_cast<float>(GetUint32(image, off::kResolutionScale));
  settings.serverId = GetInt32(image, off::kServerId);
  // A file whose 256 address bytes hold no terminator keeps the first 255:
  // the text never runs into the field after it.
  const char* text = reinterpret_cast<const char*>(image.data() + off::kServerAddress);
  settings.serverAddress.assign(text, strnlen(text, off::kServerAddressSize - 1));
  settings.serverParam = GetInt32(image, off::kServerParam);
}

bool ApplySettingsLoadChecks(LauncherSettings& s) {
  constexpr int32_t kMaxChoice = 98;
  constexpr int32_t kMaxServerId = 9998;
  if (s.resolutionIndex < 0) s.resolutionIndex = 0;
  if (s.language < 0 || s.language > kMaxChoice) s.language = 0;
  if (s.resolutionIndex < 0 || s.resolutionIndex > kMaxChoice) s.resolutionIndex = 0;
  // A NaN passes neither comparison; it is no scale either.
  if (!(s.resolutionScale >= 1.0f && s.resolutionScale <= 99.0f)) s.resolutionScale = 1.0f;
  if (s.serverId < 0 || s.serverId > kMaxServerId || s.serverParam < 0 || s.serverAddress.empty()) {
    s.serverId = -1;
    return true;
  }
  return false;
}

bool WriteSettingsFile(const os::AnsiPath& path, const LauncherSettings& settings) {
  const SettingsImage image = PackSettings(settings);
  return os::ReplaceFileContents(
      path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), "wb");
}

ResolutionList ComputeResolutionList(int screenWidth, int screenHeight, int dpi) {
  ResolutionList list;
  const double percent = dpi > 0 ? dpi / 96.0 * 100.0 : 100.0;
  // Sizes beyond any real screen are held at 2^20, where the factor's
  // single-precision steps still move and every product fits an int.
  constexpr double kLargest = 1 << 20;
  const int w = static_cast<int>(std::clamp(screenWidth * (100.0 / percent), -kLargest, kLargest));
  const int h = static_cast<int>(std::clamp(screenHeight * (100.0 / percent), -kLargest, kLargest));

  list.windowWidth = std::max(static_cast<int>(w * 0.7), 960);
  list.windowHeight = std::max(static_cast<int>(h * 0.7), 540);

  list.items = {u"800 x 600", u"Full Screen"};
  list.scales = {1.0f, 1.0f};
  // The factor and its step stay in single precision: the sizes offered
  // depend on how 1.2 + 0.2 + ... rounds there (4.6 is held as 4.5999999,
  // which gives 3679 x 2759). The products are exact in double precision.
  for (float f = 1.2f;; f += 0.2f) {
    const int a = static_cast<int>(800.0 * f);
    const int b = static_cast<int>(600.0 * f);
    if (a > w || b > h) break;
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", a, b);
    list.items.push_back(rtl::Utf8ToUtf16(text));
    list.scales.push_back(f);
  }
  return list;
}

UnicodeString ResolutionLabelText(int32_t resolutionIndex, const std::vector<float>& scales) {
  if (resolutionIndex == 0) return u"Game Resolution: 800 x 600";
  if (resolutionIndex == 1) return u"Game Resolution: Full Screen";
  const size_t index = resolutionIndex < 0 ? 0 : static_cast<size_t>(resolutionIndex);
  // A stored index from a larger screen has no entry here.
  if (index >= scales.size()) return UnicodeString();
  const float scale = scales[index];
  char text[64];
  std::snprintf(text, sizeof text, "Game Resolution: %d x %d", static_cast<int>(800.0 * scale),
                static_cast<int>(600.0 * scale));
  return rtl::Utf8ToUtf16(text);
}

UnicodeString LanguageLabelText(int32_t language) {
  switch (language) {
    case 0:
      return u"Game Language : English";
    case 1:
      return u"Game Language : 简体中文";
    case 2:
      return u"Game Language : 繁体中文";
    default:
      return UnicodeString();
  }
}

}  // namespace logic
