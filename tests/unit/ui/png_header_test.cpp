/*
 * Builds PNG beginnings byte by byte and checks which ones the promo picture test accepts, and how
 * the reason for each refusal begins. Only the signature and the first chunk's length, type, width
 * and height are needed, so no row holds a real image.
 */
#include "launcher/logic/ui/png_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// PNG stores its numbers with the highest byte first, so the shift runs from 24 down to 0.
std::string BigEndian(uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

// The signature and an IHDR chunk of `width` x `height`, with the rest of
// the chunk (depth, colour type, ...) and its CRC as a decoder would read on.
std::string Header(uint32_t width, uint32_t height, uint32_t length = 13, const std::string& type = "IHDR") {
  // The height ends at byte 24: 8 for the signature and four fields of 4. That is why the row cut
  // to 24 bytes is accepted and the one cut to 23 is not. The explicit 5 keeps the zero bytes, at
  // which a plain C string would end.
  return kSignature + BigEndian(length) + type + BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5) +
         BigEndian(0);
}

TEST(PromoPicture, OnlyAPngOfAtMost4096PixelsASideIsDecoded) {
  const struct {
    const char* what;
    std::string bytes;
    std::string problem;  // the reason's beginning; empty: accepted
  } cases[] = {
      {"a small PNG", Header(53, 72), ""},
      {"the largest PNG", Header(4096, 4096), ""},
      {"one pixel", Header(1, 1), ""},
      {"header only, nothing after the height", Header(10, 10).substr(0, 24), ""},
      {"4097 wide", Header(4097, 1), "a picture of 4097 x 1 pixels (at most 4096 x 4096)"},
      {"4097 high", Header(1, 4097), "a picture of 1 x 4097 pixels (at most 4096 x 4096)"},
      {"a width past 31 bits", Header(0x80000000u, 1), "a picture of 2147483648 x 1 pixels"},
      {"no width", Header(0, 10), "a picture of 0 x 10 pixels"},
      {"no height", Header(10, 0), "a picture of 10 x 0 pixels"},
      {"empty", "", "not a PNG picture"},
      {"a bitmap", "BM" + std::string(60, '\0'), "not a PNG picture"},
      {"a JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, '\0'), "not a PNG picture"},
      {"an error page", "<html>404 Not Found</html>", "not a PNG picture"},
      {"a signature with one byte changed", "\x89PNG\r\n\x1a\r" + Header(1, 1).substr(8), "not a PNG picture"},
      {"the signature alone", kSignature, "the PNG header is cut short"},
      {"cut in the height", Header(10, 10).substr(0, 23), "the PNG header is cut short"},
      {"another chunk first", Header(10, 10, 13, "tEXt"), "the PNG does not begin with its IHDR chunk"},
      {"an IHDR of another length", Header(10, 10, 14), "the PNG does not begin with its IHDR chunk"},
  };
  for (const auto& c : cases) {
    const std::string problem = logic::PromoPictureProblem(c.bytes);
    // An accepted picture needs its own comparison: an empty beginning would match every reason,
    // so the check below could not fail.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << c.what << ": " << problem;
    }
  }
}

}  // namespace
