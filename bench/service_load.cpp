// The update service under many players at once: a few hundred HTTPS
// connections open together against nginx on loopback, each asking for a
// random range of one package, every answer compared byte for byte. The
// players run on a few client threads, so that the clients' own TLS does not
// hold the figure down. Usage: bench_service_load [CONNECTIONS [REQUESTS
// [THREADS]]] (400, 4000, 4).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  }
  fs::remove_all(site);
  return failures == 0 ? 0 : 1;
}
