// A restore of one 1 GiB part file into 1,000 files, every file flushed to
// disk, against `cp` of the same part file followed by `sync`. The restore
// runs as the launcher runs it: a headless window, its restore timer stepped
// tick by tick. The copy work alone (same chunks, no flush, no rename), one
// file after another and on as many threads as the restore copies on, shows
// what the flushes cost. The restore and cp + sync take turns for three
// rounds, and the ratio is the median of the rounds'. Usage: bench_restore
// [FOLDER] (default: the temporary folder); everything written is removed
// afterwards.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/logic/install/restore_records.h"
#include "launcher/logic/install/restore_stager.h"
#include "launcher/logic/install/safe_write.h"
#include "launcher/logic/manifests/file_checks.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/os/process_start.h"
#include "platform/ui/application.h"
#include "platform/ui/clock.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kPartBytes = 1LL << 30;
constexpr int kFiles = 1000;
constexpr int kFolders = 10;

// Appended rather than "literal" + text, which g++ 12 warns about at -O3.
std::string Numbered(std::string prefix, int64_t n, std::string_view suffix = "") {
  prefix += std::to_string(n);
  prefix += suffix;
  return prefix;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Runs a tool with its output thrown away; true when it succeeded.
bool Run(const std::vector<std::string>& args) {
  os::StartOptions options;
  options.outputPath = "/dev/null";
  std::optional<os::ChildProcess> tool = os::ChildProcess::Start(os::NativePath(args[0]), args, options);
  return tool && tool->Wait(os::ChildProcess::kNoTimeLimit) == 0;
}

std::string ChecksumText(const char* bytes, size_t size) {
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += static_cast<unsigned char>(bytes[i]);
  char text[8];
  std::snprintf(text, sizeof text, "%02x", sum & 0xFF);
  return text;
}

// The part file and the restore command file that cuts it into kFiles files
// spread over kFolders folders.
void WriteRestoreSet(const std::string& dir) {
  fs::create_directories(dir + "pack");
  std::vector<char> part(static_cast<size_t>(kPartBytes));
  std::mt19937_64 random(42);
  for (size_t i = 0; i < part.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(part.data() + i, &v, 8);
  }
  std::vector<logic::STRUCT_ZUHE_COMMAND> commands;
  for (int f = 0; f < kFolders; ++f) {
    logic::STRUCT_ZUHE_COMMAND folder;
    folder.kind = logic::kRestoreFolderKind;
    folder.subFolder = "game/";
    folder.name = Numbered("d", f);
    commands.push_back(folder);
  }
  const int64_t each = kPartBytes / kFiles;
  for (int i = 0; i < kFiles; ++i) {
    logic::STRUCT_ZUHE_COMMAND file;
    file.kind = logic::kRestoreFileKind;
    file.subFolder = Numbered("game/d", i % kFolders, "/");
    file.name = Numbered("f", i, ".bin");
    file.offset = i * each;
    file.size = i == kFiles - 1 ? kPartBytes - file.offset : each;
    file.checksum = ChecksumText(part.data() + file.offset, static_cast<size_t>(file.size));
    commands.push_back(file);
  }
  std::ofstream(dir + "pack/game.000", std::ios::binary).write(part.data(), static_cast<std::streamsize>(part.size()));
  const auto image = logic::PackRestoreFile("pack/game", commands);
  std::ofstream(dir + "pack/game.rst", std::ios::binary)
      .write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
}

// The restore as the launcher runs it; false when it did not complete.
bool RestoreThroughTheWindow(const std::string& dir, std::ostream& out) {
  std::ostringstream err;
  ui::SetBackend(std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, out, err));
  auto manual = std::make_unique<ui::ManualClock>();
  ui::TApplication application(std::move(manual));
  LaunchOptions options;
  options.exeDir = dir;
  TForm2 form(application.Loop(), options);
  form.onStartTimer.SetEnabled(false);
  form.StartRestore("pack/game.rst");
  while (form.TimerRestoreTask.Enabled()) application.Loop().Advance(1);
  const bool done = form.status == logic::STATUS_INSTALL_UPDATE_FINISH;
  if (!err.str().empty()) std::fprintf(stderr, "%s", err.str().c_str());
  ui::SetBackend(nullptr);
  return done;
}

// The same reads, writes and checks of files `first`, `first + step`, ...,
// without a flush or a rename.
void CopyOnly(const std::string& dir, int first, int step) {
  std::vector<char> buffer(logic::kSafeWriteChunk);
  std::FILE* in = std::fopen((dir + "pack/game.000").c_str(), "rb");
  const int64_t each = kPartBytes / kFiles;
  for (int i = first; i < kFiles; i += step) {
    std::FILE* out = std::fopen((dir + "plain/f" + std::to_string(i)).c_str(), "wb");
    int64_t left = i == kFiles - 1 ? kPartBytes - i * each : each;
    std::fseek(in, static_cast<long>(i * each), SEEK_SET);
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, logic::kSafeWriteChunk));
      if (std::fread(buffer.data(), 1, n, in) != n || std::fwrite(buffer.data(), 1, n, out) != n) break;
      left -= static_cast<int64_t>(n);
    }
    std::fclose(out);
    const std::string path = dir + "plain/f" + std::to_string(i);
    if (!logic::GetFileLength(os::NativePath(path)) || !logic::FileChecksum8(os::NativePath(path)))
      std::fprintf(stderr, "cannot check %s\n", path.c_str());
  }
  std::fclose(in);
}

// The same on as many threads as the restore copies on.
void CopyOnlyInParallel(const std::string& dir, int threads) {
  std::vector<std::jthread> copies;
  for (int t = 0; t < threads; ++t) copies.emplace_back([&dir, t, threads] { CopyOnly(dir, t, threads); });
}

// Seconds for the copy without flushes, and for a sync afterwards.
std::pair<double, double> TimeCopyOnly(const std::string& dir, int threads) {
  fs::remove_all(dir + "plain");
  ::sync();
  fs::create_directories(dir + "plain");
  auto start = Clock::now();
  if (threads == 1) {
    CopyOnly(dir, 0, 1);
  } else {
    CopyOnlyInParallel(dir, threads);
  }
  const double copySeconds = Seconds(start);
  start = Clock::now();
  ::sync();
  const double syncSeconds = Seconds(start);
  int64_t copied = 0;
  for (const auto& file : fs::directory_iterator(dir + "plain")) copied += static_cast<int64_t>(file.file_size());
  if (copied != kPartBytes) {
    std::fprintf(stderr, "the copy on %d threads wrote %lld bytes\n", threads, static_cast<long long>(copied));
  }
  return {copySeconds, syncSeconds};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const std::string dir = (base / ("bench_restore_" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(dir);
  fs::copy(std::string(VEQ_SOURCE_DIR) + "/launcher/resources/LancherRes", dir + "LancherRes");
  std::printf("writing a %lld-byte part file and %d commands to %s\n", static_cast<long long>(kPartBytes), kFiles,
              dir.c_str());
  WriteRestoreSet(dir);
  ::sync();

  // Both read the part file from the page cache. The two take turns, and
  // the ratio is the median of the rounds' own ratios: the disk's speed
  // drifts with what else the machine writes.
  Run({"cat", dir + "pack/game.000"});
  constexpr int kRounds = 3;
  std::vector<double> cpRounds, restoreRounds, ratioRounds;
  bool copied = true, restored = true;
  for (int round = 0; round < kRounds && copied && restored; ++round) {
    auto start = Clock::now();
    copied = Run({"cp", dir + "pack/game.000", dir + "copy.bin"}) && Run({"sync"});
    cpRounds.push_back(Seconds(start));
    fs::remove(dir + "copy.bin");
    fs::remove_all(dir + "game");
    ::sync();

    std::ostringstream reports;
    start = Clock::now();
    restored = RestoreThroughTheWindow(dir, reports);
    restoreRounds.push_back(Seconds(start));
    ::sync();
    ratioRounds.push_back(cpRounds.back() / restoreRounds.back());
    std::printf("round %d: cp + sync %.2f s, restore %.2f s, ratio %.2f\n", round + 1, cpRounds.back(),
                restoreRounds.back(), ratioRounds.back());
  }
  const double cpSeconds = Median(cpRounds);
  const double restoreSeconds = Median(restoreRounds);

  std::ostringstream quiet;
  ui::SetBackend(std::make_unique<ui::HeadlessBackend>(ui::ScreenMetrics{}, false, quiet, std::cerr));
  const auto [copyOnlySeconds, copyOnlySync] = TimeCopyOnly(dir, 1);
  const int threads = logic::RestoreStager().WorkerCount();
  const auto [parallelSeconds, parallelSync] = TimeCopyOnly(dir, threads);

  fs::remove_all(dir);
  if (!copied || !restored) {
    std::fprintf(stderr, "%s\n", !copied ? "cp or sync failed" : "the restore did not complete");
    return 1;
  }
  const double gb = static_cast<double>(kPartBytes) / 1e9;
  const double cpSpeed = gb / cpSeconds;
  const double restoreSpeed = gb / restoreSeconds;
  std::printf("medians of %d rounds:\n", kRounds);
  std::printf("cp + sync:                    %6.2f s  %.2f GB/s\n", cpSeconds, cpSpeed);
  std::printf("restore, every file flushed:  %6.2f s  %.2f GB/s (%d files, checked)\n", restoreSeconds,
              restoreSpeed, kFiles);
  std::printf("same copy and checks, no flush: %4.2f s  (a sync afterwards: %.2f s)\n", copyOnlySeconds,
              copyOnlySync);
  std::printf("the same on %d threads:        %4.2f s  (a sync afterwards: %.2f s)\n", threads, parallelSeconds,
              parallelSync);
  std::printf("cost of the flushes and renames: %4.2f s  (restore - the same on %d threads without them)\n",
              restoreSeconds - parallelSeconds, threads);
  std::printf("ratio restore/cp+sync: %.2f, median of %d rounds (goal >= 0.9)\n", Median(ratioRounds), kRounds);
  std::printf("RATIO restore/cp+sync %.3f >=0.9\n", Median(ratioRounds));
  return 0;
}
