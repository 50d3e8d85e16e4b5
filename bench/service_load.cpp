// The update service under many players at once: a few hundred HTTPS
// connections open together against nginx on loopback, each asking for a
// random range of one package, every answer compared byte for byte. The
// players run on a few client threads, so that the clients' own TLS does not
// hold the figure down. Usage: bench_service_load [CONNECTIONS [REQUESTS
// [THREADS]]] (400, 4000, 4).
// Then, when wrk is installed, the same origin under wrk: a few hundred TLS
// connections asking for the version info, then for random 1 MiB ranges of
// the package, each against one client alone, with the requests and bytes
// per second, the latency percentiles and what one connection gets of its
// share. WRK_SECONDS (10) is how long each run lasts, WRK_THREADS (half the
// cores) how many threads wrk runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/nginx_service.h"
#include "tests/support/range_load.h"
#include "tests/support/test_certificates.h"

namespace fs = std::filesystem;

namespace {

struct WrkResult {
  bool ok = false;
  double requests = 0, bytes = 0, seconds = 0;
  double p50 = 0, p90 = 0, p99 = 0;  // milliseconds
  double errors = 0;
};

// wrk reports through the script's done(): one line, read back here.
const char* kWrkScript = R"(
local size, chunk = tonumber(os.getenv("VEQ_SIZE")), 1048576
local path = os.getenv("VEQ_PATH")
local thread_number = 0
setup = function(thread)
  thread_number = thread_number + 1
  thread:set("seed", thread_number)
end
init = function(args)
  math.randomseed(seed)
end
request = function()
  if size == nil then
    return wrk.format("GET", path)
  end
  local first = math.random(0, size - chunk)
  return wrk.format("GET", path, {["Range"] = "bytes=" .. first .. "-" .. (first + chunk - 1)})
end
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("VEQ_RESULT %d %d %d %d %d %d %d\n", summary.requests, summary.bytes, summary.duration,
    latency:percentile(50), latency:percentile(90), latency:percentile(99),
    e.connect + e.read + e.write + e.status + e.timeout))
end
)";

WrkResult RunWrk(const std::string& url, const std::string& path, int64_t rangeOf, int connections, int threads,
                 int seconds, const std::string& script) {
  const std::string command = "VEQ_PATH=" + path + (rangeOf > 0 ? " VEQ_SIZE=" + std::to_string(rangeOf) : "") +
                              " wrk -t" + std::to_string(std::min(threads, connections)) + " -c" +
                              std::to_string(connections) + " -d" + std::to_string(seconds) + "s --timeout 30s -s " +
                              script + " " + url + " 2>&1";
  WrkResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    long long requests = 0, bytes = 0, micros = 0, p50 = 0, p90 = 0, p99 = 0, errors = 0;
    if (std::sscanf(line, "VEQ_RESULT %lld %lld %lld %lld %lld %lld %lld", &requests, &bytes, &micros, &p50, &p90,
                    &p99, &errors) == 7) {
      result = {true, double(requests), double(bytes), double(micros) / 1e6, p50 / 1e3, p90 / 1e3, p99 / 1e3,
                double(errors)};
    }
  }
  ::pclose(pipe);
  return result;
}

// The wrk runs: the version info and the ranges, by many and by one.
int WrkLoad(const testing_support::NginxService& service, int64_t size, int connections, const std::string& work) {
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) {
    std::printf("wrk is not installed (./run setup): no wrk runs\n");
    return 0;
  }
  const char* env = std::getenv("WRK_SECONDS");
  const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 10;
  // The clients' TLS costs as much as the server's: WRK_THREADS (half the
  // cores) leaves the other half to nginx.
  const char* threadsEnv = std::getenv("WRK_THREADS");
  const int threads = threadsEnv != nullptr && std::atoi(threadsEnv) > 0
                          ? std::atoi(threadsEnv)
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  const std::string script = work + "ranges.lua";
  std::ofstream(script) << kWrkScript;
  std::printf("\nwrk over TLS, %d s a run, %d client threads, %u cores on this machine (nginx: a worker per core)\n",
              seconds, threads, std::thread::hardware_concurrency());
  std::printf("  %-30s %6s %11s %10s %8s %8s %8s %14s %7s\n", "what", "conns", "requests/s", "MB/s", "p50 ms",
              "p90 ms", "p99 ms", "MB/s per conn", "errors");
  int failures = 0;
  struct Run {
    const char* what;
    const char* path;
    int64_t rangeOf;
  };
  for (const Run& run : {Run{"version info", "/api/get-version-info-prod", 0},
                         Run{"1 MiB ranges of the package", "/pkg.bin", size}}) {
    double alone = 0;
    for (const int conns : {1, connections}) {
      const WrkResult r = RunWrk(service.Url("/"), run.path, run.rangeOf, conns, threads, seconds, script);
      if (!r.ok || r.seconds <= 0) {
        std::printf("  %-30s %6d wrk failed\n", run.what, conns);
        ++failures;
        continue;
      }
      const double perConnection = r.bytes / 1e6 / r.seconds / conns;
      if (conns == 1) alone = perConnection;
      std::printf("  %-30s %6d %11.0f %10.1f %8.2f %8.2f %8.2f %14.2f %7.0f\n", run.what, conns,
                  r.requests / r.seconds, r.bytes / 1e6 / r.seconds, r.p50, r.p90, r.p99, perConnection, r.errors);
      if (conns != 1 && alone > 0)
        std::printf("  %-30s one of %d connections gets %.1f %% of one client's speed\n", "", conns,
                    100.0 * perConnection / alone);
      failures += r.errors > 0 ? 1 : 0;
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::atoi(argv[1]) : 400;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  const std::string site = (fs::temp_directory_path() / ("bench_service_load_" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(site);
  std::string content(64 << 20, '\0');
  std::mt19937_64 random(3);
  for (char& c : content) c = static_cast<char>(random());
  std::ofstream(site + "pkg.bin", std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  // A version info as a site with a full package and twenty updates answers.
  fs::create_directories(site + "api");
  {
    std::ofstream info(site + "api/get-version-info-prod", std::ios::binary);
    info << "; version info written by veq-publish\n20\n10000\n6355956\n"
            "https://update.example.com/full/10000/fileList_full.txt\nhttps://update.example.com/promo/promo.png\n";
    for (int i = 1; i <= 20; ++i)
      info << "update," << 10000 + i << ",https://update.example.com/updates/" << 10000 + i << "/fileList.txt,0,247278\n";
  }
  testing_support::GetTestCertificates();
  int failures = 0;
  {
    testing_support::NginxService service(site);
    std::printf("%d range requests of up to 1 MiB of a 64 MiB file, %d connections open at once from %d threads\n",
                requests, connections, threads);
    for (const bool keepAlive : {false, true}) {
      std::vector<testing_support::RangeLoadResult> parts(static_cast<size_t>(threads));
      const auto began = std::chrono::steady_clock::now();
      {
        std::vector<std::jthread> players;
        for (int t = 0; t < threads; ++t) {
          players.emplace_back([&, t] {
            testing_support::RangeLoad load;
            load.url = service.Url("/pkg.bin");
            load.content = content;
            load.connections = connections / threads;
            load.requests = requests / threads;
            load.keepAlive = keepAlive;
            load.seed = static_cast<uint64_t>(t + 1);
            parts[static_cast<size_t>(t)] = testing_support::RunRangeLoad(load);
          });
        }
      }
      testing_support::RangeLoadResult r;
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      for (const auto& part : parts) {
        r.requests += part.requests;
        r.failures += part.failures;
        r.bytes += part.bytes;
        if (r.firstFailure.empty()) r.firstFailure = part.firstFailure;
      }
      std::printf("  %-32s %8.0f requests/s  %7.1f MB/s  %d of %d failed%s%s\n",
                  keepAlive ? "connections kept alive:" : "a new connection per request:", r.RequestsPerSecond(),
                  static_cast<double>(r.bytes) / 1e6 / r.seconds, r.failures, r.requests,
                  r.firstFailure.empty() ? "" : ", first: ", r.firstFailure.c_str());
      failures += r.failures + (requests / threads * threads - r.requests);
    }
    const std::string work = site.substr(0, site.size() - 1) + ".wrk/";
    fs::create_directories(work);
    failures += WrkLoad(service, static_cast<int64_t>(content.size()), connections, work);
    fs::remove_all(work);
  }
  fs::remove_all(site);
  return failures == 0 ? 0 : 1;
}
