#include "launcher/logic/manifests/file_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "launcher/logic/core/text_fields.h"
#include "launcher/logic/manifests/byte_sum.h"
#include "platform/os/text_file.h"

namespace logic {

namespace {

// As large as cat reads: with half of it the system calls' own cost kept
// the sum a tenth slower than reading the file.
constexpr size_t kChunk = 131072;
// The kernel copies from the page cache fastest into a page-aligned buffer.
constexpr std::align_val_t kChunkAlignment{4096};

struct ChunkDeleter {
  void operator()(unsigned char* p) const { ::operator delete[](p, kChunkAlignment); }
};
using ChunkBuffer = std::unique_ptr<unsigned char[], ChunkDeleter>;

// Opens a file for reading. A folder opens with fopen here but not where the
// lists come from, so it counts as a file that cannot be opened.
os::File OpenFile(const os::NativePath& path, const char* mode) {
  os::File f = os::File::Open(path, mode);
  struct stat st {};
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) return os::File();
  return f;
}

}  // namespace

int32_t CheckFileExists(const os::NativePath& path) {
  if (path.empty()) return -2;
  return OpenFile(path, "r") ? 0 : -2;
}

std::optional<int32_t> GetFileLength(const os::NativePath& path) {
  os::File f = OpenFile(path, "r");
  if (!f) return std::nullopt;
  const long long length = f.Length();
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(length);
}

std::optional<int32_t> FileChecksum8(const os::NativePath& path) {
  const std::optional<int32_t> length = GetFileLength(path);
  if (!length) return std::nullopt;
  int32_t remaining = *length;
  if (remaining < 0) return 0;
  ChunkBuffer chunk(static_cast<unsigned char*>(::operator new[](kChunk, kChunkAlignment, std::nothrow)));
  if (!chunk) return 0;
  os::File f = OpenFile(path, "rb");
  if (!f) return std::nullopt;
  ByteSum sum;
  while (remaining > 0) {
    const size_t want = remaining > static_cast<int32_t>(kChunk) ? kChunk : static_cast<size_t>(remaining);
    const size_t got = f.ReadBytes(chunk.get(), want);
    sum.Add(chunk.get(), got);
    if (got < want) break;  // the file became shorter while it was read
    remaining -= static_cast<int32_t>(got);
  }
  return sum.Value();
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

bool FileMatches(const os::NativePath& path, int32_t size, std::string_view checksum,
                 std::optional<int32_t> knownChecksum) {
  // A file that vanishes between the checks is no match either.
  if (CheckFileExists(path) != 0) return false;
  const std::optional<int32_t> length = GetFileLength(path);
  if (!length || *length < 0 || *length != size) return false;
  const std::optional<int32_t> sum = knownChecksum ? knownChecksum : FileChecksum8(path);
  return sum && ChecksumTextEquals(ChecksumText(*sum), checksum);
}

bool TableEntryMatches(const STRUCT_DOWNLOAD_URL_TABLE& entry, std::optional<int32_t> knownChecksum) {
  return TableEntryMatchesFile(entry, os::ToNative(os::AnsiPath(Narrow(entry.fileName))), knownChecksum);
}

bool TableEntryMatchesFile(const STRUCT_DOWNLOAD_URL_TABLE& entry, const os::NativePath& path,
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

}  // namespace logic
