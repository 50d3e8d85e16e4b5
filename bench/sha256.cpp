// SHA-256 of a file fed in blocks, as a download feeds it, against
// `sha256sum` of the same file, both from the page cache; and libsodium's
// SHA-256 on the same blocks, the other library at hand. Usage:
// bench_sha256 [FILE]; without FILE a 1 GiB file is written in the
// temporary folder and removed afterwards.
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/signing/sha256.h"
#include "platform/os/process_start.h"
#include "platform/os/text_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Writes whole 1 MiB blocks only, so a size that is not a multiple of 1 MiB is rounded down; 1 GiB
// gives 1024 writes.
void WritePattern(const std::string& path, long long size) {
  std::vector<unsigned char> block(1 << 20);
  // Keeps bits 13 to 20 of the product, which gives a varied but repeatable filling: i = 1 gives
  // 324027, whose low byte is 187.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long long i = 0; i < size / static_cast<long long>(block.size()); ++i) {
    // Stamps the block number into the first byte so that neighbouring blocks differ; the value
    // wraps after 256 blocks.
    block[0] = static_cast<unsigned char>(i);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  // The stream's own buffer has to reach the kernel before sync() can send it to disk; otherwise
  // writeback could run into the timings.
  out.close();
  ::sync();
}

// Seconds that `sha256sum FILE` takes, and its digest; -1 when it fails.
double TimeSha256sum(const std::string& path, std::string& digest) {
  const std::string out = path + ".sum";
  os::StartOptions options;
  options.outputPath = out;
  // The clock starts before the process does, so the tool's start-up counts towards its time.
  const Clock::time_point start = Clock::now();
  std::optional<os::ChildProcess> child = os::ChildProcess::Start(os::NativePath("sha256sum"), {"sha256sum", path}, options);
  if (!child) return -1;
  const std::optional<int> status = child->Wait(os::ChildProcess::kNoTimeLimit);
  const double seconds = Seconds(start);
  // Extraction stops at the first blank, which leaves the hex digest without the file name that
  // sha256sum prints after it.
  std::ifstream in(out);
  in >> digest;
  std::filesystem::remove(out);
  // An empty status compares unequal to 0, so a wait without an exit code also gives -1.
  return status == 0 ? seconds : -1;
}

// The file read in 512 KiB blocks (the download's buffer) into `add`.
template <typename Add>
double TimeBlocks(const std::string& path, Add add) {
  // Allocated before the clock starts, while opening and reading the file are timed, as they are
  // for the tool.
  std::vector<unsigned char> buffer(512 << 10);
  const Clock::time_point start = Clock::now();
  os::File file = os::File::Open(os::NativePath(path), "rb");
  size_t got = 0;
  while ((got = file.ReadBytes(buffer.data(), buffer.size())) > 0) add(buffer.data(), got);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr long long kSize = 1LL << 30;
  std::string path;
  bool own = false;
  if (argc > 1) {
    path = argv[1];
  } else {
    path = (std::filesystem::temp_directory_path() / ("bench_sha256_" + std::to_string(::getpid()) + ".bin")).string();
    std::printf("writing %lld bytes to %s\n", kSize, path.c_str());
    WritePattern(path, kSize);
    own = true;
  }
  if (sodium_init() < 0) return 1;
  const double bytes = static_cast<double>(std::filesystem::file_size(path));
  std::string toolDigest;
  TimeSha256sum(path, toolDigest);  // brings the file into the page cache

  constexpr int kRounds = 3;
  // Each contender keeps its fastest round, the one least disturbed by other work; 1e9 seconds is
  // a start that any real round beats.
  double bestTool = 1e9, bestOurs = 1e9, bestSodium = 1e9;
  std::string ours, sodium;
  for (int round = 0; round < kRounds; ++round) {
    const double tool = TimeSha256sum(path, toolDigest);
    if (tool < 0) {
      std::fprintf(stderr, "sha256sum failed\n");
      return 1;
    }
    bestTool = std::min(bestTool, tool);
    // Both hash states are made anew each round, since a finished one cannot take the file again.
    // Finishing falls outside the timed part.
    logic::Sha256 sha;
    bestOurs = std::min(bestOurs, TimeBlocks(path, [&](const unsigned char* d, size_t n) { sha.Add(d, n); }));
    ours = logic::Sha256Hex(sha.Finish());
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    bestSodium = std::min(bestSodium, TimeBlocks(path, [&](const unsigned char* d, size_t n) {
                            crypto_hash_sha256_update(&state, d, n);
                          }));
    // crypto_hash_sha256_final writes 32 bytes here, so the digest type must hold that many.
    logic::Sha256Digest digest;
    crypto_hash_sha256_final(&state, digest.data());
    sodium = logic::Sha256Hex(digest);
  }
  if (own) std::filesystem::remove(path);

  // Decimal gigabytes: 1073741824 bytes in 0.5 s print as 2.15 GB/s.
  const auto speed = [&](double seconds) { return bytes / seconds / 1e9; };
  std::printf("file: %.0f bytes, SHA-256 %s%s\n", bytes, ours.c_str(),
              ours == toolDigest && sodium == toolDigest ? " (all agree)" : " (DIFFER)");
  std::printf("sha256sum:           %.2f GB/s (best of %d)\n", speed(bestTool), kRounds);
  std::printf("logic::Sha256:       %.2f GB/s (OpenSSL, 512 KiB blocks)\n", speed(bestOurs));
  std::printf("crypto_hash_sha256:  %.2f GB/s (libsodium, 512 KiB blocks)\n", speed(bestSodium));
  // The size cancels out, leaving the tool's time over ours: 0.45 s against 0.50 s gives 0.90.
  std::printf("ratio Sha256/sha256sum: %.2f (goal >= 0.90)\n", speed(bestOurs) / speed(bestTool));
  std::printf("RATIO sha256/sha256sum %.3f >=0.90\n", speed(bestOurs) / speed(bestTool));
  // Only a digest that differs from the tool's fails the run; a ratio under the goal is just
  // printed.
  return ours == toolDigest ? 0 : 1;
}
