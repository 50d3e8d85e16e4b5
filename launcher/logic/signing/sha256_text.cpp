// What every build's SHA-256 shares: hex texts and whole files.
#include "launcher/logic/signing/sha256.h"

#include <vector>

#include "platform/os/text_file.h"

namespace logic {

std::string Sha256Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const unsigned char byte : digest) {
    // The high half comes first: byte 0xAF gives "a", then "f".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Add(bytes);
  return Sha256Hex(sha.Finish());
}

std::optional<Sha256Digest> FileSha256(const os::NativePath& path) {
  os::File file = os::File::Open(path, "rb");
  if (!file) return std::nullopt;
  // One heap block of 1 MiB is reused for each read, so memory use does not grow with the file. An
  // empty file yields the digest of no bytes.
  std::vector<unsigned char> buffer(1 << 20);
  Sha256 sha;
  size_t got = 0;
  while ((got = file.ReadBytes(reinterpret_cast<char*>(buffer.data()), buffer.size())) > 0) sha.Add(buffer.data(), got);
  return sha.Finish();
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    // The ranges are spelled out so that the locale has no say, as it may have with isxdigit.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace logic
