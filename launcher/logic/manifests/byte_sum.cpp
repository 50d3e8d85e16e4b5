#include "launcher/logic/manifests/byte_sum.h"

namespace logic {

namespace {

constexpr size_t kBlock = 16384;

// The sum must keep up with reading a file from the page cache. A loop with
// a fixed trip count is vectorised at -O2 where one over a run-time count is
// not, and a block this size stays in the first-level cache; the 32-byte
// vectors of AVX2 double the width where the machine has them. The copy is
// chosen by an ifunc resolver that runs before ThreadSanitizer is ready, so
// that build keeps the one plain loop.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define VEQ_SUM_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VEQ_SUM_CLONES
#endif

VEQ_SUM_CLONES uint8_t SumBlock(const unsigned char* block) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum = static_cast<uint8_t>(sum + block[i]);
  return sum;
}

}  // namespace

void ByteSum::Add(const unsigned char* data, size_t size) {
  uint8_t total = sum_;
  size_t i = 0;
  for (; i + kBlock <= size; i += kBlock) total = static_cast<uint8_t>(total + SumBlock(data + i));
  for (; i < size; ++i) total = static_cast<uint8_t>(total + data[i]);
  sum_ = total;
}

}  // namespace logic
