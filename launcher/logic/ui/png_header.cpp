/*
 * Judges a picture by its first 24 bytes alone, without decoding; the data after them may still be
 * broken.
 */
#include "launcher/logic/ui/png_header.h"

namespace logic {

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
// Signature, chunk length, "IHDR", width, height.
constexpr size_t kHeaderBytes = 8 + 4 + 4 + 4 + 4;

uint32_t BigEndianAt(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  // Where char is signed, a byte of 0x80 or more would without this cast spread its sign over the
  // bytes already gathered.
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::string PromoPictureProblem(std::string_view bytes) {
  if (bytes.substr(0, kSignature.size()) != kSignature) return "not a PNG picture";
  // This must precede the fixed reads below, which reach up to byte 23.
  if (bytes.size() < kHeaderBytes) return "the PNG header is cut short";
  if (BigEndianAt(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return "the PNG does not begin with its IHDR chunk";
  const uint32_t width = BigEndianAt(bytes, 16);
  const uint32_t height = BigEndianAt(bytes, 20);
  if (width == 0 || height == 0 || width > kMaxPromoPictureSide || height > kMaxPromoPictureSide) {
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels (at most " +
           std::to_string(kMaxPromoPictureSide) + " x " + std::to_string(kMaxPromoPictureSide) + ")";
  }
  return {};
}

}  // namespace logic
