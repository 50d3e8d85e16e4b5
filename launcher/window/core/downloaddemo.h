#pragma once
// TForm2: the launcher's main window. Its methods are defined in the folder of
// the subsystem they belong to, in files named *_form.cpp below
// launcher/window/. The package walk and the restore own their state in
// objects of their own (`walk`, `restore`); the window is their host, and
// its methods of the design are thin entries into them.
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window: return a value or a reason instead."
#endif
#include <atomic>
#include <chrono>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/window/core/launch_options.h"
#include "launcher/logic/core/status.h"
#include "launcher/logic/install/package_run.h"
#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/manifests/records.h"
#include "launcher/logic/signing/update_trust.h"
#include "launcher/logic/ui/game_start.h"
#include "launcher/logic/ui/layout_math.h"
#include "launcher/logic/ui/settings_record.h"
#include "launcher/window/download/package_walk.h"
#include "launcher/window/install/archive_staging.h"
#include "launcher/window/install/restore_run.h"
#include "platform/os/process_start.h"
#include "platform/os/single_instance.h"
#include "platform/rtl/strings.h"
#include "platform/ui/form.h"

namespace logic {
class TDownloadThread;
}

class TForm2 : public ui::TForm, public PackageWalkHost, public RestoreRunHost {
  // Declared first so the design is loaded before the control references
  // below are bound to it.
  bool designLoaded_;
  bool LoadLauncherDesign();

 public:
  // Builds the window from its design and sets every field; throws
  // std::runtime_error when the window cannot be built (a missing picture).
  TForm2(ui::EventLoop& loop, const LaunchOptions& options);
  ~TForm2() override;

  // ---- program constants
  static constexpr int32_t launcherBuild = 193;
  static constexpr const char16_t* kMutexName = u"VEQ.KAJ.FR.OrvalenCreate!TTN320";
  static constexpr const char* kLoaderName = "VEQ_Loader.exe";
  static constexpr int32_t kParked = logic::kParked;
  static constexpr int32_t kNoMaintenanceWait = 1410065407;

  // ---- lifecycle (launcher/window/core/lifecycle.cpp)
  void FormCreate();
  void FormClose();
  void ImgBtnQuitClick();
  void RestartThroughLoader();
  // A fresh launcher is due (a new one was installed, maintenance ended):
  // the window restarts through the loader; a headless run replaces its
  // process with the loader, which ends as the launcher with the same
  // options.
  void RestartIntoNewLauncher();
  // After repeated service errors the window says so in its status line,
  // waits (longer after each such restart in a row: serviceRestarts) and
  // restarts through the loader; the run counts as failed. A headless run
  // ends here instead, with the last error on standard error.
  void RestartAfterServiceErrors(const std::string& lastError);
  // The wait's end: the loader starts with the count of restarts so far.
  void RestartThroughLoaderAfterServiceErrors();
  // The outcome of the run for the program's exit status: false when the
  // window closed because of an error.
  bool ClosedByError() const { return closedByError; }
  // Closes the window as a failure; a headless run also says `reason` on
  // standard error (when the reason is not already there in a box).
  void CloseForError(const std::string& reason = std::string());
  // The application's display of an error that escaped an event handler.
  // Nobody can act on a headless launcher whose state machine is parked
  // behind the box, so such a run ends there as a failure.
  void ShowEscapedError(const std::exception& e);

  // ---- state machine (launcher/window/core/state_machine.cpp)
  void onStartTimerTimer();
  void StartStateMachine();
  void ScheduleStateStep();
  void TimerPollingTaskTimer();
  void RunStateStep();
  // With quick_start: the step the state machine or the walk has just
  // scheduled, at the loop's next turn instead of after its ticks.
  void RunQuickSteps();
  // Headless runs end at the ready state, or press Play with --play.
  void FinishHeadlessRun();

  // ---- console memo (launcher/window/core/console.cpp)
  void ConsoleAdd(const std::string& ansiLine);
  void ConsoleAdd(const UnicodeString& line) override;

  // ---- remote services (launcher/window/remote/)
  void LoadApiUrls();
  void DownloadVersionData();
  void FetchRemoteSwitches();
  void TimerWaitMainTainTimer();
  void OpenFullInstallPage();
  bool IsServiceError(const UnicodeString& answer);
  // After a service error: `nextStatus` runs again once a wait that grows
  // with the errors has passed, and the status line says why and when.
  void RetryServiceStep(int32_t nextStatus);

  // ---- signed updates (launcher/window/remote/signed_answers_form.cpp)
  // Reads the signing state file of the launcher folder.
  void LoadSigningState();
  // With a pinned key, or once a signed answer was accepted here.
  bool SigningRequired() const { return !signingKeys.empty() || signingState.signedSeen; }
  // Checks the answer `bytes` from `url` against its signature; the reason
  // it is refused, or nothing.
  std::optional<std::string> CheckSignedAnswer(const std::string& url, std::string_view bytes,
                                               logic::SignedComment* comment);
  // The version info: its signature, rollback and freeze; once accepted, its
  // sequence number is kept in the signing state file.
  std::optional<std::string> AcceptSignedVersionInfo(const std::string& url, std::string_view bytes);
  // Whether the signature is made by a key that is not among `keys`.
  static bool SignedByUnknownKey(const std::vector<logic::PublicKey>& keys, std::string_view signatureText);
  // Once a run: reads the site's announcement of the next key and, when a
  // pinned key signed it, accepts the announced key from then on (kept in
  // the signing state file). Why not, otherwise.
  std::optional<std::string> TakeAnnouncedKey();
  std::optional<std::string> Announced();
  // The switch list or server list at `url` (`what` names it for the
  // player): its signature, and a sequence number not below `lastAccepted`,
  // which is then raised to it and kept in the signing state file.
  std::optional<std::string> AcceptSignedList(const std::string& url, std::string_view bytes,
                                              std::optional<uint64_t>& lastAccepted, std::string_view what);
  // The file list downloaded as `fileName` from signedListUrl: its
  // signature, its SHA-256 against the version info and its signed sums,
  // which the walk then checks every file by.
  std::optional<std::string> AcceptSignedFileList(const std::string& fileName);
  // An answer or list that cannot be verified: counted and asked again as a
  // failed service request from `retryStatus`; the installed game stays
  // playable meanwhile and the status line says why.
  void RefuseUnverifiedUpdate(const std::string& reason, int32_t retryStatus);
  bool WriteSigningState();

  // ---- versions and manifests (launcher/window/manifests/)
  void LoadVersionInfo();
  int32_t ReadLocalVersion();
  void WriteLocalVersion(int32_t code);
  int32_t PlanUpdate();
  bool IsGameClientRunning();
  void SetVersionLabel(const UnicodeString& text);
  bool LoadFileList(const std::string& fileName);
  void DeleteDownloadedFiles();
  bool VerifyTableEntry(int32_t index);
  void LoadServerList();
  void WriteIpFile();
  void ComboBoxServerListChange();

  // ---- download engine (launcher/window/download/)
  // entries into the package walk (download_form.cpp)
  void StartPackageSteps();
  void RunPackageStep();
  void TimerDownLoadDelayTimer();
  // The download routine's body, on its own thread.
  void RunDownload(const DownloadJob& job);
  void HandleThreadData(logic::TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t contentLength,
                        int64_t bytesRead, bool& abort);
  // Checks the current entry's file as it lies and moves the walk on.
  void CompleteDownload();
  void FinishPackageSteps();
  void BStartDownloadClick();
  void ButtonStopClick(ui::TButton& sender);
  // the window as the walk's host (download_form.cpp)
  void ResetPartProgress(int32_t part, int32_t partLength) override;
  void SetGlobalSpeedText(UnicodeString text) override;
  void ShowWalkEntry(const UnicodeString& fileName) override;
  void ShowWalkStep(const UnicodeString& text) override;
  void ShowEntryCount(int32_t done, int32_t count) override;
  void ShowDownloadJob(const DownloadJob& job) override;
  void EndWalk(std::optional<int32_t> nextStatus) override;
  void EndWalkForError(std::optional<int32_t> nextStatus, const std::string& reason) override;
  // display (progress_display_form.cpp)
  void ShowPartProgress(int32_t part, int32_t bytesRead, int32_t speed, bool* abort) override;
  void UpdateCurrentProgress(int32_t value) override;
  void RefreshCurrentProgress();
  void UpdateTotalProgress(int32_t value);
  void RefreshTotalProgress();
  void ShowDownloadVisuals(bool on) override;
  void UpdatePlayHint();

  // ---- installation (launcher/window/install/)
  // Starts a self-extracting package from the launcher folder and waits for
  // it; false when it could not be started, ended before it began to extract, ended with a status other than 0 or by a
  // signal, or outlasted packageRun.waitLimitMs. A headless run closes as a
  // failure once one package has failed step_tries times in a row.
  bool RunSelfExtractor(const std::string& package) override;
  // Starts the package as the player: this port never runs one with more
  // rights (see logic::ElevationRefusal).
  bool StartElevated(const std::string& file, std::string_view parameters);
  // Waits for the start marker `marker` (0.txt where the package unpacks) and takes it away.
  logic::MarkerWait WaitForExtractMarker(const os::NativePath& marker);
  // False when the process is still running after the wait limit.
  bool WaitForProcessByName(const std::string& name);
  // entries into the restore (restore_form.cpp): StartRestore loads a
  // restore command file below the launcher folder and starts the restore
  // timer; a file that cannot be loaded shows "Restore Head Error !" and
  // starts nothing: a headless run closes as a failure, the window's state
  // machine fails the step at STATUS_RESTORE_ZUHE.
  void StartRestore(const std::string& restoreFileName) override;
  bool LoadRestoreFile(const std::string& restoreFileName);
  void TimerRestoreTaskTimer();
  bool ExecuteRestoreCommand(int32_t index);
  // the window as the restore's host (restore_form.cpp)
  void ShowRestoreStarted() override;
  void ShowRestoreProgress(const logic::RestoreProgress& progress, bool newPercent) override;
  void EndRestore() override;
  void GiveUpRestore() override;

  // ---- launcher UI (launcher/window/ui/)
  void LoadSettings();
  void SaveSettings();
  void ShowSettingsLabels();
  void BuildResolutionList();
  void SyncOptionCombos();
  void ImgBtnOptionClick();
  void ImgBtnOptionMouseEnter();
  void ImgBtnOptionMouseLeave();
  void ComboBoxLanguageChange();
  void ComboBoxResoulutionChange();
  void SetPlayButtonImage(int32_t state);
  void SetGameReady();
  void ImgBtnPlayClick();
  // A game client that is a Windows program: through its runner, after the
  // first preparation of the runner's prefix (polled by TimerPreparePrefix).
  void StartWindowsClient(const os::NativePath& client, const std::vector<std::string>& words, bool thirtyTwoBit);
  void RefuseWindowsClient(const std::string& name);
  // A box and the log say why; a headless run ends, the window lets Play be pressed again.
  void RefuseGameStart(const std::string& text);
  void PrepareRunnerPrefix(const logic::RunnerStart& client, const std::string& prefix);
  void TimerPreparePrefixTimer();
  bool StartPreparationStep();
  void FailPrefixPreparation(const std::string& reason);
  void StartThroughRunner(const logic::RunnerStart& client);
  void ImgBtnPlayMouseEnter();
  void ImgBtnPlayMouseLeave();
  void CaptureLayoutRatios();
  void FormResize();
  void TimerAniRotateTimer();
  void LoadPromoImage(const std::string& url);
  void ImageURLClick();

  // ---- window chrome and link buttons (launcher/window/ui/window_chrome_form.cpp)
  void ImageTitleMouseDown(int button, float x, float y);
  void ImageTitleMouseMove(int shift, float x, float y);
  void ImageMinClick();
  void ImageMinMouseEnter();
  void ImageMinMouseLeave();
  void ImgBtnQuitMouseEnter();
  void ImgBtnQuitMouseLeave();
  void ImgBtnWebClick();
  void ImgBtnRegisterClick();
  void ImgBtnCSClick();
  void ImgBtnWebMouseEnter();
  void ImgBtnWebMouseLeave();
  void ImgBtnRegisterMouseEnter();
  void ImgBtnRegisterMouseLeave();
  void ImgBtnCSMouseEnter();
  void ImgBtnCSMouseLeave();

  // ---- controls of the design
  ui::TImage& ImageBG;
  ui::TLabel& LabelNowLanguage;
  ui::TLabel& LabelGameResolution;
  ui::TLabel& LabelMessage;
  ui::TMemo& Console;
  ui::TProgressBar& ProgressBarCurrent;
  ui::TProgressBar& ProgressBarTotal;
  ui::TLabel& Label1;
  ui::TLabel& LabelNowFilename;
  ui::TImage& ImageDialogBG;
  ui::TComboBox& ComboBoxLanguage;
  ui::TComboBox& ComboBoxResoulution;
  ui::TComboBox& ComboBoxServerList;
  ui::TPanel& PanelWeb;
  ui::TImage& ImageURL;
  ui::TButton& Button1;
  ui::TButton& Button2;
  ui::TButton& Button3;
  ui::TButton& Button4;
  ui::TLabel& Label2;
  ui::TLabel& Label3;
  ui::TLabel& Label4;
  ui::TEdit& EditFileName;
  ui::TEdit& EditURL;
  ui::TButton& BStartDownload;
  ui::TLabel& LabelGlobalSpeed;
  ui::TImage& ImgBtnRegister;
  ui::TImage& ImgBtnWeb;
  ui::TImage& ImgBtnCS;
  ui::TImage& ImgBtnPlay;
  ui::TImage& ImageBlank;
  ui::TImage& ImgDownLoadAni;
  ui::TLabel& LabelTotalPercent;
  ui::TImage& ImgBtnOption;
  ui::TImage& ImageCurrentBG;
  ui::TImage& ImageTotalBG;
  ui::TImage& ImageTitle;
  ui::TLabel& LabelLuancherInfo;
  ui::TLabel& LabelLuancherInfoShadow;
  ui::TLabel& LabelVersion;
  ui::TLabel& LabelVersionShadow;
  ui::TImage& ImageMin;
  ui::TImage& ImgBtnQuit;

  // ---- timers of the design
  ui::TTimer& onStartTimer;
  ui::TTimer& TimerPollingTask;
  ui::TTimer& TimerDownLoadDelay;
  ui::TTimer& TimerAniRotate;
  ui::TTimer& TimerRestoreTask;
  ui::TTimer& TimerWaitMainTain;
  // Not in the design: fires at once when quick_start has a step waiting.
  ui::TTimer quickStepTimer;

  // ---- paths
  UnicodeString exeDir;  // launcher folder with trailing '/'
  std::string exeDirA;   // the same in ANSI
  UnicodeString resDir;  // exeDir + "LancherRes"

  // ---- shared fields
  LaunchOptions options;
  int32_t status = logic::STATUS_IDLE;
  int32_t stateDelayTicks = kParked;
  // A quick step of the state machine waits for quickStepTimer.
  bool quickStatePending = false;
  bool testMode = false;
  std::string versionInfoUrl;  // each at most 255 characters
  std::string serverListUrl;
  std::string kvBaseUrl;
  UnicodeString launcherWebUrl;
  bool maintenanceMode = false;
  int32_t maintenanceWaitTicks = kNoMaintenanceWait;
  bool maintenanceSeen = false;
  int32_t serviceErrorCount = 0;
  // The address and the reason behind the last failed service request.
  std::string lastServiceCause;
  // The last service error as the status line and the logs give it.
  std::string lastServiceFailure;
  // Restarts through the loader after service errors in a row, counted
  // over the launchers so far (the loader passes the count on); none once
  // the service answers again.
  int32_t serviceRestarts = 0;
  // Ticks of the polling timer until such a restart; kParked: none due.
  int32_t restartDelayTicks = kParked;
  bool fullInstallPlanned = false;
  bool fullPackageActive = false;
  bool launcherReplaceNeeded = false;
  int32_t targetVersion = 0;
  UnicodeString targetVersionText;
  int32_t installedVersion = -1;

  // Signed updates: the pinned keys, what was accepted before, the signed
  // version info of this pass and the list that is being fetched.
  std::vector<logic::PublicKey> signingKeys;
  logic::SigningState signingState;
  bool nextKeyAsked = false;  // the site's next-key announcement was read this run
  std::optional<std::string> nextKeyRefusal;  // why it was not taken
  std::optional<logic::SignedComment> signedRelease;
  std::string signedListUrl;
  std::optional<int32_t> signedListUpdate;  // the update's version code; none: the full list

  logic::VersionInfo versionInfo;
  bool versionInfoRead = false;  // the last LoadVersionInfo found the file

  // The package walk: the file table, the walk over it and its downloads.
  PackageWalk walk;

  // main button
  int32_t playButtonState = logic::PLAY_BUTTON_BASE;
  bool playButtonHover = false;
  bool gameReady = false;
  bool gameStarted = false;

  // options and settings
  bool optionsReady = false;
  logic::LauncherSettings settings;
  int32_t pendingLanguage = 0;
  int32_t pendingResolution = 0;
  std::vector<float> resolutionScales;
  std::vector<logic::STRUCT_SERVER_LIST_INFO> serverList;
  int32_t selectedServerIndex = -1;

  // self-extracting packages
  logic::PackageRunSettings packageRun;
  std::optional<os::ChildProcess> packageProcess;
  // Why the last run of a package failed, and how often the same package
  // has failed in a row.
  std::string packageFailure;
  std::string failingPackage;
  int32_t packageFailures = 0;

  // The restore that runs on TimerRestoreTask.
  RestoreRun restore;

  // The first preparation of the runner's prefix and the client that waits for it.
  ui::TTimer TimerPreparePrefix;
  std::optional<os::ChildProcess> prefixPreparation;
  std::vector<logic::RunnerStart> prefixPreparationSteps;  // those still to run
  std::optional<logic::RunnerStart> pendingClientStart;
  std::chrono::steady_clock::time_point prefixPreparationStart;
  // The waiting client is a 32-bit program: the prepared prefix must have
  // the 32-bit half of its system, else it is refused with what to install.
  std::string pendingClient32BitName;
  std::string pendingPrefix;

  // layout, download display, chrome
  bool resizing = false;
  float progressWidth = 0;
  int32_t totalPercent = 0;
  bool quitSpinIn = false;
  bool quitSpinOut = false;
  bool downloadAniOn = false;
  int32_t dragStartX = 0;
  int32_t dragStartY = 0;
  std::array<logic::LayoutRatio, logic::kLayoutControlCount> layoutRatios{};
  int32_t aniPercentSeen = -1;
  int32_t aniFrame = 0;
  int32_t aniFrameShown = -1;

 private:
  void BindEvents();
  // One run of a package; false when it failed (packageFailure says why).
  bool RunPackageOnce(const std::string& package);
  // Starts a package: a native one with the switches, a Windows one with a
  // 7z archive as 7z's unpacking into `staging` (`markerExpected` false
  // when the archive holds no start marker), another Windows one through
  // the runner.
  bool StartPackage(const std::string& package, bool& markerExpected, std::optional<ArchiveStaging>& staging);
  // The package's exit status once it has ended; nothing when it outlasted
  // the wait limit and was stopped.
  std::optional<int> WaitForStartedPackage(const std::string& package);
  bool FailPackage(const std::string& reason);
  void StopPackage();
  void ReportWalkProgress();
  uint32_t DisplayTick() const;

  // Spreads the waits of failed service requests and restarts.
  double RetryJitter();

  std::optional<os::NamedMutex> instanceMutex;
  bool closedByError = false;
  std::minstd_rand retryJitter_{std::random_device{}()};
};

// The main window, set before its construction begins.
extern TForm2* Form2;
