/*
 * Turns packed version codes and byte counts into the texts shown to the player. Both number
 * formatters write to a stack buffer and return a copy, so calls share no state.
 */
#include "launcher/logic/core/display_texts.h"

#include <cstdio>

namespace logic {

std::string VersionText(VersionTextKind kind, int32_t code) {
  const char* format = "";
  switch (kind) {
    case VersionTextKind::Installed: format = "Client Packet V%d.%d.%d "; break;
    case VersionTextKind::Update: format = "Update Version %d.%d.%d "; break;
    case VersionTextKind::Install: format = "Install Version %d.%d.%d "; break;
    case VersionTextKind::Target: format = " Version %d.%d.%d"; break;
  }
  char text[64];
  // For 10201 this gives 10201 / 10000 = 1, 102 % 100 = 2 and 10201 % 100 = 1.
  std::snprintf(text, sizeof text, format, code / 10000, (code / 100) % 100, code % 100);
  return text;
}

std::string FormatSizeText(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 1536 is divided once and reads "1.50 KB"; stopping at unit 4 keeps the index inside kUnits.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
  return text;
}

std::string DiskSpaceRefusalText(int64_t required, int64_t freeBytes) {
  return "Installation requires " + FormatSizeText(required) + " hard disk space. Currently, your hard disk space is only " +
         FormatSizeText(freeBytes) + " and cannot be installed !!";
}

}  // namespace logic
