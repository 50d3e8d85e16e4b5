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
#include "platform/os/processes.h"
#include "platform/os/text_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kSettleTime = std::chrono::milliseconds(2000);

// A downloaded package lacks the run bit; whoever may read it may run it.
bool SetRunBit(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const mode_t runBits = (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  return (st.st_mode & runBits) == runBits || ::chmod(path.c_str(), st.st_mode | runBits) == 0;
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

}  // namespace

bool TForm2::RunSelfExtractor(const std::string& argument) {
  const std::string package = argument.substr(0, 255);
  if (!StartElevated(package, logic::kExtractSwitches)) return false;
  ConsoleAdd(u"等待自解压开始");

  switch (WaitForExtractMarker()) {
    case logic::MarkerWait::Seen:
      break;
    case logic::MarkerWait::TimedOut:
      StopPackage();
      ReportGivenUp("Package " + package + " did not begin to extract within " + LimitText(packageRun.waitLimitMs));
      return false;
    case logic::MarkerWait::PackageEnded: {
      const int exitStatus = packageProcess->Wait(0).value_or(-1);
      packageProcess.reset();
      if (logic::IsElevationRefused(packageRun.elevation, exitStatus)) {
        ShowErrorBox(logic::Narrow(u"操作被用户取消"));
        return false;
      }
      WriteErrorLog("Package " + package + " ended with status " + std::to_string(exitStatus) +
                    " before it began to extract");
      return false;
    }
  }

  ConsoleAdd(u"等待自解压结束");
  if (!WaitForStartedPackage(package)) {
    ReportGivenUp("Package " + package + " did not end within " + LimitText(packageRun.waitLimitMs));
    return false;
  }
  std::this_thread::sleep_for(kSettleTime);
  ConsoleAdd(u"等待sleep结束");
  return true;
}

bool TForm2::StartElevated(const std::string& file, std::string_view parameters) {
  packageProcess.reset();
  const std::optional<std::string> inside = ResolveInsideOrRefuse(exeDirA, file, "run");
  if (!inside) return false;
  const std::string path = os::MapPath(*inside);
  if (!SetRunBit(path)) {
    WriteErrorLog("Package " + file + " cannot be made runnable: " + std::strerror(errno));
    return false;
  }
  std::string pkexec;
  if (packageRun.elevation == logic::Elevation::Pkexec) {
    pkexec = os::FindSystemProgram("pkexec");
    if (pkexec.empty()) {
      WriteErrorLog("Package " + file + " cannot be started: pkexec is not installed");
      return false;
    }
  }
  const logic::PackageStart command =
      logic::BuildPackageStart(packageRun.elevation, pkexec, path, os::MapPath(exeDirA), parameters);
  int error = 0;
  packageProcess = os::ChildProcess::Start(command.program, command.args, os::MapPath(exeDirA), &error);
  if (!packageProcess) {
    WriteErrorLog("Package " + file + " cannot be started: " + std::strerror(error));
    return false;
  }
  return true;
}

logic::MarkerWait TForm2::WaitForExtractMarker() {
  const std::string marker = exeDirA + logic::kExtractMarker;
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

bool TForm2::WaitForStartedPackage(const std::string& package) {
  // Without its process, only the name is left to find it by; with it, a
  // stranger's program of the same name is never waited for.
  if (!packageProcess) return WaitForProcessByName(BaseName(package));
  if (!packageProcess->Wait(static_cast<int>(std::clamp<int64_t>(packageRun.waitLimitMs, 0, INT_MAX)))) {
    StopPackage();
    return false;
  }
  packageProcess.reset();
  ConsoleAdd(u"后台结束运行");
  return true;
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
