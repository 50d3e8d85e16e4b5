// Self-extracting packages: start one with the extraction switches, wait
// until it begins (the start marker), wait until it has ended, settle. A
// package made for Windows with a 7z archive inside is unpacked by the
// system's 7z instead of being run; another Windows program runs through
// the runner.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <thread>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/install/windows_package.h"
#include "launcher/logic/manifests/file_checks.h"
#include "launcher/logic/ui/windows_programs.h"
#include "launcher/logic/manifests/safe_path.h"
#include "launcher/window/manifests/path_refusals.h"
#include "platform/os/beneath.h"
#include "platform/os/process_start.h"
#include "platform/os/processes.h"
#include "platform/os/temp_folder.h"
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

// What 7z lists of the archive in `package`; nothing when it holds no 7z
// archive (or 7z failed to read it).
std::optional<std::string> ListArchive(const std::string& sevenZip, const std::string& package, int64_t limitMs) {
  std::optional<os::TempFolder> scratch;
  try {
    scratch.emplace();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  os::StartOptions startOptions;
  startOptions.outputPath = scratch->path() + "listing.txt";
  startOptions.errorPath = "/dev/null";
  startOptions.environment["LC_ALL"] = "C.UTF-8";
  std::optional<os::ChildProcess> lister =
      os::ChildProcess::Start(os::NativePath(sevenZip), logic::ArchiveListCommand(sevenZip, package), startOptions);
  if (!lister) return std::nullopt;
  const std::optional<int> status = lister->Wait(static_cast<int>(std::clamp<int64_t>(limitMs, 0, INT_MAX)));
  if (!status) {
    lister->Terminate();
    lister->Wait(1000);
    return std::nullopt;
  }
  if (*status != 0) return std::nullopt;
  std::string listing;
  os::File file = os::File::Open(os::NativePath(startOptions.outputPath), "rb");
  char block[4096];
  for (size_t n; file && (n = file.ReadBytes(block, sizeof block)) > 0;) listing.append(block, n);
  return listing;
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
  bool markerExpected = true;
  // Where 7z unpacks; it goes when this run ends, however it ends.
  std::optional<ArchiveStaging> staging;
  if (!StartPackage(package, markerExpected, staging)) return false;
  ConsoleAdd(u"等待自解压开始");

  // An archive without the marker begins to unpack as 7z starts.
  const os::NativePath marker = staging ? os::NativePath(staging->Path() + logic::kExtractMarker)
                                        : os::ToNative(os::AnsiPath(exeDirA + logic::kExtractMarker));
  switch (markerExpected ? WaitForExtractMarker(marker) : logic::MarkerWait::Seen) {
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
  if (staging) {
    if (const std::string problem = staging->MoveIntoPlace(); !problem.empty())
      return giveUp("Package " + package + " " + problem);
  }
  std::this_thread::sleep_for(kSettleTime);
  ConsoleAdd(u"等待sleep结束");
  return true;
}

bool TForm2::StartPackage(const std::string& package, bool& markerExpected, std::optional<ArchiveStaging>& staging) {
  markerExpected = true;
  packageProcess.reset();
  const std::optional<std::string> inside = ResolveInsideOrRefuse(os::AnsiPath(exeDirA), package, "run");
  if (!inside) return FailPackage("Package " + package + " is refused: its path leaves the launcher folder");
  const std::string folder = os::ToNative(os::AnsiPath(exeDirA)).str();
  const os::NativePath path(folder +
                            os::MatchLetterCase(folder, os::ToNative(os::AnsiPath(*inside)).str().substr(folder.size())));
  if (!logic::IsWindowsProgramFile(path)) return StartElevated(package, logic::kExtractSwitches);

  auto refuse = [&](const std::string& text) {
    ReportGivenUp(text);
    return FailPackage(text);
  };
  const std::string sevenZip = os::FindOnPath("7z");
  if (sevenZip.empty()) {
    return refuse("Package " + package +
                  " is a Windows self-extracting package: install 7z (on Debian or Ubuntu: sudo apt install "
                  "p7zip-full) to unpack it");
  }
  if (const std::optional<std::string> listing = ListArchive(sevenZip, path.str(), packageRun.waitLimitMs)) {
    const std::vector<logic::ArchiveEntry> entries = logic::ParseArchiveListing(*listing);
    markerExpected = false;
    for (const logic::ArchiveEntry& entry : entries) {
      std::string reason = logic::ArchiveEntryRefusal(entry);
      if (reason.empty()) reason = logic::OutsidePathReason(os::NativePath(folder), entry.path);
      if (!reason.empty()) {
        return refuse("Package " + package + " is refused: its entry " + entry.path + " may not be unpacked (" +
                      reason + ")");
      }
      if (logic::IsStartMarkerEntry(entry)) markerExpected = true;
    }
    try {
      staging.emplace(folder, entries);
    } catch (const std::exception& e) {
      return refuse("Package " + package + " cannot be unpacked: " + e.what());
    }
    ConsoleAdd("unpacking " + package + " with 7z");
    os::StartOptions startOptions;
    startOptions.workingDir = os::NativePath(folder);
    // The names as the listing gave them.
    startOptions.environment["LC_ALL"] = "C.UTF-8";
    int error = 0;
    packageProcess = os::ChildProcess::Start(os::NativePath(sevenZip),
                                             logic::ArchiveExtractCommand(sevenZip, path.str(), staging->Path()),
                                             startOptions, &error);
    if (!packageProcess) return refuse("Package " + package + " cannot be unpacked: " + std::strerror(error));
    return true;
  }
  // Another Windows program: run through the runner with the switches.
  const std::string prefix = logic::WinePrefixPath(folder, options.winePrefix);
  std::vector<std::string> switches = os::SplitCommandLine(logic::kExtractSwitches);
  const std::optional<logic::RunnerStart> start =
      logic::BuildRunnerStart(options.runner, path.str(), switches, prefix, os::FindOnPath);
  if (!start) return refuse("Package " + logic::NoRunnerText(package, options.runner));
  if (start->wine) os::beneath::MakeFolders(os::NativePath(prefix));
  os::StartOptions startOptions;
  startOptions.workingDir = os::NativePath(folder);
  startOptions.environment = start->environment;
  int error = 0;
  packageProcess = os::ChildProcess::Start(os::NativePath(start->program), start->args, startOptions, &error);
  if (!packageProcess) return refuse("Package " + package + " cannot be started: " + std::strerror(error));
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

logic::MarkerWait TForm2::WaitForExtractMarker(const os::NativePath& marker) {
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
