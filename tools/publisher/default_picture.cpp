/*
 * Builds a PNG in memory without an image or compression library. DefaultPromoPicture makes a
 * palette and one string of pixel rows, StoredZlib wraps the rows, and PutChunk frames each part
 * with its length and checksum. The picture depends on constants alone, so each call returns the
 * same bytes.
 */
#include "tools/publisher/default_picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace publisher {
namespace {

void PutBig32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char b : bytes) crc = table[(crc ^ static_cast<uint8_t>(b)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The length counts the data alone, but the CRC covers the type and the data, hence the joined
// copy.
void PutChunk(std::string& png, std::string_view type, std::string_view data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  std::string typed(type);
  typed.append(data);
  png.append(typed);
  PutBig32(png, Crc32(typed));
}

// A zlib stream of stored (uncompressed) blocks: no compressor needed, and
// the picture is small anyway.
std::string StoredZlib(std::string_view raw) {
  std::string out = "\x78\x01";
  size_t at = 0;
  // The body runs once even for empty input, because the stream needs a final block.
  do {
    // A stored block keeps its length in 16 bits, low byte first, followed by the complement. This
    // picture's 362 rows of 134 bytes make 48508, or 0xBD7C, which fits one block and is written
    // as 7C BD 83 42.
    const size_t length = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + length == raw.size();
    out.push_back(last ? '\x01' : '\x00');
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(~length & 0xFF));
    out.push_back(static_cast<char>((~length >> 8) & 0xFF));
    out.append(raw.substr(at, length));
    at += length;
  } while (at < raw.size());
  // Adler-32 over the raw bytes, not over the block headers.
  uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string DefaultPromoPicture() {
  constexpr int kShades = 16;
  // Four bits a pixel: every row is one shade, from the top's dark blue to a
  // lighter one at the bottom.
  std::string palette;
  for (int i = 0; i < kShades; ++i) {
    palette.push_back(static_cast<char>(0x10 + i * 2));
    palette.push_back(static_cast<char>(0x18 + i * 3));
    palette.push_back(static_cast<char>(0x30 + i * 5));
  }
  const size_t rowBytes = (kDefaultPictureWidth + 1) / 2;
  std::string raw;
  raw.reserve((rowBytes + 1) * kDefaultPictureHeight);
  for (int y = 0; y < kDefaultPictureHeight; ++y) {
    // Rows 0 to 22 get shade 0, row 23 gets 23 * 16 / 362 = 1, and the last row, 361, gets 15.
    const int shade = y * kShades / kDefaultPictureHeight;
    raw.push_back('\0');  // no filter
    raw.append(rowBytes, static_cast<char>(shade << 4 | shade));
  }
  std::string header;
  PutBig32(header, kDefaultPictureWidth);
  PutBig32(header, kDefaultPictureHeight);
  // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
  header += std::string("\x04\x03\x00\x00\x00", 5);  // 4-bit, palette, deflate, adaptive filters, no interlace

  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "PLTE", palette);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace publisher
