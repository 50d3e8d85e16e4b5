// Start to ready on a current installation: the installed launcher, headless,
// against nginx on loopback over TLS, with the design's cadence (a second to
// the start, two between steps) and with quick_start, in one run. Each
// quick run is timed several times and the median taken; the design's
// cadence takes about fifteen seconds, so it runs once.
// Usage: bench_start_to_ready [QUICK_RUNS] (7).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/nginx_service.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Seconds from the launcher's start to its end at ready, or nullopt when it
// did not end there.
std::optional<double> SecondsToReady(const std::string& folder) {
  const auto started = std::chrono::steady_clock::now();
  testing_support::ChildProcess launcher(folder + "VEQ_KAJ_Launcher.exe", {"--headless"}, folder,
                                         {{"XDG_RUNTIME_DIR", folder},
                                          {"VEQ_CLOCK_SPEED", testing_support::kRealClockSpeed}});
  const std::optional<int> status = launcher.Wait(120000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (status != 0 || launcher.StdOut().find("version: Client Packet") == std::string::npos) {
    std::fprintf(stderr, "the launcher did not reach ready (status %d): %s\n", status.value_or(-1),
                 launcher.StdErr().c_str());
    return std::nullopt;
  }
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int quickRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path root = fs::temp_directory_path() / "veq_bench_start_to_ready";
  fs::remove_all(root);
  const std::string site = (root / "site").string() + "/";
  const std::string folder = (root / "launcher").string() + "/";
  fs::create_directories(folder);
  Write(site + "api/kv/dire_command", "maintain=0\r\n");
  Write(site + "api/get-version-info-prod",
        "1\n10203\n1024\nhttps://127.0.0.1:1/full/fileList_full.txt\nhttps://127.0.0.1:1/promo.png\n");
  Write(site + "api/get-server-list-prod", "0,First,10.1.2.3:7000,5\r\n");
  int failed = 0;
  {
    testing_support::NginxService service(site);
    testing_support::InstallLauncherInto(folder);
    Write(folder + "api_url.txt", service.Url("/api/get-version-info-prod") + "\r\n" +
                                      service.Url("/api/get-server-list-prod") + "\r\n" +
                                      service.Url("/api/get-kv?k=") + "\r\n");
    Write(folder + "Version.txt", "10203");

    const std::optional<double> cadence = SecondsToReady(folder);
    Write(folder + "VEQ_Launcher.settings", "quick_start = 1\n");
    std::vector<double> quick;
    for (int i = 0; i < quickRuns; ++i) {
      if (const std::optional<double> s = SecondsToReady(folder)) quick.push_back(*s);
    }
    if (!cadence || quick.empty()) {
      failed = 1;
    } else {
      const double q = Median(quick);
      std::printf("start to ready, current installation, nginx on loopback over TLS\n");
      std::printf("  design's cadence:  %7.3f s\n", *cadence);
      std::printf("  quick_start:       %7.3f s (median of %zu runs, fastest %.3f s)\n", q, quick.size(),
                  *std::min_element(quick.begin(), quick.end()));
      std::printf("ratio cadence / quick_start: %.1f (goal: quick_start under 1 s)\n", *cadence / q);
      std::printf("RATIO start_to_ready_cadence/quick %.2f >=15\n", *cadence / q);
    }
  }
  fs::remove_all(root);
  return failed;
}
