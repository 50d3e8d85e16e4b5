#pragma once
// The file's 8-bit checksum, read from the file while its parts are still
// arriving: a thread of its own reads each part's bytes once they have been
// written, so that the check after the transfer waits only for the last
// few blocks instead of reading the whole file again. The sum is additive,
// so the order of the bytes does not matter.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/logic/manifests/byte_sum.h"
#include "launcher/logic/signing/sha256.h"
#include "platform/rtl/thread.h"

namespace logic {

class ChecksumFollower {
 public:
  struct Region {
    int64_t start = 0;                         // the part's first byte in the file
    int64_t length = 0;                        // bytes of the part
    const std::atomic<int64_t>* written = nullptr;  // bytes written so far, published by the part
  };

  // With `withSha256` the bytes are also hashed, in the order of `regions`,
  // which must follow each other through the file from its first byte: a
  // region is read only once the one before it is complete, so every byte
  // is still read once.
  ChecksumFollower(std::string path, std::vector<Region> regions, bool withSha256 = false);
  ~ChecksumFollower();
  ChecksumFollower(const ChecksumFollower&) = delete;
  ChecksumFollower& operator=(const ChecksumFollower&) = delete;

  // A part that begins at `start` hands the bytes from `cut` on to another
  // part, whose count of written bytes is `written`: the region ends at
  // `cut`, and the new one follows it. Nothing when no region begins at
  // `start` (the part's bytes are not followed).
  void HandOver(int64_t start, int64_t cut, const std::atomic<int64_t>* written);

  // After every part has ended: reads what is left and gives the sum of
  // every byte of the regions, or nothing when a part is short or a read
  // failed.
  std::optional<int32_t> Finish();
  // After a Finish that gave a sum, with withSha256: the file's SHA-256 (hex).
  std::optional<std::string> Sha256() const { return sha256Hex_; }

 private:
  void Follow();
  // Reads what the parts have published; false on a read error.
  bool CatchUp();
  int64_t SummedBytes();

  std::string path_;
  // The regions and their bytes read so far; a hand-over changes both
  // while the thread reads. A region is handed over only while its part
  // runs, so the digest, which never reads past an unfinished region, has
  // not reached the new one yet.
  std::mutex regionsMutex_;
  std::vector<Region> regions_;
  std::vector<int64_t> summed_;
  std::unique_ptr<unsigned char[]> block_;
  int fd_ = -1;
  ByteSum sum_;
  std::unique_ptr<logic::Sha256> sha_;
  std::optional<std::string> sha256Hex_;
  bool failed_ = false;
  std::atomic<bool> finishing_{false};
  std::unique_ptr<rtl::TThread> thread_;
};

}  // namespace logic
