// The main button on the window: its pictures, the switch that marks the
// game ready, and the start of the game client.
#include <optional>
#include <string>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/ui/game_start.h"
#include "platform/os/process_start.h"

void TForm2::SetPlayButtonImage(int32_t state) {
  ImgBtnPlay.Bitmap.LoadFromFile(logic::Narrow(resDir) + logic::PlayButtonImageName(state, playButtonHover));
}

void TForm2::SetGameReady() {
  gameReady = true;
  playButtonState = logic::PLAY_BUTTON_START;
  SetPlayButtonImage(playButtonState);
  LabelTotalPercent.Text.clear();
}

void TForm2::ImgBtnPlayClick() {
  if (maintenanceMode) {
    ShowInfoBox("The game server is currently under maintenance");
    return;
  }
  // While downloading, installing or updating the button only shows progress.
  if (!gameReady || gameStarted) return;
  gameStarted = true;
  const std::optional<std::string> commandLine = logic::GameClientCommandLine(settings.language);
  if (!commandLine) return;
  // A client that does not start leaves no message; the launcher closes all
  // the same. A headless run that was asked to play has failed, though.
  if (!os::WinExec(*commandLine) && options.headless) {
    CloseForError("the game client could not be started: " + *commandLine);
    return;
  }
  Close();
}

void TForm2::ImgBtnPlayMouseEnter() {
  playButtonHover = true;
  SetPlayButtonImage(playButtonState);
}

void TForm2::ImgBtnPlayMouseLeave() {
  playButtonHover = false;
  SetPlayButtonImage(playButtonState);
}
