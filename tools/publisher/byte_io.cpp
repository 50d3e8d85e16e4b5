/*
 * Moves file bytes in buffer-sized pieces and turns failed system calls into PublishError with the
 * path and the errno text. The two copy functions share one pattern: read into the caller's
 * CopyBuffer, add the piece to the ByteSum, write it out. ReadSome returns whatever one read
 * gives, while ReadFull repeats it until the piece is full or the file ends, so a short count from
 * ReadFull means the end of the file. A file being written goes through CreateForWriting, then the
 * writes, then SyncAndClose, since the destructor of Fd closes without flushing or reporting an
 * error.
 */
#include "tools/publisher/byte_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/beneath.h"
#include "platform/os/file_io.h"
#include "tools/publisher/publish_error.h"

namespace publisher {
namespace {

constexpr size_t kBufferSize = 1 << 20;

std::string ErrnoText() { return std::strerror(errno); }

// read() that retries interrupted calls; the count read, 0 at the end.
size_t ReadSome(const Fd& fd, unsigned char* buffer, size_t size, const std::string& path) {
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, size);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) throw PublishError("cannot read " + path + ": " + ErrnoText());
  }
}

// Fills the buffer as far as the file allows.
size_t ReadFull(const Fd& fd, unsigned char* buffer, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    const size_t got = ReadSome(fd, buffer + done, size - done, path);
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

// Without the self check, moving an Fd onto itself would close the descriptor and then keep its
// dead number.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Fd OpenForReading(const std::string& path) {
  Fd fd(os::beneath::Open(os::NativePath(path), O_RDONLY | O_CLOEXEC));
  if (!fd) throw PublishError("cannot open " + path + ": " + ErrnoText());
  os::AdviseSequentialRead(fd.get());
  return fd;
}

Fd CreateForWriting(const std::string& path, unsigned mode) {
  Fd fd(os::beneath::Open(os::NativePath(path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) throw PublishError("cannot create " + path + ": " + ErrnoText());
  return fd;
}

// One write may take fewer bytes than asked: if 60 of 100 are taken, the pointer moves on by 60
// and the loop runs again for the other 40.
void WriteAll(const Fd& fd, const void* data, size_t size, const std::string& path) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd.get(), bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw PublishError("cannot write " + path + ": " + ErrnoText());
    }
    bytes += put;
    size -= static_cast<size_t>(put);
  }
}

void SyncAndClose(Fd& fd, const std::string& path) {
  if (!os::FlushToDisk(fd.get())) throw PublishError("cannot write " + path + " to disk: " + ErrnoText());
  // Release gives up the number before the result is checked, so the destructor does not close it
  // again after an error, when it may already belong to another file.
  if (::close(fd.Release()) != 0) throw PublishError("cannot close " + path + ": " + ErrnoText());
}

CopyBuffer::CopyBuffer() : bytes_(kBufferSize) {}

void CopyFileInto(const std::string& from, int64_t size, const Fd& to, const std::string& toPath, logic::ByteSum& sum,
                  CopyBuffer& buffer) {
  const Fd in = OpenForReading(from);
  int64_t left = size;
  while (left > 0) {
    const size_t want = left < static_cast<int64_t>(buffer.size()) ? static_cast<size_t>(left) : buffer.size();
    const size_t got = ReadFull(in, buffer.data(), want, from);
    if (got < want) throw PublishError(from + " became shorter while it was being packed");
    sum.Add(buffer.data(), got);
    WriteAll(to, buffer.data(), got, toPath);
    left -= static_cast<int64_t>(got);
  }
  // One more byte is asked for to notice a file that grew; for a `size` of 0 this is the only
  // read.
  unsigned char extra = 0;
  if (ReadSome(in, &extra, 1, from) != 0) throw PublishError(from + " grew while it was being packed");
}

int64_t CopyStreamInto(const Fd& from, const std::string& fromName, const Fd& to, const std::string& toPath,
                       logic::ByteSum& sum, CopyBuffer& buffer) {
  int64_t total = 0;
  for (;;) {
    // A pipe hands over what it has, so a short count is normal here and only 0 ends the copy.
    const size_t got = ReadSome(from, buffer.data(), buffer.size(), fromName);
    if (got == 0) return total;
    sum.Add(buffer.data(), got);
    WriteAll(to, buffer.data(), got, toPath);
    total += static_cast<int64_t>(got);
  }
}

// Compares the first `size` bytes only, so the caller must know that both files have that length.
// `bufferB` must be no smaller than `bufferA`, whose size sets the piece for both.
bool SameContents(const std::string& a, const std::string& b, int64_t size, CopyBuffer& bufferA,
                  CopyBuffer& bufferB) {
  const Fd inA = OpenForReading(a);
  const Fd inB = OpenForReading(b);
  int64_t left = size;
  while (left > 0) {
    const size_t want = left < static_cast<int64_t>(bufferA.size()) ? static_cast<size_t>(left) : bufferA.size();
    const size_t gotA = ReadFull(inA, bufferA.data(), want, a);
    const size_t gotB = ReadFull(inB, bufferB.data(), want, b);
    if (gotA != want || gotB != want) return false;
    if (std::memcmp(bufferA.data(), bufferB.data(), want) != 0) return false;
    left -= static_cast<int64_t>(want);
  }
  return true;
}

uint8_t SumOfFile(const std::string& path, CopyBuffer& buffer) {
  const Fd in = OpenForReading(path);
  logic::ByteSum sum;
  for (;;) {
    const size_t got = ReadSome(in, buffer.data(), buffer.size(), path);
    if (got == 0) return sum.Value();
    sum.Add(buffer.data(), got);
  }
}

}  // namespace publisher
