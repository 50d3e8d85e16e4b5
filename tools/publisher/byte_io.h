#pragma once
// Streaming file access for packing: every byte of a game file is read once,
// through one fixed buffer, and summed on the way, so memory stays the same
// whatever the size of the files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/logic/manifests/byte_sum.h"

namespace publisher {

// An open file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// Throws PublishError naming the path.
Fd OpenForReading(const std::string& path);
Fd CreateForWriting(const std::string& path, unsigned mode = 0644);
void WriteAll(const Fd& fd, const void* data, size_t size, const std::string& path);
// Flushes to disk and closes; throws when the data could not be written out.
void SyncAndClose(Fd& fd, const std::string& path);

// A reusable 1 MiB buffer, enough for the page cache to stream at full speed.
class CopyBuffer {
 public:
  CopyBuffer();
  unsigned char* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<unsigned char> bytes_;
};

// Appends exactly `size` bytes of the file at `from` to `to`, adding them to
// `sum`. Throws when the file is shorter or longer than `size` (it changed
// while it was being published).
void CopyFileInto(const std::string& from, int64_t size, const Fd& to, const std::string& toPath,
                  logic::ByteSum& sum, CopyBuffer& buffer);

// Appends the bytes of a pipe or file until its end; returns their number.
int64_t CopyStreamInto(const Fd& from, const std::string& fromName, const Fd& to, const std::string& toPath,
                       logic::ByteSum& sum, CopyBuffer& buffer);

// True when the two files of `size` bytes hold the same bytes. Reads both
// up to the first difference.
bool SameContents(const std::string& a, const std::string& b, int64_t size, CopyBuffer& bufferA,
                  CopyBuffer& bufferB);

// The checksum of a whole file, read once.
uint8_t SumOfFile(const std::string& path, CopyBuffer& buffer);

}  // namespace publisher
