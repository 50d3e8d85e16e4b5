#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <cstring>
#include <memory>
#include <ctime>
#include <stdexcept>

#include "launcher/logic/core/build_settings.h"
#include "launcher/logic/core/retry_delay.h"
#include "launcher/logic/download/speed_limit.h"
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/form_design.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/remote/service_urls.h"
#include "platform/os/beneath.h"
#include "platform/os/codepage.h"
#include "platform/os/process_replace.h"
#include "platform/os/process_start.h"
#include "platform/os/text_file.h"
#include "platform/rtl/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

TForm2* Form2 = nullptr;

namespace {

// The launcher's paths are ANSI; its folder must survive the way there and
// back, or no file in it could be found by its path.
std::string AnsiLauncherFolder(const std::string& native) {
  const std::optional<std::string> ansi = os::Utf8ToAnsi(native);
  if (!ansi || os::AnsiToUtf8(*ansi) != native) {
    throw std::runtime_error("the launcher folder " + native + " cannot be named in the code page " +
                             os::AnsiCodePage());
  }
  return *ansi;
}

}  // namespace

bool TForm2::LoadLauncherDesign() {
  // Everything the constructor calls may already use the global.
  Form2 = this;
  LoadDesign(LauncherFormDesign());
  return true;
}

TForm2::TForm2(ui::EventLoop& loop, const LaunchOptions& launchOptions)
    : ui::TForm(loop),
      designLoaded_(LoadLauncherDesign()),
      ImageBG(Get<ui::TImage>("ImageBG")),
      LabelNowLanguage(Get<ui::TLabel>("LabelNowLanguage")),
      LabelGameResolution(Get<ui::TLabel>("LabelGameResolution")),
      LabelMessage(Get<ui::TLabel>("LabelMessage")),
      Console(Get<ui::TMemo>("Console")),
      ProgressBarCurrent(Get<ui::TProgressBar>("ProgressBarCurrent")),
      ProgressBarTotal(Get<ui::TProgressBar>("ProgressBarTotal")),
      Label1(Get<ui::TLabel>("Label1")),
      LabelNowFilename(Get<ui::TLabel>("LabelNowFilename")),
      ImageDialogBG(Get<ui::TImage>("ImageDialogBG")),
      ComboBoxLanguage(Get<ui::TComboBox>("ComboBoxLanguage")),
      ComboBoxResoulution(Get<ui::TComboBox>("ComboBoxResoulution")),
      ComboBoxServerList(Get<ui::TComboBox>("ComboBoxServerList")),
      PanelWeb(Get<ui::TPanel>("PanelWeb")),
      ImageURL(Get<ui::TImage>("ImageURL")),
      Button1(Get<ui::TButton>("Button1")),
      Button2(Get<ui::TButton>("Button2")),
      Button3(Get<ui::TButton>("Button3")),
      Button4(Get<ui::TButton>("Button4")),
      Label2(Get<ui::TLabel>("Label2")),
      Label3(Get<ui::TLabel>("Label3")),
      Label4(Get<ui::TLabel>("Label4")),
      EditFileName(Get<ui::TEdit>("EditFileName")),
      EditURL(Get<ui::TEdit>("EditURL")),
      BStartDownload(Get<ui::TButton>("BStartDownload")),
      LabelGlobalSpeed(Get<ui::TLabel>("LabelGlobalSpeed")),
      ImgBtnRegister(Get<ui::TImage>("ImgBtnRegister")),
      ImgBtnWeb(Get<ui::TImage>("ImgBtnWeb")),
      ImgBtnCS(Get<ui::TImage>("ImgBtnCS")),
      ImgBtnPlay(Get<ui::TImage>("ImgBtnPlay")),
      ImageBlank(Get<ui::TImage>("ImageBlank")),
      ImgDownLoadAni(Get<ui::TImage>("ImgDownLoadAni")),
      LabelTotalPercent(Get<ui::TLabel>("LabelTotalPercent")),
      ImgBtnOption(Get<ui::TImage>("ImgBtnOption")),
      ImageCurrentBG(Get<ui::TImage>("ImageCurrentBG")),
      ImageTotalBG(Get<ui::TImage>("ImageTotalBG")),
      ImageTitle(Get<ui::TImage>("ImageTitle")),
      LabelLuancherInfo(Get<ui::TLabel>("LabelLuancherInfo")),
      LabelLuancherInfoShadow(Get<ui::TLabel>("LabelLuancherInfoShadow")),
      LabelVersion(Get<ui::TLabel>("LabelVersion")),
      LabelVersionShadow(Get<ui::TLabel>("LabelVersionShadow")),
      ImageMin(Get<ui::TImage>("ImageMin")),
      ImgBtnQuit(Get<ui::TImage>("ImgBtnQuit")),
      onStartTimer(Timer("onStartTimer")),
      TimerPollingTask(Timer("TimerPollingTask")),
      TimerDownLoadDelay(Timer("TimerDownLoadDelay")),
      TimerAniRotate(Timer("TimerAniRotate")),
      TimerRestoreTask(Timer("TimerRestoreTask")),
      TimerWaitMainTain(Timer("TimerWaitMainTain")),
      quickStepTimer(loop, "quickStepTimer"),
      options(launchOptions),
      walk(*this),
      restore(*this, TimerRestoreTask),
      TimerPreparePrefix(loop, "TimerPreparePrefix") {
  OnCreate = [this] { FormCreate(); };
  OnClose = [this] { FormClose(); };
  OnResize = [this] { FormResize(); };
  BindEvents();

  optionsReady = false;
  restore.startTime = std::time(nullptr);
  status = logic::STATUS_IDLE;
  stateDelayTicks = kParked;
  TimerRestoreTask.SetEnabled(false);
  restore.restoreDir.clear();

  // The Windows build compares a single "-Test" argument and clears the
  // flag again; here --test-mode is the switch and "-Test" stays inert.
  testMode = options.testMode;
  packageRun = options.packageRun;
  walk.downloadParts = options.downloadParts;
  if (options.downloadLimitKbps > 0) {
    walk.limiter = std::make_shared<logic::SpeedLimiter>(logic::LimitBytesPerSecond(options.downloadLimitKbps));
  }
  walk.mirrors = options.mirrors;
  // A headless run gives up on a download after its tries; the window keeps
  // trying, ever more slowly, and says why.
  walk.maxEntryTries = options.headless ? options.stepTries : 0;
  // Quick steps: the start comes at the loop's first turn and every step
  // the design spaces by its ticks follows the one before at once.
  quickStepTimer.SetInterval(0);
  if (options.quickStart) {
    onStartTimer.SetInterval(0);
    walk.quickStepTimer = &quickStepTimer;
  }

  const std::string dir = options.exeDir.empty() ? os::ExecutableDir() : options.exeDir;
  // Every bare file name of the launcher means its own folder, never the
  // folder it was started from (a home folder, a desktop shortcut's).
  // A folder that other users may write is theirs as much as the player's:
  // they could plant links and programs where the launcher writes and starts.
  if (const std::string problem = os::LauncherFolderProblem(dir); !problem.empty()) throw std::runtime_error(problem);
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter the launcher folder " + dir);
  // Every file the launcher writes, deletes or runs in its folder goes
  // through this descriptor, so no link planted after a check leads out.
  if (std::string error; !os::OpenLauncherFolder(dir, &error)) throw std::runtime_error(error);
  exeDirA = AnsiLauncherFolder(dir.back() == '/' ? dir : dir + "/");
  exeDir = logic::Widen(exeDirA);
  walk.folder = exeDirA;
  resDir = exeDir + u"LancherRes";
  gameReady = false;
  walk.speedLabelTick = DisplayTick();
  Logs().testMode = testMode;
  Logs().exeDirA = exeDirA;
  for (const std::string& problem : options.startProblems) WriteErrorLog(problem);
  os::SetApplicationDir(dir);

  LoadDesignPictures(logic::Narrow(resDir));
  ImageBG.Bitmap.LoadFromFile(logic::Narrow(resDir + u"\\launcherBG.png"));
  CaptureLayoutRatios();
  BuildResolutionList();

  ImageDialogBG.Visible = false;
  LabelMessage.Text.clear();
  ProgressBarCurrent.Value = 0;
  ProgressBarTotal.Value = 0;
  ProgressBarCurrent.Visible = false;
  ProgressBarTotal.Visible = false;
  progressWidth = Width - 20;
  ImageCurrentBG.X = 10;
  ImageTotalBG.X = 10;
  ImageCurrentBG.Visible = false;
  ImageTotalBG.Visible = false;
  UpdateCurrentProgress(0);
  UpdateTotalProgress(0);
  walk.stepDelayTicks = kParked;
  Console.Visible = false;
  LabelNowFilename.Text.clear();
  Label1.Text.clear();
  LabelGlobalSpeed.Text.clear();

  signingKeys = options.signingKeys;
  LoadSigningState();

  LoadSettings();
  ShowSettingsLabels();
  optionsReady = true;
  SyncOptionCombos();
  walk.downloadIdle = true;
  Label1.Text.clear();

  quitSpinIn = false;
  walk.totalBytes = 0;
  walk.doneBytes = 0;
  LabelTotalPercent.Text = u"0%";
  totalPercent = 0;
  aniPercentSeen = -1;
  aniFrame = 0;
  aniFrameShown = -1;
  ShowDownloadVisuals(false);
  walk.currentSpeed = 0;
  LabelGlobalSpeed.Visible = false;
  ImageCurrentBG.Visible = false;
  ImageTotalBG.Visible = false;
  LabelNowLanguage.Visible = false;
  LabelGameResolution.Visible = false;
  LabelNowFilename.Visible = false;
  LabelMessage.Visible = false;
  UpdatePlayHint();

  dragStartX = 0;
  dragStartY = 0;
  gameStarted = false;
  launcherReplaceNeeded = false;
  ComboBoxServerList.Enabled = false;
  playButtonState = logic::PLAY_BUTTON_BASE;
  SetPlayButtonImage(logic::PLAY_BUTTON_BASE);
  playButtonHover = false;
  fullPackageActive = false;

  ImgBtnWeb.Hint = logic::Widen(logic::build::WebPageUrl());
  ImgBtnRegister.Hint = logic::Widen(logic::build::RegisterPageUrl());
  ImgBtnCS.Hint = logic::Widen(logic::build::SupportPageUrl());
  ImgBtnWeb.ShowHint = ImgBtnRegister.ShowHint = ImgBtnCS.ShowHint = true;

  const logic::ServiceUrls defaults = logic::DefaultServiceUrls(testMode);
  versionInfoUrl = defaults.versionInfoUrl;
  serverListUrl = defaults.serverListUrl;
  kvBaseUrl = defaults.kvBaseUrl;

  fullInstallPlanned = false;
  maintenanceMode = false;
  TimerWaitMainTain.SetEnabled(false);
  maintenanceWaitTicks = kNoMaintenanceWait;
  maintenanceSeen = false;
  serviceErrorCount = 0;
  serviceRestarts = options.serviceRestarts;
  restartDelayTicks = kParked;
  launcherWebUrl.clear();
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::BindEvents() {
  onStartTimer.OnTimer = [this] { onStartTimerTimer(); };
  TimerPollingTask.OnTimer = [this] { TimerPollingTaskTimer(); };
  TimerDownLoadDelay.OnTimer = [this] { TimerDownLoadDelayTimer(); };
  TimerAniRotate.OnTimer = [this] { TimerAniRotateTimer(); };
  TimerRestoreTask.OnTimer = [this] { TimerRestoreTaskTimer(); };
  TimerWaitMainTain.OnTimer = [this] { TimerWaitMainTainTimer(); };
  TimerPreparePrefix.OnTimer = [this] { TimerPreparePrefixTimer(); };
  quickStepTimer.OnTimer = [this] { RunQuickSteps(); };
  ImgBtnQuit.OnClick = [this] { ImgBtnQuitClick(); };
  ImgBtnPlay.OnClick = [this] { ImgBtnPlayClick(); };
  ImgBtnPlay.OnMouseEnter = [this] { ImgBtnPlayMouseEnter(); };
  ImgBtnPlay.OnMouseLeave = [this] { ImgBtnPlayMouseLeave(); };
  ImgBtnOption.OnClick = [this] { ImgBtnOptionClick(); };
  ImgBtnOption.OnMouseEnter = [this] { ImgBtnOptionMouseEnter(); };
  ImgBtnOption.OnMouseLeave = [this] { ImgBtnOptionMouseLeave(); };
  ComboBoxLanguage.OnChange = [this] { ComboBoxLanguageChange(); };
  ComboBoxResoulution.OnChange = [this] { ComboBoxResoulutionChange(); };
  ComboBoxServerList.OnChange = [this] { ComboBoxServerListChange(); };
  BStartDownload.OnClick = [this] { BStartDownloadClick(); };
  for (ui::TButton* stop : {&Button1, &Button2, &Button3, &Button4}) {
    stop->OnClick = [this, stop] { ButtonStopClick(*stop); };
  }
  ImageTitle.OnMouseDown = [this](int button, float x, float y) { ImageTitleMouseDown(button, x, y); };
  ImageTitle.OnMouseMove = [this](int shift, float x, float y) { ImageTitleMouseMove(shift, x, y); };
  ImageMin.OnClick = [this] { ImageMinClick(); };
  ImageMin.OnMouseEnter = [this] { ImageMinMouseEnter(); };
  ImageMin.OnMouseLeave = [this] { ImageMinMouseLeave(); };
  // The spinner's frame plays the close button's hover, as the design binds it.
  ImgBtnQuit.OnMouseEnter = ImageBlank.OnMouseEnter = [this] { ImgBtnQuitMouseEnter(); };
  ImgBtnQuit.OnMouseLeave = ImageBlank.OnMouseLeave = [this] { ImgBtnQuitMouseLeave(); };
  ImgBtnWeb.OnClick = [this] { ImgBtnWebClick(); };
  ImgBtnWeb.OnMouseEnter = [this] { ImgBtnWebMouseEnter(); };
  ImgBtnWeb.OnMouseLeave = [this] { ImgBtnWebMouseLeave(); };
  ImgBtnRegister.OnClick = [this] { ImgBtnRegisterClick(); };
  ImgBtnRegister.OnMouseEnter = [this] { ImgBtnRegisterMouseEnter(); };
  ImgBtnRegister.OnMouseLeave = [this] { ImgBtnRegisterMouseLeave(); };
  ImgBtnCS.OnClick = [this] { ImgBtnCSClick(); };
  ImgBtnCS.OnMouseEnter = [this] { ImgBtnCSMouseEnter(); };
  ImgBtnCS.OnMouseLeave = [this] { ImgBtnCSMouseLeave(); };
  ImageURL.OnClick = [this] { ImageURLClick(); };
  Console.OnLineAdded = [](const UnicodeString& line) { ui::CurrentBackend().ConsoleLine(line); };
}

void TForm2::FormCreate() {
  os::NamedMutex::Result result = os::NamedMutex::Result::Failed;
  // One launcher per launcher folder: a player may keep several installations.
  instanceMutex = os::NamedMutex::Create(kMutexName, result, os::ToNative(os::AnsiPath(exeDirA)).str());
  if (result == os::NamedMutex::Result::AlreadyExists) {
    ShowErrorBox("Launcher is already running");
    instanceMutex.reset();
    closedByError = true;
    Application->Terminate();
    return;
  }
  // A lock that cannot be taken for another reason counts as first instance.
  walk.partStopButtons = {&Button1, &Button2, &Button3, &Button4};
  walk.partProgressBars = {&ProgressBarCurrent, &ProgressBarCurrent, &ProgressBarCurrent, &ProgressBarCurrent};
  walk.partSpeedLabels = {&Label1, &Label2, &Label3, &Label4};
  resizing = false;
}

void TForm2::FormClose() {
  Application->ProcessMessages();
  walk.abortDownload = true;
  // A disabled stop button tells that part's worker to stop.
  for (ui::TButton* button : walk.partStopButtons) {
    if (button != nullptr) button->Enabled = false;
  }
  while (!walk.downloadIdle) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TForm2::ImgBtnQuitClick() {
  FormClose();
  Close();
}

void TForm2::RestartThroughLoader() {
  status = logic::STATUS_IDLE;
  os::WinExec(kLoaderName);
  Close();
}

void TForm2::RestartIntoNewLauncher() {
  if (!options.headless) {
    RestartThroughLoader();
    return;
  }
  // Nobody watches a headless run's window: its caller waits for this
  // process. The process becomes the loader, which becomes the new launcher
  // with the same options, so the caller sees one process to the end.
  status = logic::STATUS_IDLE;
  FormClose();
  // The exec ends every thread where it stands; let them finish first, as
  // the program's end does.
  rtl::WaitForAllThreads(5000);
  instanceMutex.reset();  // the new launcher takes the lock again
  const os::NativePath loader = os::ToNative(os::AnsiPath(exeDirA + kLoaderName));
  std::vector<std::string> args = {loader.str(), "--headless", "--"};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::string error;
  os::ReplaceProcess(loader, args, &error);
  WriteErrorLog(error);
  std::cerr << "VEQ_KAJ_Launcher.exe: " << error << std::endl;
  CloseForError();
}

void TForm2::RestartAfterServiceErrors(const std::string& lastError) {
  if (options.headless) {
    // A loader started here would outlive the run and start launchers
    // nobody waits for: a headless run ends in its own process.
    status = logic::STATUS_IDLE;
    CloseForError("the update service failed " + std::to_string(serviceErrorCount) + " times; last: " + lastError);
    return;
  }
  // The window says why it restarts and when; each restart in a row waits
  // longer, so a service that is down is not asked by every player at once.
  status = logic::STATUS_IDLE;
  stateDelayTicks = kParked;
  restartDelayTicks = logic::RetryDelayTicks(serviceRestarts + 1, RetryJitter());
  const std::string wait = std::to_string(restartDelayTicks);
  WriteErrorLog("The update service failed " + std::to_string(serviceErrorCount) + " times; the launcher restarts in " +
                wait + " s: " + lastError);
  Label1.Text = u"Update service failed, restart in " + logic::Widen(wait) + u" s: " + logic::Widen(lastError);
}

void TForm2::RestartThroughLoaderAfterServiceErrors() {
  closedByError = true;
  status = logic::STATUS_IDLE;
  os::StartOptions start;
  start.environment[kServiceRestartsVariable] = std::to_string(serviceRestarts + 1);
  const os::NativePath loader = os::ToNative(os::AnsiPath(exeDirA + kLoaderName));
  int error = 0;
  // Let go at once: the loader outlives the launcher and is collected as a
  // WinExec start is.
  if (!os::ChildProcess::Start(loader, {loader.str()}, start, &error)) {
    WriteErrorLog("cannot start " + loader.str() + ": " + std::strerror(error));
  }
  Close();
}

double TForm2::RetryJitter() { return std::uniform_real_distribution<double>(0.0, 1.0)(retryJitter_); }

void TForm2::CloseForError(const std::string& reason) {
  closedByError = true;
  if (options.headless && !reason.empty()) {
    ui::CurrentBackend().ReportFailure(u"VEQ_KAJ_Launcher.exe: " + logic::Widen(reason));
  }
  Close();
}

void TForm2::ShowEscapedError(const std::exception& e) {
  ui::CurrentBackend().ShowMessageBox(ui::MessageBoxKind::Error, u"VEQ_KAJ_Launcher", logic::Widen(e.what()));
  if (options.headless && stateDelayTicks == kParked && !Closed()) CloseForError();
}
