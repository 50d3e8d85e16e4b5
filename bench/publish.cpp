// veq-publish update on two 2 GiB game folders that differ in 5 % of their
// files, against what an operator would do by hand in the same run: cp -r of
// the changed files plus sha256sum of every file of both folders.
// Usage: bench_publish [VEQ_PUBLISH]; by default the tool built beside this
// benchmark (../tools/publisher/veq-publish). Everything is written to a
// temporary folder and removed afterwards; all runs read from the page cache.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Builds two folder trees that agree except for 25 files, then in each of three runs times the
// publishing tool's update and the same job done with shell commands. Child processes go through
// one helper that returns wall time, peak memory and exit status. The medians of the tool's times
// and of the by-hand times give the ratio, which also decides the exit code. The hash of the new
// folder alone and the pairwise compare are timed for reference only and stay out of the ratio.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 512;
constexpr long long kFileBytes = 4LL << 20;  // 512 x 4 MiB = 2 GiB a folder
constexpr int kChanged = kFiles * 5 / 100;   // 25 files
constexpr int kRuns = 3;

// A status of -1 means the child could not be started or did not exit normally, so callers only
// compare with 0.
struct RunFigures {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Blocks until the child ends. The name is looked up in PATH unless it contains a slash, which
// lets "sh" and a full tool path share this helper.
RunFigures Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  RunFigures figures;
  // The tools' own reports would mix with the figures.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is redirected; the child's errors still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return figures;
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child and the descendants it waited for, so peaks of
  // earlier runs don't leak into the figure.
  wait4(pid, &status, 0, &usage);
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.peakKiB = usage.ru_maxrss;
  figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return figures;
}

// The same seed gives the same bytes, which is how unchanged files match across both folders.
// Whole 1 MiB blocks are written, so a size rounds up: 4 MiB + 4096 becomes 5 MiB on disk.
void WriteFile(const std::string& path, long long size, uint64_t seed) {
  std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The + 1 keeps seed 0 from starting at x = 0, where the shifts would yield nothing but zeros.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (long long done = 0; done < size; done += static_cast<long long>(block.size() * sizeof(uint64_t))) {
    for (uint64_t& word : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

std::string FileName(int i) {
  return "data/pack" + std::to_string(i % 8) + "/file" + std::to_string(i) + ".pak";
}

// Needs at least one value. With three runs it picks index 1 of the sorted times.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string toolPath =
      argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path() / "../tools/publisher/veq-publish").string();
  if (!fs::exists(toolPath)) {
    std::fprintf(stderr, "bench_publish: %s not found\n", toolPath.c_str());
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "veq-bench-publish-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on the string holds the real folder name.
  if (!mkdtemp(pattern.data())) return 2;
  const std::string root = pattern + "/";
  const std::string oldDir = root + "old", newDir = root + "new";

  std::printf("publish: writing two folders of %d files x %lld MiB, %d changed ...\n", kFiles, kFileBytes >> 20,
              kChanged);
  std::vector<std::string> changed;
  for (int i = 0; i < kFiles; ++i) {
    for (const std::string& dir : {oldDir, newDir}) fs::create_directories(fs::path(dir + "/" + FileName(i)).parent_path());
    WriteFile(oldDir + "/" + FileName(i), kFileBytes, static_cast<uint64_t>(i));
    // Every 20th file differs: most in one late byte range, some in size.
    const bool differs = i % 20 == 7 && static_cast<int>(changed.size()) < kChanged;
    // The files 7, 27, ... 487 differ; 507 fits the pattern too, but the count has reached 25 by
    // then. Of these, the multiples of 3 (27, 87, ... 447) also grow.
    const long long size = differs && i % 3 == 0 ? kFileBytes + 4096 : kFileBytes;
    // Adding 100000 gives a seed that no file index below 512 uses.
    WriteFile(newDir + "/" + FileName(i), size, static_cast<uint64_t>(differs ? i + 100000 : i));
    if (differs) changed.push_back(FileName(i));
  }

  std::vector<double> toolTimes, baseTimes, hashNewTimes, cmpTimes;
  long peak = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string site = root + "site" + std::to_string(run);
    // Each run publishes into a new site, and creating it is not part of the tool's time.
    if (Run({toolPath, "init", site, "--base-url", "https://127.0.0.1:8443"}).status != 0) return 1;
    const RunFigures publish =
        Run({toolPath, "update", oldDir, newDir, "--version", "1.0.1", "--site", site});
    if (publish.status != 0) {
      std::fprintf(stderr, "bench_publish: veq-publish update failed\n");
      return 1;
    }
    toolTimes.push_back(publish.seconds);
    peak = std::max(peak, publish.peakKiB);
    fs::remove_all(site);
    fs::remove_all(root + "site" + std::to_string(run) + ".service");

    // By hand: copy the changed files, hash everything to find them.
    std::string script = "set -e; cd '" + newDir + "'; out='" + root + "copy'; rm -rf \"$out\"; mkdir -p \"$out\";";
    // --parents recreates data/packN under the copy, and set -e makes one failed cp fail the whole
    // script.
    for (const std::string& name : changed) script += " cp -r --parents '" + name + "' \"$out/\";";
    // This clock spans both the copy and the hashing of both folders; their sum is the by-hand
    // time.
    const auto start = Clock::now();
    if (Run({"sh", "-c", script}).status != 0) return 1;
    const RunFigures hashAll = Run({"sh", "-c", "cd '" + root + "' && find old new -type f -print0 | xargs -0 sha256sum > /dev/null"});
    baseTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    hashNewTimes.push_back(
        Run({"sh", "-c", "cd '" + root + "' && find new -type f -print0 | xargs -0 sha256sum > /dev/null"}).seconds);
    if (hashAll.status != 0) return 1;
    // cmp returns nonzero for the files that differ, so the closing true keeps that from becoming
    // the script's status.
    std::string compare = "cd '" + root + "'; for f in $(cd old && find . -type f); do cmp -s old/$f new/$f; done; true";
    cmpTimes.push_back(Run({"sh", "-c", compare}).seconds);
    fs::remove_all(root + "copy");
  }
  fs::remove_all(root);

  const double tool = Median(toolTimes), base = Median(baseTimes);
  std::printf("publish: veq-publish update (compare 2 x 2 GiB, pack %d files)  %.2f s  (median of %d)\n",
              kChanged, tool, kRuns);
  std::printf("publish: cp -r changed files + sha256sum of both folders      %.2f s\n", base);
  std::printf("publish: sha256sum of the new folder alone (for reference)    %.2f s\n", Median(hashNewTimes));
  std::printf("publish: cmp of every file pair (for reference)               %.2f s\n", Median(cmpTimes));
  std::printf("publish: ratio tool / by hand = %.2f (goal: 1.00 or less)\n", tool / base);
  std::printf("RATIO publish_tool/by_hand %.3f <=1.00\n", tool / base);
  std::printf("publish: peak memory of veq-publish %ld KiB\n", peak);
  // Exit code 0 means the tool was at least as fast as the work by hand, 1 that it was slower or a
  // step failed, 2 that the setup failed.
  return tool <= base ? 0 : 1;
}
