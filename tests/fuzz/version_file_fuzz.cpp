// Version.txt beside the launcher. Invariants: the code is the number its
// first line begins with, held at the 32-bit bounds (and flagged) instead of
// wrapping, and a written code reads back as itself.
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "launcher/logic/manifests/version_info.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Expected {
  int32_t code = 0;
  bool outOfRange = false;
};

// The first line as one read of 1023 bytes gives it, read as a C runtime
// number: blanks, a sign, digits.
Expected ExpectedCode(std::string_view text) {
  text = text.substr(0, std::min<size_t>(text.size(), 1023));
  text = text.substr(0, std::min(text.size(), text.find_first_of(std::string_view("\r\n\0", 3))));
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digitsEnd = i;
  while (digitsEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[digitsEnd]))) ++digitsEnd;
  std::string number = negative ? "-" : "";
  number.append(text.substr(i, digitsEnd - i));
  if (digitsEnd == i) return {};
  Expected expected;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), expected.code);
  if (error == std::errc::result_out_of_range) {
    expected.code = negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    expected.outOfRange = true;
  }
  FUZZ_CHECK(error == std::errc() || error == std::errc::result_out_of_range);
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const os::AnsiPath path(fuzz::WriteScratchFile("Version.txt", text));
  bool outOfRange = false;
  const int32_t code = logic::ReadVersionFile(path, &outOfRange);
  const Expected expected = ExpectedCode(text);
  FUZZ_CHECK(code == expected.code);
  FUZZ_CHECK(outOfRange == expected.outOfRange);

  FUZZ_CHECK(logic::WriteVersionFile(path, code));
  bool againOutOfRange = true;
  FUZZ_CHECK(logic::ReadVersionFile(path, &againOutOfRange) == code);
  FUZZ_CHECK(!againOutOfRange);
  return 0;
}
