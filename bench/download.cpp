// Download throughput of the installed launcher against the curl tool and
// aria2c: one file (1 GiB unless given in MiB as the first argument) from
// nginx on loopback over TLS into a tmpfs folder, the launcher timed from
// the start of the transfer to the end of its verification, with one part
// and with four. The contenders take turns within each run, and each ratio
// is the median of the runs' own ratios, so a machine busy for a while
// slows both sides of a ratio alike. Then a transfer killed once half the
// file is kept and started again, against the same transfer run whole: how
// much of the file the resumed start fetches and how long it takes. Last,
// the launcher's peak memory for a file a quarter the size shows whether it
// grows with the file.
// Usage: bench_download [MIB [RUNS]] (1024, 5); needs aria2c. With
// VEQ_BENCH_LAUNCHER naming another build of the launcher, that one runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_service.h"
#include "tests/support/test_certificates.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::Run;
using bench::RunResult;
using bench::Median;
using bench::Write;
using bench::WriteBigFile;

namespace {

RunResult RunTool(const std::vector<std::string>& args, const std::string& cwd) {
  return Run(args, cwd, [](const std::string&, Clock::time_point) {});
}

// Bytes the kept record in `folder` names for big.bin.
int64_t KeptBytes(const std::string& folder) {
  std::ifstream record(folder + ".big.bin.~kept.rec");
  int64_t kept = 0;
  for (std::string line; std::getline(record, line);) {
    long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "have %lld %lld", &start, &end) == 2) kept += end - start;
  }
  return kept;
}

// Starts the launcher in `folder` and kills it once its record names
// `keep` bytes; false when it ended first.
bool KillOnceKept(const std::string& folder, int64_t keep) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const std::string program = folder + "VEQ_KAJ_Launcher.exe";
    ::execl(program.c_str(), program.c_str(), "--headless", "--verbose", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool killed = false;
  for (int status = 0; ::waitpid(pid, &status, WNOHANG) == 0;) {
    if (KeptBytes(folder) >= keep) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return killed;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const uint64_t size = mib << 20;
  const std::string root = fs::path("/dev/shm") / ("veq-bench-download-" + std::to_string(::getpid()));
  const std::string site = root + "/site/";
  fs::create_directories(site);

  const auto& certificates = testing_support::GetTestCertificates();
  const std::string checksum = WriteBigFile(site + "pkg/big.bin", size);
  testing_support::NginxService service(site);
  const std::string url = service.Url("/pkg/big.bin");
  bench::WriteOneFileSite(site, size, checksum, [&](const std::string& path) { return service.Url(path); });

  const std::string toolDir = root + "/tool/";
  fs::create_directories(toolDir);
  const std::string ca = certificates.authority;
  struct Contender {
    std::string name;
    std::vector<double> rates;  // MB/s
    long maxRssKb = 0;
  };
  std::map<std::string, Contender> results;
  const double megabytes = static_cast<double>(size) / 1e6;

  // The launcher's share of one run: from "开始下载big.bin" to the end of
  // the walk, which follows the verification.
  const auto launcherFolder = [&](int parts) {
    const std::string folder = root + "/launcher" + std::to_string(parts) + "/";
    fs::remove_all(folder);
    fs::create_directories(folder);
    testing_support::InstallLauncherInto(folder);
    // Another build in its place compares two builds on the same service.
    if (const char* other = std::getenv("VEQ_BENCH_LAUNCHER")) {
      fs::copy_file(other, folder + "VEQ_KAJ_Launcher.exe", fs::copy_options::overwrite_existing);
    }
    Write(folder + "api_url.txt", service.Url("/api/get-version-info-prod") + "\r\n" +
                                      service.Url("/api/get-server-list-prod") + "\r\n" +
                                      service.Url("/api/get-kv?k=") + "\r\n");
    Write(folder + "VEQ_Launcher.settings", "download_parts = " + std::to_string(parts) + "\n");
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    return folder;
  };
  // With `fresh` false, in the folder an earlier start left.
  const auto launcherRun = [&](int parts, bool fresh = true) -> std::optional<RunResult> {
    const std::string folder = fresh ? launcherFolder(parts) : root + "/launcher" + std::to_string(parts) + "/";
    std::optional<Clock::time_point> start, transferred, end;
    RunResult r = Run({folder + "VEQ_KAJ_Launcher.exe", "--headless", "--verbose"}, folder,
                      [&](const std::string& line, Clock::time_point at) {
                        if (line == "开始下载big.bin") start = at;
                        if (start && !transferred && line == "下载线程完毕 big.bin") transferred = at;
                        if (start && !end && line == "下载结束") end = at;
                        if (line.rfind("[", 0) == 0) std::fprintf(stderr, "  launcher: %s\n", line.c_str());
                      });
    if (!r.ok || !start || !end) return std::nullopt;
    r.seconds = std::chrono::duration<double>(*end - *start).count();
    if (transferred) {
      std::fprintf(stderr, "  launcher %d: transfer %.3f s, verification and the rest %.3f s\n", parts,
                   std::chrono::duration<double>(*transferred - *start).count(),
                   std::chrono::duration<double>(*end - *transferred).count());
    }
    return r;
  };

  for (int run = 0; run < runs; ++run) {
    std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
    const auto tool = [&](const std::string& name, const std::vector<std::string>& args) {
      fs::remove(toolDir + "big.bin");
      const RunResult r = RunTool(args, toolDir);
      std::error_code ec;
      if (!r.ok || fs::file_size(toolDir + "big.bin", ec) != size) {
        std::fprintf(stderr, "%s failed\n", name.c_str());
        return;
      }
      results[name].name = name;
      results[name].rates.push_back(megabytes / r.seconds);
      results[name].maxRssKb = std::max(results[name].maxRssKb, r.maxRssKb);
    };
    tool("curl", {"curl", "-sf", "-o", "big.bin", "--cacert", ca, url});
    tool("aria2c x1", {"aria2c", "-q", "-x1", "-s1", "--ca-certificate=" + ca, "--file-allocation=none",
                       "--allow-overwrite=true", "-o", "big.bin", url});
    tool("aria2c x4", {"aria2c", "-q", "-x4", "-s4", "-k1M", "--ca-certificate=" + ca, "--file-allocation=none",
                       "--allow-overwrite=true", "-o", "big.bin", url});
    fs::remove(toolDir + "big.bin");
    for (int parts : {1, 4}) {
      const std::string name = "launcher " + std::to_string(parts) + " part" + (parts > 1 ? "s" : "");
      const std::optional<RunResult> r = launcherRun(parts);
      if (!r) {
        std::fprintf(stderr, "%s failed\n", name.c_str());
        continue;
      }
      results[name].name = name;
      results[name].rates.push_back(megabytes / r->seconds);
      results[name].maxRssKb = std::max(results[name].maxRssKb, r->maxRssKb);
    }
  }

  // Each run's own ratio of two contenders, then their median.
  const auto ratio = [&](const std::string& a, const std::string& b) {
    const std::vector<double>& x = results[a].rates;
    const std::vector<double>& y = results[b].rates;
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) ratios.push_back(x[i] / y[i]);
    return Median(ratios);
  };

  // Dropped at 50 % and resumed: killed once half the file is kept, then
  // started again, against the whole transfer of the same run.
  std::vector<double> fetchedAgain, timeRatios;
  const std::string path = "/pkg/big.bin";
  for (int run = 0; run < runs; ++run) {
    const std::optional<RunResult> whole = launcherRun(4);
    const std::string folder = launcherFolder(4);
    if (!whole || !KillOnceKept(folder, static_cast<int64_t>(size / 2))) {
      std::fprintf(stderr, "the dropped transfer's run failed\n");
      continue;
    }
    const int64_t before = service.BodyBytesSent(path);
    const std::optional<RunResult> resumed = launcherRun(4, false);
    if (!resumed) {
      std::fprintf(stderr, "the resumed transfer failed\n");
      continue;
    }
    fetchedAgain.push_back(static_cast<double>(service.BodyBytesSent(path) - before) /
                           static_cast<double>(size));
    timeRatios.push_back(resumed->seconds / whole->seconds);
  }

  // The same with a file a quarter the size: memory that grows with the file
  // shows as a difference.
  const long bigFileRssKb = results["launcher 4 parts"].maxRssKb;
  const uint64_t smallSize = size / 4;
  const std::string smallChecksum = WriteBigFile(site + "pkg/big.bin", smallSize);
  Write(site + "pkg/fileList.txt",
        "1\r\nbig.bin," + url + "," + std::to_string(smallSize) + "," + smallChecksum + "\r\n");
  const std::optional<RunResult> small = launcherRun(4);

  std::printf("download of %llu MiB over TLS on loopback into tmpfs, median of %d runs\n",
              static_cast<unsigned long long>(mib), runs);
  for (const auto& [name, c] : results) {
    std::printf("  %-18s %8.1f MB/s  ratio to curl %.3f  peak memory %.1f MB\n", name.c_str(), Median(c.rates),
                ratio(name, "curl"), c.maxRssKb / 1024.0);
  }
  std::printf("launcher, 4 parts / curl:        %.2f (goal >= 3.0 from a service with 4 or more workers)\n",
              ratio("launcher 4 parts", "curl"));
  std::printf("launcher, 4 parts / aria2c -x4:  %.2f (goal >= 1.5)\n", ratio("launcher 4 parts", "aria2c x4"));
  std::printf("launcher, 1 part / curl:         %.2f (goal >= 0.95)\n", ratio("launcher 1 part", "curl"));
  std::printf("dropped at 50 %% and resumed, 4 parts: %.3f of the file fetched by the resumed start (goal <= 0.55), "
              "%.3f of the whole transfer's time (goal <= 0.6)\n",
              Median(fetchedAgain), Median(timeRatios));
  if (small) {
    std::printf("launcher peak memory, 4 parts:   %.1f MB for %llu MiB, %.1f MB for %llu MiB (goal: flat, < 64 MB)\n",
                bigFileRssKb / 1024.0, static_cast<unsigned long long>(mib), small->maxRssKb / 1024.0,
                static_cast<unsigned long long>(mib / 4));
  } else {
    std::fprintf(stderr, "the launcher's run on the smaller file failed\n");
  }
  std::printf("RATIO download_4_parts/curl %.3f >=3.0\n", ratio("launcher 4 parts", "curl"));
  std::printf("RATIO download_4_parts/aria2c_x4 %.3f >=1.5\n", ratio("launcher 4 parts", "aria2c x4"));
  std::printf("RATIO download_1_part/curl %.3f >=0.95\n", ratio("launcher 1 part", "curl"));
  fs::remove_all(root);
  return 0;
}
