#pragma once
// The file checksum of the lists: the sum of all bytes modulo 256, kept as
// a running value so a file can be summed while it is read, written or
// downloaded, in pieces of any size.
#include <cstddef>
#include <cstdint>

namespace logic {

class ByteSum {
 public:
  void Add(const unsigned char* data, size_t size);
  void AddSum(uint8_t other) { sum_ = static_cast<uint8_t>(sum_ + other); }
  uint8_t Value() const { return sum_; }

 private:
  uint8_t sum_ = 0;
};

}  // namespace logic
