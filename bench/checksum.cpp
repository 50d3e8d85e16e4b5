// The 8-bit file checksum against reading the same file with cat, both from
// the page cache. Usage: bench_checksum [FILE]; without FILE a 1 GiB file is
// written in the temporary folder and removed afterwards.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/manifests/file_checks.h"
#include "platform/os/process_start.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes `size` bytes (a multiple of 1 MiB) of a fixed pattern and gives
// their sum modulo 256.
int WritePattern(const std::string& path, long long size) {
  std::vector<unsigned char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  unsigned blockSum = 0;
  for (unsigned char c : block) blockSum += c;
  const long long blocks = size / static_cast<long long>(block.size());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The first byte is one more in the first block only, so the sum is not 0.
  block[0] = static_cast<unsigned char>(block[0] + 1);
  for (long long i = 0; i < blocks; ++i) {
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    if (i == 0) block[0] = static_cast<unsigned char>(block[0] - 1);
  }
  out.close();
  ::sync();  // no write-back while the reads are timed
  return static_cast<int>((blockSum * static_cast<unsigned long long>(blocks) + 1) % 256);
}

// Seconds that `cat FILE > /dev/null` takes, -1 when it cannot be run.
double TimeCat(const std::string& path) {
  os::StartOptions options;
  options.outputPath = "/dev/null";
  const Clock::time_point start = Clock::now();
  std::optional<os::ChildProcess> cat = os::ChildProcess::Start(os::NativePath("cat"), {"cat", path}, options);
  if (!cat) return -1;
  const std::optional<int> status = cat->Wait(os::ChildProcess::kNoTimeLimit);
  const double seconds = Seconds(start);
  return status == 0 ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr long long kSize = 1LL << 30;
  std::string path;
  bool own = false;
  int expected = -1;
  if (argc > 1) {
    path = argv[1];
  } else {
    path = (std::filesystem::temp_directory_path() / ("bench_checksum_" + std::to_string(::getpid()) + ".bin")).string();
    std::printf("writing %lld bytes to %s\n", kSize, path.c_str());
    expected = WritePattern(path, kSize);
    own = true;
  }
  const double bytes = static_cast<double>(std::filesystem::file_size(path));
  TimeCat(path);  // brings the file into the page cache

  constexpr int kRounds = 7;
  double bestCat = 1e9;
  double bestSum = 1e9;
  int sum = -1;
  for (int round = 0; round < kRounds; ++round) {
    const double cat = TimeCat(path);
    if (cat < 0) {
      std::fprintf(stderr, "cat failed\n");
      return 1;
    }
    bestCat = std::min(bestCat, cat);
    const Clock::time_point start = Clock::now();
    const std::optional<int32_t> measured = logic::FileChecksum8(os::NativePath(path));
    bestSum = std::min(bestSum, Seconds(start));
    if (!measured) {
      std::fprintf(stderr, "File %s open error\n", path.c_str());
      return 1;
    }
    sum = *measured;
  }
  if (own) std::filesystem::remove(path);

  const double catSpeed = bytes / bestCat / 1e9;
  const double sumSpeed = bytes / bestSum / 1e9;
  std::printf("file: %.0f bytes, checksum %02x%s\n", bytes, static_cast<unsigned>(sum),
              expected < 0 ? "" : (sum == expected ? " (correct)" : " (WRONG)"));
  std::printf("cat > /dev/null: %.2f GB/s (best of %d)\n", catSpeed, kRounds);
  std::printf("FileChecksum8:   %.2f GB/s (best of %d)\n", sumSpeed, kRounds);
  std::printf("ratio checksum/cat: %.2f (goal >= 0.90)\n", sumSpeed / catSpeed);
  std::printf("RATIO checksum/cat %.3f >=0.90\n", sumSpeed / catSpeed);
  return expected >= 0 && sum != expected ? 1 : 0;
}
