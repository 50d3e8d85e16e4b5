// The main button's pictures and the game client's command lines.
#include "launcher/logic/ui/game_start.h"

namespace logic {

// The state picks the base name and the hover flag its ending, so each base needs both a _1 and a
// _2 picture.
std::string PlayButtonImageName(int32_t state, bool hover) {
  const char* base = nullptr;
  switch (state) {
    case PLAY_BUTTON_DOWNLOAD:
      base = "\\download";
      break;
    case PLAY_BUTTON_INSTALL:
      base = "\\install";
      break;
    case PLAY_BUTTON_UPDATE:
      base = "\\update";
      break;
    case PLAY_BUTTON_START:
    // Maintenance shares the start picture, so the picture alone does not tell the two states
    // apart.
    case PLAY_BUTTON_START_MAINTENANCE:
      base = "\\start";
      break;
    default:
      base = "\\btnBase";
      break;
  }
  return std::string(base) + (hover ? "_2.png" : "_1.png");
}

std::optional<std::string> GameClientCommandLine(int32_t language) {
  switch (language) {
    case 0:
      return "VEQ_English.exe 0108";
    case 1:
      return "VEQ_JianTi.exe 0108";
    case 2:
      return "VEQ_FanTi.exe 0108";
    // There is no fallback client: the caller must handle an empty result.
    default:
      return std::nullopt;
  }
}

}  // namespace logic
