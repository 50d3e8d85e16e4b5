#include "launcher/manifests/file_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "launcher/core/text_fields.h"
#include "platform/os/text_file.h"

namespace {

constexpr size_t kChunk = 65536;
// The kernel copies from the page cache fastest into a page-aligned buffer.
constexpr std::align_val_t kChunkAlignment{4096};

struct ChunkDeleter {
  void operator()(unsigned char* p) const { ::operator delete[](p, kChunkAlignment); }
};
using ChunkBuffer = std::unique_ptr<unsigned char[], ChunkDeleter>;

// The sum must keep up with reading the file from the page cache. A loop
// with a fixed trip count over a whole chunk is vectorised at -O2, where a
// loop over a run-time count is not; the chunk comes from the second-level
// cache, whose bandwidth the 32-byte vectors of AVX2 use twice as well, so a
// machine that has them runs that copy of the loop. The copy is chosen by
// an ifunc resolver that runs before ThreadSanitizer is ready, so that build
// keeps the one plain loop.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define VEQ_SUM_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VEQ_SUM_CLONES
#endif

VEQ_SUM_CLONES uint8_t SumChunk(const unsigned char* chunk) {
  uint8_t sum = 0;
  for (size_t i = 0; i < kChunk; ++i) sum = static_cast<uint8_t>(sum + chunk[i]);
  return sum;
}

// Opens a file for reading. A folder opens with fopen here but not where the
// lists come from, so it counts as a file that cannot be opened.
os::File OpenFile(const std::string& path, const char* mode) {
  os::File f = os::File::Open(path, mode);
  struct stat st {};
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) return os::File();
  return f;
}

}  // namespace

int32_t CheckFileExists(const std::string& path) {
  if (path.empty()) return -2;
  return OpenFile(path, "r") ? 0 : -2;
}

std::optional<int32_t> GetFileLength(const std::string& path) {
  os::File f = OpenFile(path, "r");
  if (!f) return std::nullopt;
  const long long length = f.Length();
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(length);
}

std::optional<int32_t> FileChecksum8(const std::string& path) {
  const std::optional<int32_t> length = GetFileLength(path);
  if (!length) return std::nullopt;
  int32_t remaining = *length;
  if (remaining < 0) return 0;
  ChunkBuffer chunk(static_cast<unsigned char*>(::operator new[](kChunk, kChunkAlignment, std::nothrow)));
  if (!chunk) return 0;
  os::File f = OpenFile(path, "rb");
  if (!f) return std::nullopt;
  uint8_t sum = 0;
  while (remaining > 0) {
    const size_t want = remaining > static_cast<int32_t>(kChunk) ? kChunk : static_cast<size_t>(remaining);
    const size_t got = f.ReadBytes(chunk.get(), want);
    // The last, short chunk is padded with zeros, which leave the sum as it
    // is, so every chunk takes the fast fixed-size path.
    if (got < kChunk) std::memset(chunk.get() + got, 0, kChunk - got);
    sum = static_cast<uint8_t>(sum + SumChunk(chunk.get()));
    if (got < want) break;  // the file became shorter while it was read
    remaining -= static_cast<int32_t>(got);
  }
  return sum;
}

std::string ChecksumText(int32_t checksum) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(checksum));
  return text;
}

bool ChecksumTextEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool FileMatches(const std::string& path, int32_t size, std::string_view checksum,
                 std::optional<int32_t> knownChecksum) {
  // A file that vanishes between the checks is no match either.
  if (CheckFileExists(path) != 0) return false;
  const std::optional<int32_t> length = GetFileLength(path);
  if (!length || *length < 0 || *length != size) return false;
  const std::optional<int32_t> sum = knownChecksum ? knownChecksum : FileChecksum8(path);
  return sum && ChecksumTextEquals(ChecksumText(*sum), checksum);
}

bool TableEntryMatches(const STRUCT_DOWNLOAD_URL_TABLE& entry, std::optional<int32_t> knownChecksum) {
  return TableEntryMatchesFile(entry, Narrow(entry.fileName), knownChecksum);
}

bool TableEntryMatchesFile(const STRUCT_DOWNLOAD_URL_TABLE& entry, const std::string& path,
                           std::optional<int32_t> knownChecksum) {
  if (!entry.needVerify) return true;
  // The design holds the name in 255 characters and the checksum in 63; a
  // longer text cannot name the entry's file or checksum.
  constexpr size_t kNameLimit = 255;
  constexpr size_t kChecksumLimit = 63;
  const std::string name = Narrow(entry.fileName);
  const std::string checksum = Narrow(entry.checksum);
  if (name.size() > kNameLimit || checksum.size() > kChecksumLimit) return false;
  return FileMatches(path, entry.size, checksum, knownChecksum);
}
