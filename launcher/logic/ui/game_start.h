#pragma once
// The main button's pictures and the game client's command lines.
#include <cstdint>
#include <optional>
#include <string>

namespace logic {

// Image states of the main button (TForm2::playButtonState).
enum : int32_t {
  PLAY_BUTTON_BASE = 0,
  PLAY_BUTTON_DOWNLOAD = 1,
  PLAY_BUTTON_INSTALL = 2,
  PLAY_BUTTON_UPDATE = 3,
  PLAY_BUTTON_START = 4,
  PLAY_BUTTON_START_MAINTENANCE = 5,
};

// The picture of a state below the resource folder, beginning with '\':
// "\download_2.png" for the hover picture of state 1. Unknown states show
// the base pictures.
std::string PlayButtonImageName(int32_t state, bool hover);

// "VEQ_English.exe 0108" and its kin for languages 0 to 2; nothing for any
// other language.
std::optional<std::string> GameClientCommandLine(int32_t language);

}  // namespace logic
