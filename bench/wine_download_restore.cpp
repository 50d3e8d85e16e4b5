// The Windows launcher under wine, where the benchmarks apply. The download
// of one file (256 MiB unless given in MiB as the first argument) from
// nginx on loopback over TLS into a tmpfs folder, with one part and with
// four, against the curl tool: Linux's, since Debian has no curl for
// Windows. Then the restore of a full installation of as many MiB in 1 MiB
// files, published by veq-publish as a restore pack, against the Linux
// launcher's restore of the same pack into the same disk. The contenders
// take turns within each run, and each ratio is the median of the runs'
// own ratios. Usage: bench_wine_download_restore [MIB [RUNS]] (256, 3);
// needs the Windows build (./run windows; VEQ_WINDOWS_BUILD_DIR names
// another one) and wine.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_service.h"
#include "tests/support/test_certificates.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::Median;
using bench::Write;

namespace {

double Between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string ApiUrls(const testing_support::NginxService& service, const std::string& site) {
  return service.Url(site + "api/get-version-info-prod") + "\r\n" + service.Url(site + "api/get-server-list-prod") +
         "\r\n" + service.Url(site + "api/get-kv?k=") + "\r\n";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Seconds from the first line ending in `from` to the first line ending in
// `to` after it in a headless launcher's run; nothing when the run failed or
// missed a line.
std::optional<double> TimedRun(const std::vector<std::string>& args, const std::string& folder,
                               const std::string& from, const std::string& to) {
  std::optional<Clock::time_point> start, end;
  const bench::RunResult r = bench::Run(args, folder, [&](std::string line, Clock::time_point at) {
    // A Windows program's standard output ends its lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!start && EndsWith(line, from)) start = at;
    if (start && !end && EndsWith(line, to)) end = at;
    if (line.rfind("[", 0) == 0) std::fprintf(stderr, "  launcher: %s\n", line.c_str());
  });
  if (!r.ok || !start || !end) return std::nullopt;
  return Between(*start, *end);
}

// Each run's own ratio of a over b, then their median.
double RatioOfRuns(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const char* configured = std::getenv("VEQ_WINDOWS_BUILD_DIR");
  const std::string windowsBuild = configured != nullptr && *configured ? configured : VEQ_SOURCE_DIR "/build/windows";
  const std::string windowsLauncher = windowsBuild + "/launcher/VEQ_KAJ_Launcher.exe";
  if (!fs::exists(windowsLauncher) || std::system("command -v wine >/dev/null") != 0) {
    std::printf("wine: no Windows launcher at %s or no wine (./run windows builds it); nothing measured\n",
                windowsLauncher.c_str());
    return 0;
  }
  const std::string prefix = windowsBuild + "/bench_wineprefix";
  const std::string wineRun = VEQ_SOURCE_DIR "/cmake/wine-run";
  const uint64_t size = mib << 20;
  const std::string root = "/dev/shm/veq-bench-wine-" + std::to_string(::getpid()) + "/";
  // The restore writes to disk, as a player's does.
  const std::string diskRoot = (fs::temp_directory_path() / ("veq-bench-wine-" + std::to_string(::getpid()))).string() + "/";
  const std::string site = root + "site/";
  fs::create_directories(site);
  const std::string ca = testing_support::GetTestCertificates().authority;

  const std::string checksum = bench::WriteBigFile(site + "pkg/big.bin", size);
  testing_support::NginxService service(site);
  const std::string url = service.Url("/pkg/big.bin");
  bench::WriteOneFileSite(site, size, checksum, [&](const std::string& path) { return service.Url(path); });

  // A launcher folder as each build's install lays it out.
  const auto newFolder = [&](const std::string& folder, bool windows, const std::string& apiUrls,
                             const std::string& settings) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (windows) {
      fs::copy_file(windowsLauncher, folder + "VEQ_KAJ_Launcher.exe");
      fs::create_directories(folder + "LancherRes");
      for (const auto& entry : fs::directory_iterator(VEQ_SOURCE_DIR "/launcher/resources/LancherRes")) {
        if (entry.path().extension() == ".png") fs::copy_file(entry.path(), folder + "LancherRes/" + entry.path().filename().string());
      }
    } else {
      testing_support::InstallLauncherInto(folder);
    }
    Write(folder + "api_url.txt", apiUrls);
    Write(folder + "VEQ_Launcher.settings", settings);
  };
  // Wine shows the Unix root as drive Z:; the test authority is trusted there.
  const auto windowsArgs = [&](const std::string& folder) {
    return std::vector<std::string>{"env", "SSL_CERT_FILE=Z:" + ca, "CURL_CA_BUNDLE=Z:" + ca,
                                    wineRun, prefix, folder + "VEQ_KAJ_Launcher.exe", "--headless", "--verbose"};
  };
  const auto linuxArgs = [&](const std::string& folder) {
    return std::vector<std::string>{"env", "XDG_RUNTIME_DIR=" + folder, "CURL_CA_BUNDLE=" + ca, "SSL_CERT_FILE=" + ca,
                                    folder + "VEQ_KAJ_Launcher.exe", "--headless", "--verbose"};
  };

  // The download: curl, then the Windows launcher with one part and four.
  std::map<std::string, std::vector<double>> rates;  // MB/s
  const double megabytes = static_cast<double>(size) / 1e6;
  const std::string toolDir = root + "tool/";
  fs::create_directories(toolDir);
  for (int run = 0; run < runs; ++run) {
    std::fprintf(stderr, "download run %d of %d\n", run + 1, runs);
    fs::remove(toolDir + "big.bin");
    const bench::RunResult curl =
        bench::Run({"curl", "-sf", "-o", "big.bin", "--cacert", ca, url}, toolDir, [](const std::string&, Clock::time_point) {});
    std::error_code ec;
    if (curl.ok && fs::file_size(toolDir + "big.bin", ec) == size) {
      rates["curl"].push_back(megabytes / curl.seconds);
    } else {
      std::fprintf(stderr, "curl failed\n");
    }
    fs::remove(toolDir + "big.bin");
    for (int parts : {1, 4}) {
      const std::string name = "wine launcher " + std::to_string(parts) + " part" + (parts > 1 ? "s" : "");
      const std::string folder = root + "win" + std::to_string(parts) + "/";
      newFolder(folder, true, ApiUrls(service, "/"), "download_parts = " + std::to_string(parts) + "\n");
      const std::optional<double> seconds = TimedRun(windowsArgs(folder), folder, "开始下载big.bin", "下载结束");
      if (!seconds) {
        std::fprintf(stderr, "%s failed\n", name.c_str());
        continue;
      }
      rates[name].push_back(megabytes / *seconds);
    }
    fs::remove_all(root + "win1");
    fs::remove_all(root + "win4");
  }
  fs::remove(site + "pkg/big.bin");

  // The restore: a game of `mib` files of 1 MiB, published as a restore
  // pack on a service of its own, installed by each launcher into a new
  // folder.
  const std::string game = root + "game/";
  for (uint64_t i = 0; i < mib; ++i) {
    bench::WriteBigFile(game + "data/" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".bin", 1 << 20);
  }
  const std::string publish = VEQ_BINARY_DIR "/tools/publisher/veq-publish";
  const std::string restoreSite = root + "game_site/";
  fs::create_directories(restoreSite);
  testing_support::NginxService restoreService(restoreSite);
  const std::string published =
      publish + " init " + restoreSite + " --base-url " + restoreService.Origin() + " >/dev/null && " + publish + " full " +
      game + " --version 1.0.0 --site " + restoreSite + " --as restore >/dev/null";
  if (std::system(published.c_str()) != 0) {
    std::fprintf(stderr, "veq-publish failed: %s\n", published.c_str());
    return 1;
  }
  fs::remove_all(game);
  std::map<std::string, std::vector<double>> restoreSeconds;
  for (int run = 0; run < runs; ++run) {
    std::fprintf(stderr, "restore run %d of %d\n", run + 1, runs);
    for (const bool windows : {false, true}) {
      const std::string name = windows ? "wine launcher" : "Linux launcher";
      const std::string folder = diskRoot + (windows ? "win/" : "linux/");
      newFolder(folder, windows, ApiUrls(restoreService, "/"), "");
      // From the walk's restore step to the end of the installation.
      std::vector<std::string> args = windows ? windowsArgs(folder) : linuxArgs(folder);
      args.insert(args.begin() + 1, "VEQ_CLOCK_SPEED=20");
      const std::optional<double> seconds = TimedRun(args, folder, " :Restore", "更新包安装完成!!!!,删除更新包");
      if (!seconds) {
        std::fprintf(stderr, "the %s's restore failed\n", name.c_str());
        continue;
      }
      restoreSeconds[name].push_back(*seconds);
      fs::remove_all(folder);
    }
  }

  std::printf("the Windows launcher under wine; download of %llu MiB over TLS on loopback into tmpfs, "
              "median of %d runs\n", static_cast<unsigned long long>(mib), runs);
  std::printf("  (curl is the Linux curl tool: Debian has no curl for Windows)\n");
  for (const auto& [name, r] : rates) {
    std::printf("  %-22s %8.1f MB/s  ratio to curl %.3f\n", name.c_str(), Median(r), RatioOfRuns(r, rates["curl"]));
  }
  std::printf("restore of %llu files of 1 MiB from a restore pack, every file flushed:\n",
              static_cast<unsigned long long>(mib));
  for (const auto& [name, s] : restoreSeconds) std::printf("  %-22s %8.2f s\n", name.c_str(), Median(s));
  // The restore's ratio is of speeds: the Linux launcher's time over wine's.
  std::printf("RATIO wine_download_1_part/curl %.3f >=0.95\n", RatioOfRuns(rates["wine launcher 1 part"], rates["curl"]));
  std::printf("RATIO wine_download_4_parts/curl %.3f >=3.0\n", RatioOfRuns(rates["wine launcher 4 parts"], rates["curl"]));
  std::printf("RATIO wine_restore/linux_restore %.3f >=0.9\n",
              RatioOfRuns(restoreSeconds["Linux launcher"], restoreSeconds["wine launcher"]));
  fs::remove_all(root);
  fs::remove_all(diskRoot);
  const std::string stop = "WINEPREFIX=" + prefix + " wineserver -k 2>/dev/null";
  if (std::system(stop.c_str()) != 0) {
    // Nothing ran in the prefix any more.
  }
  return 0;
}
