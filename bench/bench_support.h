#pragma once
// What the benchmarks share: a program run with the time each line of its
// standard output arrived (a benchmark times the part of a run between two
// lines), files to fetch, and medians.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct RunResult {
  bool ok = false;
  double seconds = 0;
  long maxRssKb = 0;
};

// Runs `args` in `cwd`; `onLine` sees each line of standard output with the
// time it arrived. Returns the child's status, wall time and peak memory.
template <typename OnLine>
inline RunResult Run(const std::vector<std::string>& args, const std::string& cwd, OnLine onLine) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    const auto now = Clock::now();
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      onLine(pending.substr(0, end), now);
    }
  }
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  RunResult result;
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.maxRssKb = usage.ru_maxrss;
  return result;
}

// Writes `size` bytes of a simple pattern and returns their checksum text.
inline std::string WriteBigFile(const std::string& path, uint64_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(8 << 20);
  uint64_t x = 88172645463325252ull;
  unsigned sum = 0;
  for (uint64_t done = 0; done < size;) {
    for (size_t i = 0; i < block.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      block[i] = static_cast<char>(x);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
    for (size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(block[i]);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%02x", sum % 256);
  return text;
}

inline void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The answers of a site whose full installation is site/pkg/big.bin (of
// `size` bytes and byte sum `checksum`), as `url` names its paths.
template <typename Url>
void WriteOneFileSite(const std::string& site, uint64_t size, const std::string& checksum, Url url) {
  Write(site + "api/kv/dire_command", "maintain=0\r\n");
  Write(site + "api/get-server-list-prod", "0,First,10.1.2.3:7000,5\r\n");
  Write(site + "pkg/fileList.txt",
        "1\r\nbig.bin," + url("/pkg/big.bin") + "," + std::to_string(size) + "," + checksum + "\r\n");
  Write(site + "api/get-version-info-prod",
        "0\r\n10203\r\n1024\r\n" + url("/pkg/fileList.txt") + "\r\n" + url("/promo.png") + "\r\n");
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace bench
