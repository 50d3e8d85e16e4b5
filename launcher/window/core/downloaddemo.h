#pragma once
// TForm2: the launcher's main window. It owns all launcher state; its methods
// are defined in the folder of the subsystem they belong to, in files named
// *_form.cpp below launcher/window/.
#ifdef VEQ_LOGIC_LIBRARY
#error "The launcher's logic does not see the window: return a value or a reason instead."
#endif
#include <atomic>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/window/core/launch_options.h"
#include "launcher/logic/core/status.h"
#include "launcher/logic/install/package_run.h"
#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/install/restore_stager.h"
#include "launcher/logic/manifests/records.h"
#include "launcher/logic/ui/game_start.h"
#include "launcher/logic/ui/layout_math.h"
#include "launcher/logic/ui/settings_record.h"
#include "platform/os/process_start.h"
#include "platform/os/single_instance.h"
#include "platform/rtl/strings.h"
#include "platform/ui/form.h"

namespace logic {
class TDownloadThread;
}
namespace os {
class AtomicFileWriter;
}

class TForm2 : public ui::TForm {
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
  static constexpr int32_t kParked = 999999999;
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
  // After repeated service errors the window restarts through the loader
  // and the run counts as failed. A headless run ends here instead, with the
  // last error on standard error.
  void RestartAfterServiceErrors(const std::string& lastError);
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
  // Headless runs end at the ready state, or press Play with --play.
  void FinishHeadlessRun();

  // ---- console memo (launcher/window/core/console.cpp)
  void ConsoleAdd(const std::string& ansiLine);
  void ConsoleAdd(const UnicodeString& line);

  // ---- remote services (launcher/window/remote/)
  void LoadApiUrls();
  void DownloadVersionData();
  void FetchRemoteSwitches();
  void TimerWaitMainTainTimer();
  void OpenFullInstallPage();
  bool IsServiceError(const UnicodeString& answer);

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
  // package step driver (package_steps.cpp)
  void StartPackageSteps();
  void RunPackageStep();
  void TimerDownLoadDelayTimer();
  // download routine and its workers (download_routine.cpp)
  void RunDownload();
  void HandleThreadData(logic::TDownloadThread& sender, int32_t threadNo, int32_t speed, int64_t contentLength,
                        int64_t bytesRead, bool& abort);
  void ResetPartProgress(int32_t part, int32_t partLength);
  void SetGlobalSpeedText(UnicodeString text);
  void BStartDownloadClick();
  void ButtonStopClick(ui::TButton& sender);
  // completion (completion.cpp)
  void CompleteDownload();
  void FinishPackageSteps();
  // display (progress_display.cpp)
  void ShowPartProgress(int32_t part, int32_t bytesRead, int32_t speed, bool* abort);
  void UpdateCurrentProgress(int32_t value);
  void RefreshCurrentProgress();
  void UpdateTotalProgress(int32_t value);
  void RefreshTotalProgress();
  void ShowDownloadVisuals(bool on);
  void UpdatePlayHint();

  // ---- installation (launcher/window/install/)
  // Starts a self-extracting package from the launcher folder and waits for
  // it; false when it could not be started, was refused elevation, ended
  // before it began to extract, or outlasted packageRun.waitLimitMs.
  bool RunSelfExtractor(const std::string& package);
  bool StartElevated(const std::string& file, std::string_view parameters);
  logic::MarkerWait WaitForExtractMarker();
  // False when the process is still running after the wait limit.
  bool WaitForProcessByName(const std::string& name);
  // Loads a restore command file and starts the restore timer; a file that
  // cannot be loaded shows "Restore Head Error !" and starts nothing.
  void StartRestore(const std::string& restoreFileName);
  bool LoadRestoreFile(const std::string& restoreFileName);
  void TimerRestoreTaskTimer();
  bool ExecuteRestoreCommand(int32_t index);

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

  // ---- paths
  UnicodeString exeDir;  // launcher folder with trailing '/'
  std::string exeDirA;   // the same in ANSI
  UnicodeString resDir;  // exeDir + "LancherRes"

  // ---- shared fields
  LaunchOptions options;
  int32_t status = logic::STATUS_IDLE;
  int32_t stateDelayTicks = kParked;
  bool testMode = false;
  std::string versionInfoUrl;  // each at most 255 characters
  std::string serverListUrl;
  std::string kvBaseUrl;
  UnicodeString launcherWebUrl;
  bool maintenanceMode = false;
  int32_t maintenanceWaitTicks = kNoMaintenanceWait;
  bool maintenanceSeen = false;
  int32_t serviceErrorCount = 0;
  bool fullInstallPlanned = false;
  bool fullPackageActive = false;
  bool launcherReplaceNeeded = false;
  int32_t targetVersion = 0;
  UnicodeString targetVersionText;
  int32_t installedVersion = -1;

  logic::VersionInfo versionInfo;
  bool versionInfoRead = false;  // the last LoadVersionInfo found the file

  // file table
  std::vector<logic::STRUCT_DOWNLOAD_URL_TABLE> fileTable;
  std::string fileListPath;
  int32_t fileIndex = 0;
  int32_t stepDelayTicks = kParked;
  std::atomic<bool> abortDownload{false};
  std::atomic<bool> downloadIdle{true};
  std::array<ui::TButton*, 4> partStopButtons{};
  std::array<ui::TProgressBar*, 4> partProgressBars{};
  std::array<ui::TLabel*, 4> partSpeedLabels{};
  // Parts fetched at once, 1 to 4 (a setting of this port; 1 by default).
  int32_t downloadParts = 1;
  // The last transfer brought every byte of the file, and the sum of the
  // file's bytes as read back while they arrived (routine thread only).
  bool downloadTransferOk = false;
  std::optional<int32_t> downloadedChecksum;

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

  // restore
  std::string restoreDir;
  logic::RestoreHead restoreHead;
  std::vector<logic::STRUCT_ZUHE_COMMAND> restoreCommands;
  int32_t commandIndex = 0;
  int32_t restoreRetryCount = 0;
  int32_t restoreReportedPercent = -1;
  logic::RestoreStager restoreStager;
  os::FolderFlushes restoreFolderFlushes;  // the folders of this tick's renames

  // layout, download display, chrome
  std::time_t startTime = 0;
  bool resizing = false;
  uint32_t speedLabelTick = 0;
  float progressWidth = 0;
  int64_t totalBytes = 0;
  int64_t doneBytes = 0;
  int64_t lastFileBytes = 0;
  int32_t currentSpeed = 0;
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
  bool WaitForStartedPackage(const std::string& package);
  void StopPackage();
  void FinishRestore();
  // Queues the copies of the file commands ahead of commandIndex.
  void StageRestoreCopiesAhead();
  // The copy of one file command, made ahead or now; SafeWriteFile's result.
  int32_t WriteRestoredFile(const logic::RangeJob& job);
  // Download engine helpers.
  void StartDownloadRoutine();
  // The completion; `idleHandedOver` becomes true where the main thread has
  // set downloadIdle for the routine. `fetched` holds the transfer's bytes
  // beside the target: checked there, put in the target's place when they
  // match and dropped otherwise (it is empty afterwards); when it is empty
  // the file under the entry's name is checked.
  void CompleteDownload(bool& idleHandedOver, std::optional<os::AtomicFileWriter>& fetched);
  void SetTotalEntryProgress();
  void NextPackageEntry();
  // After a file entry: the entry count, then the next step or the walk's end.
  void AfterFileEntry();
  void RunCommandEntry(const logic::STRUCT_DOWNLOAD_URL_TABLE& entry);
  void ReportWalkProgress();
  uint32_t DisplayTick() const;

  std::optional<os::NamedMutex> instanceMutex;
  bool closedByError = false;
};

// The main window, set before its construction begins.
extern TForm2* Form2;
