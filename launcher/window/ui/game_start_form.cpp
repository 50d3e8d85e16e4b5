// The main button on the window: its pictures, the switch that marks the
// game ready, and the start of the game client: a native one as it is, a
// Windows one through its runner, after the runner's prefix is prepared.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/ui/game_start.h"
#include "platform/os/beneath.h"
#include "platform/os/codepage.h"
#include "platform/os/process_start.h"
#include "platform/ui/backend.h"

namespace {

constexpr unsigned kPrefixPollMs = 200;

std::string LauncherFolderNative(const std::string& exeDirA) { return os::ToNative(os::AnsiPath(exeDirA)).str(); }

}  // namespace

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
  const std::vector<std::string> words = os::SplitCommandLine(*commandLine);
  // The client's file as Windows would find it, in any letter case.
  const std::string folder = LauncherFolderNative(exeDirA);
  const os::NativePath client(folder + os::MatchLetterCase(folder, os::ToNative(os::AnsiPath(words[0])).str()));
  const std::string head = logic::ReadProgramHead(client);
  const bool windowsClient = logic::IsWindowsProgramImage(head);
  if (windowsClient && options.runner.kind != logic::RunnerSetting::Kind::None) {
    StartWindowsClient(client, words, logic::IsWindows32BitProgramImage(head));
    return;
  }
  if (!os::WinExec(*commandLine)) {
    if (windowsClient) {
      RefuseWindowsClient(words[0]);
      return;
    }
    // A client that does not start leaves no message; the launcher closes all
    // the same. A headless run that was asked to play has failed, though.
    if (options.headless) {
      CloseForError("the game client could not be started: " + *commandLine);
      return;
    }
  }
  Close();
}

void TForm2::StartWindowsClient(const os::NativePath& client, const std::vector<std::string>& words,
                                bool thirtyTwoBit) {
  std::vector<std::string> arguments;
  for (size_t i = 1; i < words.size(); ++i) arguments.push_back(os::AnsiToUtf8(words[i]).value_or(words[i]));
  const std::string prefix = logic::WinePrefixPath(LauncherFolderNative(exeDirA), options.winePrefix);
  const std::optional<logic::RunnerStart> start =
      logic::BuildRunnerStart(options.runner, client.str(), arguments, prefix, os::FindOnPath);
  if (!start) {
    RefuseWindowsClient(words[0]);
    return;
  }
  pendingClient32BitName.clear();
  if (start->wine && thirtyTwoBit) pendingClient32BitName = words[0];
  bool prepare = start->wine && logic::WinePrefixNeedsPreparation(prefix);
  if (start->wine && !prepare && !pendingClient32BitName.empty() && logic::WinePrefixLacks32BitSystem(prefix)) {
    // Made while wine had no 32-bit part: updated in place, so the game's
    // own files and settings in it stay.
    ConsoleAdd("the wine prefix " + prefix + " has no 32-bit system; wine updates it");
    prepare = logic::RequestWinePrefixUpdate(prefix);
  }
  if (prepare) {
    PrepareRunnerPrefix(*start, prefix);
    return;
  }
  if (!pendingClient32BitName.empty() && logic::WinePrefixLacks32BitSystem(prefix)) {
    RefuseGameStart(logic::No32BitWineText(pendingClient32BitName));
    return;
  }
  StartThroughRunner(*start);
}

void TForm2::RefuseWindowsClient(const std::string& name) { RefuseGameStart(logic::NoRunnerText(name, options.runner)); }

void TForm2::RefuseGameStart(const std::string& text) {
  WriteErrorLog(text);
  ShowErrorBox(text);
  if (options.headless) {
    CloseForError(text);
    return;
  }
  // Once what was missing is there, Play tries again.
  gameStarted = false;
}

void TForm2::PrepareRunnerPrefix(const logic::RunnerStart& client, const std::string& prefix) {
  os::beneath::MakeFolders(os::NativePath(prefix));
  pendingClientStart = client;
  pendingPrefix = prefix;
  prefixPreparationSteps = logic::PrefixPreparation(client, os::FindOnPath);
  prefixPreparationStart = std::chrono::steady_clock::now();
  if (!StartPreparationStep()) return;
  // The first start in a new prefix takes a while; the window stays live
  // and says what it waits for.
  LabelTotalPercent.Text = u"Preparing Wine ...";
  ConsoleAdd("preparing the wine prefix " + prefix);
  ui::CurrentBackend().Report("wine", logic::Widen("preparing the prefix " + prefix + " (first start)"));
  TimerPreparePrefix.SetInterval(kPrefixPollMs);
  TimerPreparePrefix.SetEnabled(true);
}

bool TForm2::StartPreparationStep() {
  const logic::RunnerStart step = prefixPreparationSteps.front();
  prefixPreparationSteps.erase(prefixPreparationSteps.begin());
  os::StartOptions startOptions;
  startOptions.workingDir = os::NativePath(LauncherFolderNative(exeDirA));
  startOptions.environment = step.environment;
  startOptions.outputPath = "/dev/null";
  startOptions.errorPath = "/dev/null";
  int error = 0;
  prefixPreparation = os::ChildProcess::Start(os::NativePath(step.program), step.args, startOptions, &error);
  if (prefixPreparation) return true;
  FailPrefixPreparation(step.args.front() + " " + step.args.back() + " could not be started: " +
                        std::strerror(error));
  return false;
}

void TForm2::FailPrefixPreparation(const std::string& reason) {
  TimerPreparePrefix.SetEnabled(false);
  prefixPreparation.reset();
  prefixPreparationSteps.clear();
  pendingClientStart.reset();
  LabelTotalPercent.Text.clear();
  RefuseGameStart("Wine could not prepare its prefix: " + reason);
}

void TForm2::TimerPreparePrefixTimer() {
  if (!prefixPreparation) {
    TimerPreparePrefix.SetEnabled(false);
    return;
  }
  const std::optional<int> status = prefixPreparation->Wait(0);
  if (!status) return;
  prefixPreparation.reset();
  if (*status != 0) {
    FailPrefixPreparation("a step ended with status " + std::to_string(*status));
    return;
  }
  if (!prefixPreparationSteps.empty()) {
    StartPreparationStep();
    return;
  }
  TimerPreparePrefix.SetEnabled(false);
  LabelTotalPercent.Text.clear();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - prefixPreparationStart).count();
  const logic::RunnerStart client = std::move(*pendingClientStart);
  pendingClientStart.reset();
  char took[32];
  std::snprintf(took, sizeof took, "%.1f s", seconds);
  ui::CurrentBackend().Report("wine", logic::Widen(std::string("the prefix is ready after ") + took));
  if (!pendingClient32BitName.empty() && logic::WinePrefixLacks32BitSystem(pendingPrefix)) {
    RefuseGameStart(logic::No32BitWineText(pendingClient32BitName));
    return;
  }
  StartThroughRunner(client);
}

void TForm2::StartThroughRunner(const logic::RunnerStart& client) {
  // The client's argument and folder are the design's: the launcher folder,
  // where it finds VEQ_Launcher.CFG and ip.txt.
  os::StartOptions startOptions;
  startOptions.workingDir = os::NativePath(LauncherFolderNative(exeDirA));
  startOptions.environment = client.environment;
  int error = 0;
  std::optional<os::ChildProcess> started =
      os::ChildProcess::Start(os::NativePath(client.program), client.args, startOptions, &error);
  if (!started) {
    const std::string text = "the game client could not be started through " + client.program + ": " +
                             std::strerror(error);
    WriteErrorLog(text);
    if (options.headless) {
      CloseForError(text);
      return;
    }
  }
  // Let go: it is collected like any program the launcher starts.
  started.reset();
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
