// The window's service requests: the URL override file, the version info and
// server list downloads, the remote switches with the maintenance wait, the
// first-installation page and the service-error count.
#include <cerrno>
#include <cstring>

#include "launcher/logic/core/retry_delay.h"
#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/window/install/safe_write_reports.h"
#include "launcher/logic/remote/http_get_text.h"
#include "launcher/window/remote/open_address.h"
#include "launcher/logic/remote/remote_switches.h"
#include "launcher/logic/remote/service_urls.h"
#include "platform/os/codepage.h"
#include "platform/os/text_file.h"

namespace {

const UnicodeString kGet = u"GET";
// The status line while a failed service request waits for its next try.
const UnicodeString kServiceRetryText = u"Update service failed, retry in ";

// The request; what a failure's text leaves out is kept for the headless
// summary.
UnicodeString ServiceGet(TForm2& form, const std::string& url) {
  return logic::HttpGetText(logic::Widen(url), kGet, UnicodeString(), &form.lastServiceCause);
}

// The same with the answer's bytes as they came, for its signature.
UnicodeString ServiceGet(TForm2& form, const std::string& url, std::string* bytes) {
  const UnicodeString error = logic::HttpGetBytes(logic::Widen(url), bytes, &form.lastServiceCause);
  if (!error.empty()) return error;
  return os::AnsiToUtf16(*bytes).value_or(UnicodeString());
}

// The status line's text while updates cannot be verified.
const UnicodeString kUnverifiedText = u"Updates cannot be verified: ";

// How an answer of the version data is checked when updates are signed.
enum class SignedAnswer { VersionInfo, SwitchList, ServerList };

// With signed updates, the answer's signature and sequence (and for the
// version info its expiry); a refusal is counted and asked again as a failed
// request. False when the answer is refused.
bool AcceptSigned(TForm2& form, const std::string& url, const std::string& bytes, SignedAnswer kind,
                  int32_t retryStatus) {
  if (!form.SigningRequired()) return true;
  std::optional<std::string> refusal;
  switch (kind) {
    case SignedAnswer::VersionInfo: refusal = form.AcceptSignedVersionInfo(url, bytes); break;
    case SignedAnswer::SwitchList:
      refusal = form.AcceptSignedList(url, bytes, form.signingState.switchListSequence, "the switch list");
      break;
    case SignedAnswer::ServerList:
      refusal = form.AcceptSignedList(url, bytes, form.signingState.serverListSequence, "the server list");
      break;
  }
  if (refusal) {
    form.RefuseUnverifiedUpdate(*refusal, retryStatus);
    return false;
  }
  if (form.Label1.Text.starts_with(kUnverifiedText)) form.Label1.Text.clear();
  return true;
}

// Replaces the file with the answer in text mode (every LF written as CR LF)
// and a closing line feed; the whole answer is written, however long.
bool WriteAnswerFile(const std::string& path, const UnicodeString& answer) {
  os::File file = os::File::Open(os::AnsiPath(path), "w");
  if (!file) return false;
  const bool written = file.Write(logic::Narrow(answer)) && file.Write("\n");
  const int writeError = errno;
  const bool closed = file.Close();
  if (!written) errno = writeError;
  return closed && written;
}

// A launcher folder that is read-only, full or not ours fails every new pass
// the same way, so starting over would go on for ever without a word: the
// player is told why and the launcher closes. Other failures start over.
bool StopWhenFolderRefuses(TForm2& form, const std::string& path, int error) {
  if (error != EROFS && error != EACCES && error != EPERM && error != ENOSPC && error != EDQUOT) return false;
  WriteErrorLog("cannot write " + path + ": " + std::strerror(error));
  ShowTargetCreateError(path, error);
  form.status = logic::STATUS_SYSTEM_ERROR;
  form.CloseForError();
  return true;
}

// Where the answer's console line goes: the server list is shown before
// its file is written, the version info only once its file is written.
enum class ConsoleEcho { BeforeWrite, AfterWrite };

// One answer file of the version data: asks `url` and replaces `name` in
// the launcher folder with the answer. False when the step ends here: the
// service answered with an error (the whole step is asked again), or the
// file could not be written.
bool FetchAnswerFile(TForm2& form, const std::string& url, const std::string& name, ConsoleEcho echo,
                     SignedAnswer kind) {
  std::string bytes;
  const UnicodeString answer = ServiceGet(form, url, &bytes);
  if (form.IsServiceError(answer)) {
    if (form.status == logic::STATUS_IDLE) return false;  // restarting through the loader
    form.RetryServiceStep(logic::STATUS_DOWNLOAD_VERSION_DATA);
    return false;
  }
  if (!AcceptSigned(form, url, bytes, kind, logic::STATUS_DOWNLOAD_VERSION_DATA)) return false;
  if (echo == ConsoleEcho::BeforeWrite) form.ConsoleAdd(answer);
  os::RemoveFile(os::AnsiPath(name));
  const std::string path = form.exeDirA + name;
  if (!WriteAnswerFile(path, answer)) {
    if (StopWhenFolderRefuses(form, path, errno)) return false;
    form.status = logic::STATUS_SYSTEM_ERROR;
    form.ScheduleStateStep();
    return false;
  }
  if (echo == ConsoleEcho::AfterWrite) form.ConsoleAdd(answer);
  return true;
}

}  // namespace

void TForm2::LoadApiUrls() {
  logic::ServiceUrls urls{versionInfoUrl, serverListUrl, kvBaseUrl};
  std::vector<std::string> refusals;
  const bool read = logic::ReadApiUrlFile(os::AnsiPath(exeDirA + "api_url.txt"), urls, &refusals);
  WriteErrorLogLines(refusals);
  if (!read) return;
  versionInfoUrl = urls.versionInfoUrl;
  serverListUrl = urls.serverListUrl;
  kvBaseUrl = urls.kvBaseUrl;
}

void TForm2::DownloadVersionData() {
  // An error text is never planned from: it is counted and asked again like
  // every other failed request, and the last good version info stays.
  signedRelease.reset();
  if (!FetchAnswerFile(*this, versionInfoUrl, "VEQ_VersionInfo.txt", ConsoleEcho::AfterWrite,
                       SignedAnswer::VersionInfo)) {
    return;
  }
  if (!FetchAnswerFile(*this, serverListUrl, "ServerList.txt", ConsoleEcho::BeforeWrite, SignedAnswer::ServerList)) return;
  if (SigningRequired()) {
    // Planned from a verified version info: the game waits for its update.
    gameReady = false;
  } else {
    WriteErrorLog("Updates are not signed: no key is pinned (signing_keys), so they are not verified");
  }
  status = logic::STATUS_CHECK_VERSION_DATA;
  ScheduleStateStep();
}

void TForm2::FetchRemoteSwitches() {
  const std::string url = kvBaseUrl + "dire_command";
  std::string bytes;
  const UnicodeString answer = ServiceGet(*this, url, &bytes);
  if (IsServiceError(answer)) {
    if (status == logic::STATUS_IDLE) return;  // restarting through the loader
    RetryServiceStep(logic::STATUS_GET_REMOTE_SWITCHES);
    return;
  }
  if (!AcceptSigned(*this, url, bytes, SignedAnswer::SwitchList, logic::STATUS_GET_REMOTE_SWITCHES)) return;

  const logic::RemoteSwitches switches = logic::ParseSwitchList(logic::Narrow(answer));
  for (int i = 0; i < switches.overlongFields; ++i) ShowFieldTooLongBox();
  maintenanceMode = switches.maintenance;
  if (switches.launcherWebUrl) launcherWebUrl = *switches.launcherWebUrl;

  status = logic::STATUS_GET_VERSION_DATA;
  if (maintenanceMode) {
    status = logic::STATUS_WAIT_MAINTAIN;
    if (!maintenanceSeen) ShowInfoBox("The game server is currently under maintenance");
    maintenanceSeen = true;
    playButtonState = logic::PLAY_BUTTON_START_MAINTENANCE;
    SetPlayButtonImage(playButtonState);
    TimerWaitMainTain.SetEnabled(true);
    maintenanceWaitTicks = 10;
    ScheduleStateStep();
    return;
  }
  if (maintenanceSeen) {
    // Maintenance has ended: a fresh launcher starts without its traces.
    RestartIntoNewLauncher();
    return;
  }
  ScheduleStateStep();
}

void TForm2::TimerWaitMainTainTimer() {
  --maintenanceWaitTicks;
  if (maintenanceWaitTicks >= 0) return;
  maintenanceWaitTicks = kNoMaintenanceWait;
  TimerWaitMainTain.SetEnabled(false);
  status = logic::STATUS_GET_REMOTE_SWITCHES;
  ScheduleStateStep();
}

void TForm2::OpenFullInstallPage() {
  const UnicodeString answer = ServiceGet(*this, kvBaseUrl + "full_install_inst");
  if (IsServiceError(answer)) return;
  OpenServiceAddress(answer);
}

bool TForm2::IsServiceError(const UnicodeString& answer) {
  const std::string head = logic::ServiceAnswerHead(answer);
  if (!logic::IsServiceErrorText(head)) {
    serviceRestarts = 0;  // the service answers: a later restart waits from the start
    if (Label1.Text.starts_with(kServiceRetryText)) Label1.Text.clear();
    return false;
  }
  WriteErrorLog(head);
  ++serviceErrorCount;
  lastServiceFailure = lastServiceCause.empty() ? head : head + " (" + lastServiceCause + ")";
  if (serviceErrorCount > 3) RestartAfterServiceErrors(lastServiceFailure);
  return true;
}

void TForm2::RetryServiceStep(int32_t nextStatus) {
  status = nextStatus;
  stateDelayTicks = logic::RetryDelayTicks(serviceErrorCount, RetryJitter());
  Label1.Text = kServiceRetryText + logic::Widen(std::to_string(stateDelayTicks)) + u" s: " +
                logic::Widen(lastServiceFailure);
}
