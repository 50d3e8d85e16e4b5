// Self-extracting packages: start one with the extraction switches, wait
// until it begins (the start marker), wait until it has ended, settle.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <thread>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/beneath.h"
#include "platform/os/processes.h"
#include "platform/os/text_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kSettleTime = std::chrono::milliseconds(2000);

// A downloaded package lacks the run bit; whoever may read it may run it.
bool SetRunBit(const os::NativePath& path) {
  struct stat st {};
  if (!os::beneath::Stat(path, st) || !S_ISREG(st.st_mode)) return false;
  const mode_t runBits = (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  return (st.st_mode & runBits) == runBits || os::beneath::Chmod(path, st.st_mode | runBits);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LimitText(int64_t limitMs) {
  const int64_t minutes = (limitMs + 59999) / 60000;
  return std::to_string(minutes) + " min.";
}

void ReportGivenUp(const std::string& text) {
  WriteErrorLog(text);
  ShowErrorBox(text);
}

// How a package ended, for the texts that report it. The process gives 128
// and the number of the signal for a program that a signal ended.
std::string EndText(int exitStatus) {
  if (exitStatus < 0) return "ended with an unknown status";
  if (exitStatus > 128) return "was killed by signal " + std::to_string(exitStatus - 128);
  return "ended with status " + std::to_string(exitStatus);
}

}  // namespace

bool TForm2::RunSelfExtractor(const std::string& argument) {
  const std::string package = argument.substr(0, 255);
  packageFailure.clear();
  if (RunPackageOnce(package)) {
    failingPackage.clear();
    packageFailures = 0;
    return true;
  }
  if (package != failingPackage) {
    failingPackage = package;
    packageFailures = 0;
  }
  ++packageFailures;
  // A headless run has nobody to mend what makes a package fail (a full
  // disk, a broken download that checks out): once the same package has
  // failed step_tries times in a row it ends as a failure. The window tries
  // again for as long as it is open.
  if (options.headless && packageFailures >= std::max(options.stepTries, 1)) {
    const std::string reason = packageFailure.empty() ? "Package " + package + " failed" : packageFailure;
    CloseForError(reason + " (" + std::to_string(packageFailures) + " tries)");
  }
  return false;
}

bool TForm2::FailPackage(const std::string& reason) {
  packageFailure = reason;
  return false;
}

bool TForm2::RunPackageOnce(const std::string& package) {
  auto giveUp = [this](const std::string& text) {
    ReportGivenUp(text);
    return FailPackage(text);
  };
  if (!StartElevated(package, logic::kExtractSwitches)) return false;
  ConsoleAdd(u"等待自解压开始");

  switch (WaitForExtractMarker()) {
    case logic::MarkerWait::Seen:
      break;
    case logic::MarkerWait::TimedOut:
      StopPackage();
      return giveUp("Package " + package + " did not begin to extract within " + LimitText(packageRun.waitLimitMs));
    case logic::MarkerWait::PackageEnded: {
      const int exitStatus = packageProcess->Wait(0).value_or(-1);
      packageProcess.reset();
      return giveUp("Package " + package + " " + EndText(exitStatus) + " before it began to extract");
    }
  }

  ConsoleAdd(u"等待自解压结束");
  const std::optional<int> exitStatus = WaitForStartedPackage(package);
  if (!exitStatus) return giveUp("Package " + package + " did not end within " + LimitText(packageRun.waitLimitMs));
  // A package that began to extract and then failed (a full disk) has left
  // the game half written: that is no installation.
  if (*exitStatus != 0) return giveUp("Package " + package + " " + EndText(*exitStatus));
  std::this_thread::sleep_for(kSettleTime);
  ConsoleAdd(u"等待sleep结束");
  return true;
}

bool TForm2::StartElevated(const std::string& file, std::string_view parameters) {
  packageProcess.reset();
  const std::optional<std::string> inside = ResolveInsideOrRefuse(os::AnsiPath(exeDirA), file, "run");
  if (!inside) return FailPackage("Package " + file + " is refused: its path leaves the launcher folder");
  const os::NativePath path = os::ToNative(os::AnsiPath(*inside));
  const os::NativePath folder = os::ToNative(os::AnsiPath(exeDirA));
  if (!SetRunBit(path)) {
    const std::string text = "Package " + file + " cannot be made runnable: " + std::strerror(errno);
    WriteErrorLog(text);
    return FailPackage(text);
  }
  const logic::PackageStart command = logic::BuildPackageStart(path, parameters);
  int error = 0;
  packageProcess = os::ChildProcess::Start(command.program, command.args, folder, &error);
  if (!packageProcess) {
    const std::string text = "Package " + file + " cannot be started: " + std::strerror(error);
    WriteErrorLog(text);
    return FailPackage(text);
  }
  return true;
}

logic::MarkerWait TForm2::WaitForExtractMarker() {
  const os::NativePath marker = os::ToNative(os::AnsiPath(exeDirA + logic::kExtractMarker));
  const auto deadline = Clock::now() + std::chrono::milliseconds(packageRun.waitLimitMs);
  auto markerSeen = [&] {
    if (logic::CheckFileExists(marker) != 0) return false;
    os::RemoveFile(marker);
    return true;
  };
  for (;;) {
    if (markerSeen()) return logic::MarkerWait::Seen;
    // A package may write the marker and end between two looks.
    if (packageProcess && packageProcess->Wait(0))
      return markerSeen() ? logic::MarkerWait::Seen : logic::MarkerWait::PackageEnded;
    if (Clock::now() >= deadline) return logic::MarkerWait::TimedOut;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::optional<int> TForm2::WaitForStartedPackage(const std::string& package) {
  // Without its process, only the name is left to find it by, and no status;
  // with it, a stranger's program of the same name is never waited for.
  if (!packageProcess) return WaitForProcessByName(BaseName(package)) ? std::optional<int>(0) : std::nullopt;
  const std::optional<int> exitStatus =
      packageProcess->Wait(static_cast<int>(std::clamp<int64_t>(packageRun.waitLimitMs, 0, INT_MAX)));
  if (!exitStatus) {
    StopPackage();
    return std::nullopt;
  }
  packageProcess.reset();
  ConsoleAdd(u"后台结束运行");
  return exitStatus;
}

void TForm2::StopPackage() {
  // A package that hangs would otherwise outlive the launcher's run.
  packageProcess->Terminate();
  packageProcess->Wait(1000);
  packageProcess.reset();
}

bool TForm2::WaitForProcessByName(const std::string& name) {
  const std::optional<int> pid = os::FindProcessByName(name);
  if (!pid) return true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(packageRun.waitLimitMs);
  while (os::IsProcessAlive(*pid)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  ConsoleAdd(u"后台结束运行");
  return true;
}
