// The update state machine: one step per request, run from the polling timer.
#include "launcher/window/core/downloaddemo.h"
#include "launcher/logic/core/display_texts.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/file_list.h"
#include "platform/os/text_file.h"

namespace {

// At or above this the polling timer does not count: nothing is pending.
constexpr int32_t kCountingLimit = 216000;

}  // namespace

void TForm2::onStartTimerTimer() {
  const std::string rule(47, '=');
  WriteLog(rule);
  WriteLog(logic::Narrow(u"Luancher 启动 onStart"));
  WriteErrorLog(rule);
  StartStateMachine();
}

void TForm2::StartStateMachine() {
  onStartTimer.SetEnabled(false);
  TimerPollingTask.SetEnabled(true);
  status = logic::STATUS_NONE;
  ScheduleStateStep();
  // The first step is quick as well; a later start over is not (below).
  if (options.quickStart) {
    quickStatePending = true;
    quickStepTimer.SetEnabled(true);
  }
}

void TForm2::ScheduleStateStep() {
  stateDelayTicks = logic::kStepDelay;
  // A start over keeps the design's ticks even with quick steps: a service
  // whose answers send the machine round again is not asked at full speed.
  if (!options.quickStart || status == logic::STATUS_NONE || status == logic::STATUS_SYSTEM_ERROR) return;
  quickStatePending = true;
  quickStepTimer.SetEnabled(true);
}

void TForm2::RunQuickSteps() {
  quickStepTimer.SetEnabled(false);
  // Anything that parked or rescheduled the machine since has taken the
  // pending step back (RunStateStep clears it; a close parks the count).
  const bool stateStep = quickStatePending;
  quickStatePending = false;
  if (stateStep && stateDelayTicks < kCountingLimit) RunStateStep();
  walk.RunQuickStep();
}

void TForm2::TimerPollingTaskTimer() {
  if (restartDelayTicks < kCountingLimit) {
    if (--restartDelayTicks > 0) return;
    restartDelayTicks = kParked;
    RestartThroughLoaderAfterServiceErrors();
    return;
  }
  if (stateDelayTicks >= kCountingLimit) return;
  --stateDelayTicks;
  if (stateDelayTicks <= 0) RunStateStep();
}

namespace {

void SetButton(TForm2& f, int32_t state) {
  f.playButtonState = state;
  f.SetPlayButtonImage(state);
}

}  // namespace

void TForm2::RunStateStep() {
  // Parking first makes the step non-re-entrant: a tick that arrives while
  // this step blocks in a box or a request finds nothing pending.
  stateDelayTicks = kParked;
  quickStatePending = false;
  if (status < logic::STATUS_IDLE || status > logic::STATUS_WAIT_MAINTAIN) {
    WriteLog(logic::Narrow(u"状态机: 错误的状态 ") + std::to_string(status));
    ConsoleAdd(u"错误的状态:" + logic::Widen(std::to_string(status)));
    return;
  }

  switch (status) {
    case logic::STATUS_NONE:
      SetButton(*this, logic::PLAY_BUTTON_BASE);
      fullPackageActive = false;
      SetVersionLabel(u"...");
      WriteLog(logic::Narrow(u"状态机: STATUS_NONE 程序启动完毕"));
      ShowDownloadVisuals(false);
      LoadApiUrls();
      ConsoleAdd(u"程序启动完毕");
      status = logic::STATUS_SYSTEM_READY;
      ScheduleStateStep();
      return;

    case logic::STATUS_SYSTEM_READY:
      SetButton(*this, logic::PLAY_BUTTON_BASE);
      WriteLog(logic::Narrow(u"状态机: STATUS_SYSTEM_READY 系统准备就绪"));
      ShowDownloadVisuals(false);
      ConsoleAdd(u"系统准备就绪");
      status = logic::STATUS_GET_REMOTE_SWITCHES;
      ScheduleStateStep();
      return;

    case logic::STATUS_GET_VERSION_DATA:
      SetButton(*this, logic::PLAY_BUTTON_DOWNLOAD);
      WriteLog(logic::Narrow(u"状态机: STATUS_GET_VERSION_DATA 下载版本讯息"));
      SetVersionLabel(u"Get version information");
      // Bare names: these resolve against the working folder.
      for (const char* leftover :
           {"0.txt", "ComboError.log", "version.dat", "fileList_full.txt", "fileList.txt"}) {
        os::RemoveFile(os::AnsiPath(leftover));
      }
      status = logic::STATUS_DOWNLOAD_VERSION_DATA;
      ScheduleStateStep();
      return;

    case logic::STATUS_CHECK_VERSION_DATA:
      WriteLog(logic::Narrow(u"状态机: STATUS_CHECK_VERSION_DATA 检查版本讯息"));
      ConsoleAdd(u"获得 VEQ_VersionInfo.txt 完毕");
      status = PlanUpdate();
      LoadServerList();
      if (settings.serverId < 0 || settings.serverParam < 0) {
        settings.serverId = 0;
        if (serverList.empty()) {
          WriteLog(logic::Narrow(u"下载 ServerList 出错！重新启动！"));
          status = logic::STATUS_NONE;
          ScheduleStateStep();
          return;
        }
        settings.serverAddress = serverList.front().address;
        settings.serverParam = serverList.front().param;
        SaveSettings();
      }
      ScheduleStateStep();
      return;

    case logic::STATUS_FULL_DOWNLOAD_HEAD:
      WriteLog(logic::Narrow(u"状态机: STATUS_FULL_DOWNLOAD_HEAD 完整下载 fileList"));
      targetVersion = versionInfo.fullVersion;
      signedListUrl = versionInfo.fullFileListUrl;
      signedListUpdate.reset();
      walk.fileTable.assign(1, logic::FileListDownloadEntry(versionInfo.fullFileListUrl, u"fileList_full.txt"));
      walk.sumsRequired = false;  // the list itself is checked by its signature
      UpdateCurrentProgress(0);
      UpdateTotalProgress(0);
      LabelMessage.Text = u"Download the complete installation package ...";
      ShowDownloadVisuals(true);
      StartPackageSteps();
      status = logic::STATUS_FULL_DOWNLOAD_PACK;
      LabelNowFilename.Text.clear();
      UpdatePlayHint();
      return;

    case logic::STATUS_FULL_DOWNLOAD_PACK:
      fullPackageActive = true;
      SetButton(*this, logic::PLAY_BUTTON_DOWNLOAD);
      WriteLog(logic::Narrow(u"状态机: STATUS_FULL_DOWNLOAD_PACK 完整下载"));
      ConsoleAdd(u"获得完整 fileList_full.txt");
      if (SigningRequired()) {
        if (const std::optional<std::string> refusal = AcceptSignedFileList("fileList_full.txt")) {
          RefuseUnverifiedUpdate(*refusal, logic::STATUS_GET_VERSION_DATA);
          return;
        }
      }
      walk.sumsRequired = SigningRequired();
      if (!LoadFileList("fileList_full.txt")) {
        status = logic::STATUS_SYSTEM_ERROR;
        ScheduleStateStep();
        return;
      }
      LabelMessage.Text = u"Download the complete installation package ...";
      ShowDownloadVisuals(true);
      status = logic::STATUS_INSTALL_FULL_FINISH;
      ConsoleAdd(u"根据 fileList_full.txt 开始下载完整包");
      StartPackageSteps();
      return;

    case logic::STATUS_DOWNLOAD_UPDATE_FILELIST:
      fullPackageActive = false;
      SetButton(*this, logic::PLAY_BUTTON_DOWNLOAD);
      WriteLog(logic::Narrow(u"状态机: STATUS_DOWNLOAD_UPDATE_FILELIST 完整下载 fileList"));
      UpdateCurrentProgress(0);
      UpdateTotalProgress(0);
      LabelMessage.Text = u"Download update package ..." + targetVersionText;
      ShowDownloadVisuals(true);
      StartPackageSteps();
      status = logic::STATUS_DOWNLOAD_PACK;
      LabelNowFilename.Text.clear();
      UpdatePlayHint();
      return;

    case logic::STATUS_DOWNLOAD_PACK:
      WriteLog(logic::Narrow(u"状态机: STATUS_DOWNLOAD_PACK 下载更新包"));
      ConsoleAdd(u"获得更新包 fileList.txt");
      if (SigningRequired()) {
        if (const std::optional<std::string> refusal = AcceptSignedFileList("fileList.txt")) {
          RefuseUnverifiedUpdate(*refusal, logic::STATUS_GET_VERSION_DATA);
          return;
        }
      }
      walk.sumsRequired = SigningRequired();
      if (!LoadFileList("fileList.txt")) {
        status = logic::STATUS_SYSTEM_ERROR;
        ScheduleStateStep();
        return;
      }
      SetVersionLabel(u"Update " + targetVersionText);
      LabelMessage.Text = u"Download update package ..." + targetVersionText;
      ShowDownloadVisuals(true);
      status = logic::STATUS_INSTALL_UPDATE_FINISH;
      ConsoleAdd(u"开始根据 fileList.txt 下载更新包");
      StartPackageSteps();
      return;

    case logic::STATUS_INSTALL_FULL_FINISH:
    case logic::STATUS_INSTALL_UPDATE_FINISH:
      if (fullInstallPlanned) OpenFullInstallPage();
      SetButton(*this, logic::PLAY_BUTTON_BASE);
      WriteLog(logic::Narrow(u"状态机: STATUS_INSTALL_FULL_FINISH,STATUS_INSTALL_UPDATE_FINISH 安装完整安装包完毕"));
      ConsoleAdd(u"更新包安装完成!!!!,删除更新包");
      LabelMessage.Text = u"Delete installation package ..." + targetVersionText;
      // The downloads go before the version is written: a crash between the
      // two then installs the update again, where the other order would leave
      // its packages beside the game for good.
      DeleteDownloadedFiles();
      WriteLocalVersion(targetVersion);
      status = logic::STATUS_CHECK_VERSION_DATA;
      SetVersionLabel(u"Reboot luancher");
      if (launcherReplaceNeeded) {
        RestartIntoNewLauncher();
        return;
      }
      ScheduleStateStep();
      return;

    case logic::STATUS_RESTORE_ZUHE:
      SetButton(*this, fullPackageActive ? logic::PLAY_BUTTON_INSTALL : logic::PLAY_BUTTON_UPDATE);
      WriteLog(logic::Narrow(u"状态机: STATUS_RESTORE_ZUHE 等待解压 Restore 结束"));
      if (!restore.refusal.empty()) {
        // A refused restore file started nothing that would end this wait:
        // the step has failed, and is tried again as a failed step is.
        status = logic::STATUS_SYSTEM_ERROR;
        ScheduleStateStep();
        return;
      }
      status = logic::STATUS_INSTALL_UPDATE_FINISH;
      return;

    case logic::STATUS_LAUNCHER_READY: {
      WriteLog(logic::Narrow(u"状态机: STATUS_LAUNCHER_READY 可以进入游戏了"));
      installedVersion = ReadLocalVersion();
      if (installedVersion >= 1) {
        SetVersionLabel(logic::Widen(logic::VersionText(logic::VersionTextKind::Installed, installedVersion)));
      } else {
        SetVersionLabel(u"Ready");
      }
      SetGameReady();
      status = logic::STATUS_IDLE;
      UpdateCurrentProgress(0);
      UpdateTotalProgress(0);
      LabelMessage.Text.clear();
      FinishHeadlessRun();
      return;
    }

    case logic::STATUS_SYSTEM_ERROR:
      WriteLog(logic::Narrow(u"状态机: STATUS_SYSTEM_ERROR 出错了"));
      status = logic::STATUS_NONE;
      ScheduleStateStep();
      return;

    case logic::STATUS_DOWNLOAD_VERSION_DATA:
      DownloadVersionData();
      return;

    case logic::STATUS_GET_REMOTE_SWITCHES:
      FetchRemoteSwitches();
      return;

    case logic::STATUS_WAIT_MAINTAIN:
    case logic::STATUS_IDLE:
    default:
      return;
  }
}

void TForm2::FinishHeadlessRun() {
  // Without a window nobody can press Play: a headless launcher ends once
  // the game is ready, or presses Play itself when asked to.
  if (!options.headless) return;
  if (!options.play) {
    Close();
    return;
  }
  ImgBtnPlayClick();
  // A Windows client may wait for its runner's prefix; it closes when started.
  if (!Closed() && !prefixPreparation) CloseForError("Play did not start the game client");
}
